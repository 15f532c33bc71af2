// The layer's opening, global initialisation and sleep on the board's RF drivers and the
// transceiver model, with the BCPU program's double at the mailbox.
#include <algorithm>

#include "bcpu_double.h"
#include "hal_fixture.h"
#include "pal_context.h"
#include "pal_init.h"
#include "pal_rf_calib.h"
#include "sim/models/tcu_model.h"
#include "sim/models/xcv_model.h"
#include "spc_mailbox.h"

namespace {

class PalRfTest : public HalTest {
protected:
    PalRfTest() : bcpu(chip)
    {
        UseRfHalDoubles(UseDefaultCalibration());
        g_palCtx = {};
        g_palDebug = {};
        g_palDebug.FirstInit = TRUE;
    }
    BcpuDouble bcpu;
};

TEST_F(PalRfTest, OpensTheBoardsDriversStartsTheBcpuAndRestartsTheFrameClockAfterAFullStop)
{
    bcpu.AnswerStart();
    auto& xcv = chip.Model<sim::XcvModel>();
    bool tcuStopped = false;
    const sim::RunResult r = Run([&] {
        pal_Open();
        pal_Initialisation(PAL_INIT_GLOBAL, 0);
        pal_FintSuspend(PAL_FINT_SUSPEND_STOP);
        tcuStopped = !chip.Model<sim::TcuModel>().Running();
        pal_FintResume();
        (void)pal_GetElapsedTime();
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_TRUE(bcpu.Started());
    EXPECT_TRUE(xcv.Faults().empty()) << xcv.Faults().front();
    EXPECT_TRUE(tcuStopped);
    EXPECT_TRUE(chip.Model<sim::TcuModel>().Running());

    // The windows' bounds and the mailbox's RF half come from the parameter records the drivers
    // handed at open.
    ASSERT_NE(g_palCtx.xcv, nullptr);
    const RFD_XCV_PARAMS_T& x = *g_palCtx.xcv;
    const RFD_PA_PARAMS_T& pa = *g_palCtx.pa;
    const RFD_SW_PARAMS_T& sw = *g_palCtx.sw;
    EXPECT_EQ(g_palCtx.winBounds.rxSetup, std::min({x.winBounds.rxSetup, sw.winBounds.rxSetup}));
    EXPECT_EQ(g_palCtx.winBounds.txHold, std::max({x.winBounds.txHold, sw.winBounds.txHold, pa.winBounds.txHold}));
    EXPECT_EQ(g_palCtx.Adc2dBmGain, x.digRf.rxAdc2DbmGain);
    EXPECT_EQ(g_mailbox.pal2spc.rf.rxOnTcoSettings, x.rxOnTcoSettings | pa.rxOnTcoSettings | sw.rxOnTcoSettings);
    EXPECT_EQ(g_mailbox.pal2spc.rf.dcoCalEnable, x.dcocMode);
    EXPECT_EQ(pal_low_rla_var, x.lowRla);
}

}  // namespace
