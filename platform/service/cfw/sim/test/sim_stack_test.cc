// The SIM service in the framework task over the real stack interface task, the real "Sim" task
// with the SIM interface driver, and the card model in slot 0: a card's start, its PIN and its
// files as the power-on shell sees them, and the card's own counters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_task.h"
#include "cfw_aom.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_notify.h"
#include "cfw_shell.h"
#include "cfw_sim_core.h"
#include "cfw_task.h"
#include "cos.h"
#include "csw_clock.h"
#include "pmd_sim_double.h"
#include "sim/models/sim_if_model.h"
#include "sim_kernel.h"
#include "sim_task.h"
#include "sxr_sbx.h"
#include "sxr_mem.h"
#include "sxr_tksd.h"
#include "tgt_image.h"

// The board's image record, which nothing in these runs reads: the chip is started by the
// kernel harness, not by the boot and the target's registration.
constinit const TGT_IMAGE_T g_tgtImage{};

namespace {

constexpr UINT8 kStaticMailboxes = 40;

std::vector<CFW_EV> g_shell;
std::vector<COS_EVENT> g_app;
const std::function<void()>* g_body;

UINT32 Shell(CFW_EV* ev)
{
    g_shell.push_back(*ev);
    return CFW_AO_PROC_CODE_CONSUMED;
}

void DefaultTask(void*)
{
    COS_EVENT ev{};
    for (;;) {
        if (COS_WaitEvent(g_hCosMmiTask, &ev, COS_WAIT_FOREVER)) { g_app.push_back(ev); }
    }
}

void Requester(void*) { (*g_body)(); }

// Mobility management and RR hear of the SIM's opening; here they only let the messages go.
void Drop(void* msg) { _sxr_HFree(&msg); }
void DropEvent(u32*) {}
const sxs_TaskParse_t kMm{nullptr, Drop, DropEvent, 5};
const sxs_TaskParse_t kRr{nullptr, Drop, DropEvent, 3};

// Waits in simulated time until `done` holds; false after `limitMs`.
bool WaitUntil(const std::function<bool()>& done, u32 limitMs)
{
    for (u32 waited = 0; waited < limitMs; waited += 20) {
        if (done()) { return true; }
        sxr_Sleep(20 * 16384 / 1000);
    }
    return done();
}

std::vector<UINT32> Codes()
{
    std::vector<UINT32> out;
    for (const CFW_EV& ev : g_shell) {
        if (ev.nEventId == EV_CFW_SIM_STATUS_IND) { out.push_back(ev.nParam1); }
    }
    return out;
}

bool Reported(UINT32 code)
{
    const auto c = Codes();
    return std::find(c.begin(), c.end(), code) != c.end();
}

class SimStackTest : public ::testing::Test {
protected:
    sim::Board board;
    sim::Chip chip{board};

    void Insert(const sim::SimCardDescription& card) { chip.Model<sim::SimIfModel>().Insert(0, card); }

    void Run(const std::function<void()>& body)
    {
        g_shell.clear();
        g_app.clear();
        g_body = &body;
        doubles::g_pmdSim = {};
        g_hCosMmiTask = 0;
        COS_SetSysTask(0);
        const sim::RunResult r = sx_sim::RunKernel(chip, [] {
            for (int i = 0; i < kStaticMailboxes; ++i) { (void)sxr_NewMailBox(); }
            COS_SetHeapSizeSource([](CSW_CONFIG_T* sizes) { *sizes = CSW_CONFIG_T{358400, 1228800}; });
            ASSERT_TRUE(csw_MemIint());
            sx_sim::StartTask("Sim", 120, sxs_Task, const_cast<sxs_TaskParse_t*>(&sim_TaskParse), 1024);
            sx_sim::StartTask("MM", 130, sxs_Task, const_cast<sxs_TaskParse_t*>(&kMm));
            sx_sim::StartTask("RR", 131, sxs_Task, const_cast<sxs_TaskParse_t*>(&kRr));
            sx_sim::StartTask("API", 150, sxs_Task, const_cast<sxs_TaskParse_t*>(&api_TaskParse), 1024);
            sx_sim::StartTask("CFW", 201, sxs_Task, const_cast<sxs_TaskParse_t*>(&cfw_TaskParse), 1024);
            g_hCosMmiTask = COS_CreateTask(DefaultTask, nullptr, nullptr, 512, 210, 0, 0, "API Main Task");
            (void)COS_CreateTask(Requester, nullptr, nullptr, 1024, 240, 0, 0, "Requester");
        }, sim::Seconds(120));
        EXPECT_NE(r.reason, sim::StopReason::Breakpoint) << r.message;
    }

