// The start handshake with the BCPU program itself on the simulated BCPU (the other tests of the
// layer have the program's double answer).
#include "bcpu_ctrl.h"
#include "hal_fixture.h"
#include "pal_bcpu_doubles.h"
#include "pal_bcpu_fixture.h"
#include "pal_init.h"
#include "sim/models/bcpu_model.h"
#include "spc_ctx.h"
#include "spc_mailbox.h"

namespace {

class PalRealBcpuTest : public HalTest {
protected:
    PalRealBcpuTest()
    {
        pal_doubles::Reset();
        ResetPalState();
    }
    ~PalRealBcpuTest() override { pal_doubles::FreeHeapBlocks(); }
};

TEST_F(PalRealBcpuTest, TheGlobalInitialisationStartsTheBcpuProgramOrStopsOnItsRefusal)
{
    struct Case {
        const char* what;
        std::uint32_t romVersion;
        const char* fatal;    // nullptr: started
    } cases[] = {
        {"the ROM the patches fit", BCPU_ROM_VERSION, nullptr},
        {"another ROM", 0x51608221u, "BCPU did not respond properly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Board caseBoard;
        sim::Chip caseChip(caseBoard);
        hal_CpuSetIrqEntry(&hal_IrqDispatch);
        ResetPalState();
        caseChip.Model<sim::BcpuModel>().SetRomVersion(c.romVersion);
        std::uint32_t answer = 0;
        const sim::RunResult r = caseChip.Run([&answer] {
            pal_Open();
            pal_Initialisation(PAL_INIT_GLOBAL, 0);
            answer = g_mailbox.spc2pal.debug[0];
        }, sim::Seconds(1));
        if (c.fatal != nullptr) {
            EXPECT_ASSERTED(r, c.fatal);
            EXPECT_NE(r.message.find("bb0e000e"), std::string::npos) << r.message;
            continue;
        }
        ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
        EXPECT_EQ(answer, 0u);                              // the answer was read and cleared
        EXPECT_TRUE(caseChip.Model<sim::BcpuModel>().Asleep());
        // The program's own start: its encoding buffers handed over, its start values set.
        EXPECT_EQ(g_mailbox.spc2pal.encBuff[SPC_ENC_BUFF_CDATA],
                  reinterpret_cast<UINT8*>(g_spcCtxStruct.NBlockDataIn[SPC_ENC_BUFF_CDATA]));
        EXPECT_EQ(g_spcCtxStruct.MonWinSize, SPC_MON_WIN_SYMBOLS);
    }
}

}  // namespace
