// The image's drivers reach the chip support through what the board registered at start: the
// calibration loaded in hal_Open, the RF driver's identity read, the power driver opened with
// the board's record (its battery curve getter among it), the boot's page protection armed.
// The physical layer is left unopened (nothing answers its BCPU handshake yet), and says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "boot_rom.h"
#include "calib_m.h"
#include "hal_open.h"
#include "page_spy.h"
#include "pmd_m.h"
#include "sim/models/memory_bus_models.h"
#include "system_boot.h"
#include "tgt_board.h"

extern "C" UINT32 g_xcvChipId;   // the RF driver's record of the identity it read


TEST(FirmwareImage, TheBoardsDriversRegisterAndOnlyThePhysicalLayerIsLeftOut)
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

    EXPECT_TRUE(run.Has("no physical layer: opening left out"));
    for (const char* missing : {"no power driver", "no calibration", "no RF driver", "no flash driver"}) {
        EXPECT_FALSE(run.Has(missing)) << missing;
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