    sim::SimCard& Card() { return *chip.Model<sim::SimIfModel>().Card(0); }
};

sim::SimCardDescription DefaultCard()
{
    sim::SimCardDescription d;
    std::string error;
    EXPECT_TRUE(sim::ParseSimCardDescription(sim::DefaultSimCardJson(), d, error)) << error;
    return d;
}

void PowerOnAsShell()
{
    ASSERT_EQ(CFW_ShellControl(0), ERR_SUCCESS);
    ASSERT_EQ(CFW_RegSysDefaultProc(Shell), ERR_SUCCESS);
}

bool WaitFor(UINT32 code, u32 limitMs = 20000) { return WaitUntil([code] { return Reported(code); }, limitMs); }

TEST_F(SimStackTest, TheDefaultUiccAsksForItsPinAndTakesIt)
{
    Insert(DefaultCard());
    UINT32 word = 0;
    std::vector<COS_EVENT> wrong, right;
    Run([&] {
        PowerOnAsShell();
        ASSERT_TRUE(WaitFor(CFW_SIM_AUTH_PIN1REQ));
        for (const CFW_EV& ev : g_shell) {
            if (ev.nParam1 == CFW_SIM_AUTH_PIN1REQ) { word = ev.nParam2; }
        }
        UINT8 bad[] = {'1', '1', '1', '1'};
        ASSERT_EQ(CFW_SimEnterAuthenticationEX(bad, 4, nullptr, 0, 1, 0x25, CFW_SIM_0), ERR_SUCCESS);
        ASSERT_TRUE(WaitUntil([] { return !g_app.empty(); }, 20000));
        wrong = g_app;
        g_app.clear();
        UINT8 pin[] = {'1', '2', '3', '4'};
        ASSERT_EQ(CFW_SimEnterAuthenticationEX(pin, 4, nullptr, 0, 1, 0x25, CFW_SIM_0), ERR_SUCCESS);
        ASSERT_TRUE(WaitUntil([] { return !g_app.empty(); }, 20000));
        right = g_app;
    });
    EXPECT_EQ(Codes(), (std::vector<UINT32>{CFW_SIM_STATUS_RESET_OK, CFW_SIM_AUTH_PIN1REQ}));
    EXPECT_EQ(word, 0xA3A3u);
    ASSERT_EQ(wrong.size(), 1u);
    EXPECT_EQ(wrong[0].nEventId, EV_CFW_SIM_ENTER_AUTH_RSP);
    EXPECT_EQ(wrong[0].nParam1, 62u) << "63 C2 from the card";
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0].nParam1, 0u);
    EXPECT_EQ((right[0].nParam3 >> 8) & 0xFF, 0u);
    EXPECT_TRUE(Card().Description().chv1.verified);
    EXPECT_EQ(Card().Description().chv1.attempts, 3) << "the right PIN restores the counter";
}

TEST_F(SimStackTest, AUiccWithoutPinIsReadToTheEndOfStage3)
{
    sim::SimCardDescription d = DefaultCard();
    d.chv1.enabled = false;
    Insert(d);
    Run([&] {
        PowerOnAsShell();
        ASSERT_TRUE(WaitFor(CFW_SIM_AUTH_PIN1DISABLE));
        ASSERT_EQ(CFW_SimInitStage1(CFW_SIM_0), ERR_SUCCESS);
        ASSERT_TRUE(WaitFor(CFW_SIM_STATUS_STAGE1_DONE));
        ASSERT_EQ(CFW_SimInitStage3(CFW_SIM_0), ERR_SUCCESS);
        ASSERT_TRUE(WaitUntil([] { return Codes().size() >= 4; }, 30000));
    });
    const auto codes = Codes();
    ASSERT_EQ(codes.size(), 4u);
    EXPECT_EQ(codes[0], CFW_SIM_STATUS_RESET_OK);
    EXPECT_EQ(codes[1], CFW_SIM_AUTH_PIN1DISABLE);
    EXPECT_EQ(codes[2], CFW_SIM_STATUS_STAGE1_DONE);
    EXPECT_EQ(codes[3], CFW_SIM_STATUS_NORMAL_CARD);
    EXPECT_TRUE(CFW_GetSimType(CFW_SIM_0));
    EXPECT_NE(CFW_GetICCID(CFW_SIM_0), nullptr);
}

}  // namespace
