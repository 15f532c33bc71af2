#include <string>
#include <vector>

#include "hal_camera.h"
#include "hal_fixture.h"
#include "hal_os_port_double.h"
#include "hal_tcu.h"
#include "sim/models/camera_model.h"
#include "sim/models/intc_model.h"

namespace {

struct Served { int line; int lockDepth; };
std::vector<Served> g_served;

void Serve(int line)
{
    g_served.push_back({line, os_port_double::g.schedLockDepth});
    sim::Chip::Current().Model<sim::IntcModel>().SetLevel(line, false);   // the block's cause is cleared
}

}  // namespace

// Handlers of blocks whose drivers are not part of this test: the line table picks them up.
extern "C" void hal_LpsIrqHandler(UINT8 line) { Serve(line); }
extern "C" void hal_SdioIrqHandler(UINT8 line) { Serve(line); }

TEST_F(HalTest, ALineInTheRunningLinesPriorityMaskNestsAndOneOutsideWaits)
{
    g_served.clear();
    // The camera's driver takes line 29 and hands its causes to the registered handler.
    g_halCameraIrqHandler = [](HAL_CAMERA_IRQ_CAUSE_T) { g_served.push_back({29, os_port_double::g.schedLockDepth}); };
    Run([this] {
        hwp_sysIrq->maskSet = (1u << 23) | (1u << 28) | (1u << 29);
        const UINT32 cs = hwp_sysIrq->sc;
        // SD/MMC (28) and camera (29): 29 is not in 28's mask, so it waits for 28 to end.
        chip.Model<sim::CameraModel>().Raise(1);
        chip.Model<sim::IntcModel>().SetLevel(28, true);
        hwp_sysIrq->sc = cs;
    });
    g_halCameraIrqHandler = nullptr;
    ASSERT_EQ(g_served.size(), 2u);
    EXPECT_EQ(g_served[0].line, 28);
    EXPECT_EQ(g_served[1].line, 29);
    EXPECT_EQ(g_served[1].lockDepth, 1);   // same pass, not nested

    g_served.clear();
    hal_FintIrqSetHandler([] { g_served.push_back({2, os_port_double::g.schedLockDepth}); });
    Run([this] {
        hwp_sysIrq->maskSet = (1u << 2) | (1u << 23);
        hal_FintIrqSetMask(TRUE);
        const UINT32 cs = hwp_sysIrq->sc;
        // Frame interrupt (2) and LPS (23): 23 is in 2's mask and preempts it.
        chip.Model<sim::IntcModel>().Pulse(2);
        chip.Model<sim::IntcModel>().SetLevel(23, true);
        hwp_sysIrq->sc = cs;
    });
    ASSERT_EQ(g_served.size(), 2u);
    EXPECT_EQ(g_served[0].line, 23);
    EXPECT_EQ(g_served[0].lockDepth, 2);   // nested inside the frame interrupt's dispatch
    EXPECT_EQ(g_served[1].line, 2);
    EXPECT_EQ(os_port_double::g.schedLockDepth, 0);
    EXPECT_EQ(static_cast<UINT32>(hwp_sysIrq->maskSet), (1u << 2) | (1u << 23) | (1u << 28) | (1u << 29));   // restored
}
