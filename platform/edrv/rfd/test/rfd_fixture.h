// A powered simulated chip with the RF drivers open on calibration records that start as the
// drivers' defaults, the TCU counting frames and the RF SPI's queue ready for a frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "calib_m.h"
#include "rfd_defs.h"
#include "rfd_fixture_hal.h"
#include "sim/chip.h"
#include "tgt_rf_cfg.h"

// What the doubles of the drivers' neighbours record.
namespace rfd_test {
extern int g_calibVersionChecks;
extern std::vector<void (*)(void)> g_idleHooks;
extern BOOL g_onSite;
extern bool g_heapFull;
}  // namespace rfd_test

class RfdTest : public ::testing::Test {
protected:
    RfdTest();
    ~RfdTest() override;

    sim::RunResult Run(std::function<void()> body, sim::Time limit = sim::Seconds(10));
    // In a run: opens the drivers, starts the TCU at count 0 and readies the RF SPI for a frame.
    void OpenAndStartFrame();
    // The register writes of the queued commands of window `winIdx`, by register.
    static std::map<std::uint32_t, std::uint32_t> QueuedWrites(UINT8 winIdx);
    // The events programmed in the TCU's slots, as {id, count}, in slot order.
    static std::vector<std::pair<std::uint32_t, std::uint32_t>> TcuEvents();

    // The simulated time of the first frame's count 0, from the TCU's log of fired events.
    sim::Time FrameStart();

    static RFD_WIN_T Window(GSM_WIN_TYPE_T type, UINT16 arfcn, GSM_RFBAND_T band, UINT8 bitmap,
                            std::initializer_list<UINT8> gains, UINT8 winIdx);

    sim::Board board;
    sim::Chip chip;
    CALIB_CALIBRATION_T calib {};
    CALIB_XCV_T xcv {}, hstXcv {};
    CALIB_PA_T pa {}, hstPa {};
    CALIB_SW_T sw {}, hstSw {};
    XCV_CONFIG_T xcvConfig {255, 11};
};
