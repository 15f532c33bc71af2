// The image's drivers reach the chip support through what the board registered at start: the
// calibration loaded in hal_Open, the RF driver's identity read, the power driver opened with
// the board's record (its battery curve getter among it), the boot's page protection armed.
// The physical layer is opened too (its BCPU start comes with layer 1's first initialisation),
// with the low-power synchroniser and the speech FIFO handed to it.
// The modules the image holds register their version records for the host tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "boot_rom.h"
#include "calib_m.h"
#include "hal_map_engine.h"
#include "hal_open.h"
#include "hal_speech.h"
#include "page_spy.h"
#include "pal_drivers_internal.h"
#include "pmd_m.h"
#include "sim/models/memory_bus_models.h"
#include "system_boot.h"
#include "tgt_board.h"

extern "C" UINT32 g_xcvChipId;   // the RF driver's record of the identity it read


TEST(FirmwareImage, TheBoardsDriversRegisterAndNoneIsLeftOut)
{
    g_halCalibration = nullptr;
    g_xcvChipId = 0;
    ASSERT_TRUE(system_test::FreshFlash());
    sim::Board board;
    const system_test::ReaderRun run = system_test::BootWithReader(board, sim::Seconds(2));

    ASSERT_NE(g_halCalibration, nullptr) << "hal_Open did not load the calibration";
    EXPECT_EQ(g_halCalibration, calib_GetPointers());
    EXPECT_NE(g_xcvChipId, 0u) << "the transceiver's identity was not read";
    ASSERT_NE(pmd_Board(), nullptr);
    EXPECT_EQ(pmd_Board()->getBattCapCurve, tgt_GetPmdBattCapCurve);   // the charger asks the board's curve
    EXPECT_EQ(pmd_Board()->getUsbDownloadByMicDet, tgt_GetUsbDownloadByMicDet);
    EXPECT_TRUE(pmd_IsOpen());
    EXPECT_NE(palLps(), nullptr);
    EXPECT_EQ(palSpeechFifo(), &hal_SpeechPushRxPopTx) << "speech frames would stay in the mailbox";

    for (const char* missing : {"no power driver", "no calibration", "no RF driver", "no flash driver", "no physical layer"}) {
        EXPECT_FALSE(run.Has(missing)) << missing;
    }
}

TEST(FirmwareImage, TheModulesItHoldsRegisterTheirVersionRecordsAndOnlyThose)
{
    ASSERT_TRUE(system_test::FreshFlash());
    sim::Board board;
    (void)system_test::BootWithReader(board, sim::Seconds(2));
    const auto registered = [](HAL_MAP_ID_T id) {
        return g_halMapTable.modules[id].version != nullptr || g_halMapTable.modules[id].access != nullptr;
    };
    for (HAL_MAP_ID_T id : {HAL_MAP_ID_HAL, HAL_MAP_ID_CALIB, HAL_MAP_ID_SX, HAL_MAP_ID_STD, HAL_MAP_ID_MEMD,
                            HAL_MAP_ID_PMD, HAL_MAP_ID_PAL, HAL_MAP_ID_STACK, HAL_MAP_ID_VPP, HAL_MAP_ID_AUD}) {
        EXPECT_TRUE(registered(id)) << "module " << id;
    }
    // Not in the image yet: the RF drivers', the BCPU program's, the recorder's and the voice service's records.
    for (HAL_MAP_ID_T id : {HAL_MAP_ID_RFD, HAL_MAP_ID_SPAL, HAL_MAP_ID_SPP, HAL_MAP_ID_SPC, HAL_MAP_ID_ARS,
                            HAL_MAP_ID_VOIS}) {
        EXPECT_FALSE(registered(id)) << "module " << id;
    }
}

TEST(FirmwareImage, TheLoaderArmsThePageProtection)
{
    ASSERT_TRUE(system_test::FreshFlash());
    sim::Board board;
    sim::Chip chip(board);
    (void)chip.Run([] { boot_RomReset(); }, sim::Milliseconds(300));
    // Code images, the IRQ stack's guard, the window above the PSRAM and the null-pointer pages.
    const std::uint32_t expected = 1u << 1 | 1u << 2 | 1u << 3 | 1u << 6 | 1u << 7 | 1u << 8 | 1u << 9 | 1u << 11;
    EXPECT_EQ(chip.Model<sim::PageSpyModel>().Enabled() & expected, expected);
}
