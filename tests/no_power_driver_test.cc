// The image booted with a board that registers every driver but the power driver: the chip
// support and the boot code report each power step they leave out, instead of skipping it in
// silence.
#include <gtest/gtest.h>

#include "calib_m.h"
#include "hal_drivers.h"
#include "memd_m.h"
#include "pal_init.h"
#include "rfd_xcv.h"
#include "system_boot.h"
#include "tgt_drivers.h"
#include "tgt_memd_cfg.h"

// In place of the board's registration (the image's archive then leaves its own out).
extern "C" void tgt_RegisterDrivers(void)
{
    hal_RegisterPmdHooks(nullptr);
    calib_Register();
    hal_RegisterXcvReadChipId(rfd_XcvReadChipId);
    hal_RegisterFlashOpen([] { (void)memd_FlashOpen(tgt_GetMemdFlashConfig()); });
    hal_RegisterPalOpen(pal_Open);   // layer 1 in the image starts the physical layer
}

TEST(FirmwareImage, WithoutThePowerDriversRegistrationTheStartReportsNoPowerDriver)
{
    ASSERT_TRUE(system_test::FreshFlash());
    sim::Board board;
    const system_test::ReaderRun run = system_test::BootWithReader(board, sim::Seconds(2));
    EXPECT_TRUE(run.Has("no power driver: opening left out"))
        << "hal_Open skipped the power driver in silence\n" << sim::runner::Format(run.report);
}
