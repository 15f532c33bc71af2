// The image booted with a board that registers every driver but the power driver: the chip
// support and the boot code report each power step they leave out, instead of skipping it in
// silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "calib_m.h"
#include "flash_image.h"
#include "hal_drivers.h"
#include "memd_m.h"
#include "rfd_xcv.h"
#include "runner.h"
#include "sim/host_link.h"
#include "sim/memory.h"
#include "tgt_drivers.h"
#include "tgt_memd_cfg.h"
#include "host_commands.h"
#include "trace_view.h"

// In place of the board's registration (the image's archive then leaves its own out).
extern "C" void tgt_RegisterDrivers(void)
{
    hal_RegisterPmdHooks(nullptr);
    calib_Register();
    hal_RegisterXcvReadChipId(rfd_XcvReadChipId);
    hal_RegisterFlashOpen([] { (void)memd_FlashOpen(tgt_GetMemdFlashConfig()); });
    hal_RegisterPalOpen(nullptr);
}

TEST(FirmwareImage, WithoutThePowerDriversRegistrationTheStartReportsNoPowerDriver)
{
    sim::Memory& memory = sim::Memory::Instance();
    memory.EraseFlash();
    ASSERT_TRUE(flash_image::WriteBoot({memory.FlashForModel(), sim::kFlash.size}));
    sim::Board board;
    sim::ByteQueueLink reader;
    reader.Send(trace::SetTransmission(true));
    board.hostLink = &reader;
    const sim::runner::Report report = sim::runner::RunModule(board, sim::Seconds(2));

    trace::TraceView view;
    view.Feed(reader.Received());
    const auto& lines = view.Lines();
    const auto opening = std::find_if(lines.begin(), lines.end(), [](const trace::Line& l) {
        return l.text.find("no power driver: opening left out") != std::string::npos;
    });
    EXPECT_NE(opening, lines.end()) << "hal_Open skipped the power driver in silence\n" << sim::runner::Format(report);
}
