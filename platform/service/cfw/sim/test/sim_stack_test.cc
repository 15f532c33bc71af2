// The SIM service in the framework task over the real stack interface task, the real "Sim" task
// with the SIM interface driver, and the card model in slot 0: a card's start, its PIN and its
// files as the power-on shell sees them, and the card's own counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_sim_core.h"
#include "cfw_task.h"
#include "sim/models/sim_if_model.h"
#include "sim_stack_run.h"

namespace {

using sim_stack::Codes;
using sim_stack::WaitForCode;
using sim_stack::WaitUntil;

// The tests run the service against a modelled chip: insert a card, pass the steps to Run, and
// check afterwards what the shell, the application and the card hold.
class SimStackTest : public ::testing::Test {
protected:
    // Declared before the chip, which is built from a reference to it; members are initialised in
    // this order.
    sim::Board board;
    sim::Chip chip{board};

    void Insert(const sim::SimCardDescription& card) { chip.Model<sim::SimIfModel>().Insert(0, card); }
    void Run(const std::function<void()>& body)
    {
        // A run stopped by a breakpoint fails the test and shows the message of the run.
        const sim::RunResult r = sim_stack::Run(chip, body);
        EXPECT_NE(r.reason, sim::StopReason::Breakpoint) << r.message;
    }
    // Valid only once a card is in slot 0, since the pointer is not checked.
    sim::SimCard& Card() { return *chip.Model<sim::SimIfModel>().Card(0); }
};

sim::SimCardDescription DefaultCard()
{
    sim::SimCardDescription d;
    std::string error;
    // A failed parse is reported but does not end the test; the description is returned as far as
    // it was filled.
    EXPECT_TRUE(sim::ParseSimCardDescription(sim::DefaultSimCardJson(), d, error)) << error;
    return d;
}

TEST_F(SimStackTest, TheDefaultUiccAsksForItsPinAndTakesIt)
{
    Insert(DefaultCard());
    // Results are collected outside the body and checked after the run. An ASSERT inside the body
    // leaves just the lambda, so the checks below still run and have to cope with empty vectors.
    UINT32 word = 0;
    std::vector<COS_EVENT> wrong, right;
    auto& app = sim_stack::App();
    Run([&] {
        sim_stack::PowerOnAsShell();
        // A PIN is entered only after the card's start has ended in the request for it.
        ASSERT_TRUE(WaitForCode(CFW_SIM_AUTH_PIN1REQ));
        for (const CFW_EV& ev : sim_stack::Shell()) {
            if (ev.nParam1 == CFW_SIM_AUTH_PIN1REQ) { word = ev.nParam2; }
        }
        UINT8 bad[] = {'1', '1', '1', '1'};
        ASSERT_EQ(CFW_SimEnterAuthenticationEX(bad, 4, nullptr, 0, 1, 0x25, CFW_SIM_0), ERR_SUCCESS);
        ASSERT_TRUE(WaitUntil([&] { return !app.empty(); }));
        wrong = app;
        // Without this the next wait would end at once on the answer to the wrong PIN.
        app.clear();
        UINT8 pin[] = {'1', '2', '3', '4'};
        ASSERT_EQ(CFW_SimEnterAuthenticationEX(pin, 4, nullptr, 0, 1, 0x25, CFW_SIM_0), ERR_SUCCESS);
        ASSERT_TRUE(WaitUntil([&] { return !app.empty(); }));
        right = app;
    });
    // The codes cover the whole run, so this also shows that neither the wrong nor the right PIN
    // adds a status code.
    EXPECT_EQ(Codes(), (std::vector<UINT32>{CFW_SIM_STATUS_RESET_OK, CFW_SIM_AUTH_PIN1REQ}));
    // One nibble per counter, from the top PUK2, PIN2, PUK1 and PIN1: 10, 3, 10 and 3 attempts
    // left.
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
    // Changed before the card is inserted, so the card starts with its PIN switched off.
    d.chv1.enabled = false;
    Insert(d);
    Run([&] {
        sim_stack::PowerOnAsShell();
        ASSERT_TRUE(WaitForCode(CFW_SIM_AUTH_PIN1DISABLE));
        // The stages do not follow on their own: each is asked for once the code of the step
        // before has come.
        ASSERT_EQ(CFW_SimInitStage1(CFW_SIM_0), ERR_SUCCESS);
        ASSERT_TRUE(WaitForCode(CFW_SIM_STATUS_STAGE1_DONE));
        ASSERT_EQ(CFW_SimInitStage3(CFW_SIM_0), ERR_SUCCESS);
        // Waits for a number of codes, not for the expected one, so a different last code ends the
        // wait and shows up in the comparison below.
        ASSERT_TRUE(WaitUntil([] { return Codes().size() >= 4; }, 30000));
    });
    EXPECT_EQ(Codes(), (std::vector<UINT32>{CFW_SIM_STATUS_RESET_OK, CFW_SIM_AUTH_PIN1DISABLE, CFW_SIM_STATUS_STAGE1_DONE,
                                            CFW_SIM_STATUS_NORMAL_CARD}));
    EXPECT_TRUE(CFW_GetSimType(CFW_SIM_0));
    EXPECT_NE(CFW_GetICCID(CFW_SIM_0), nullptr);
}

TEST_F(SimStackTest, AUsimResetAfterACardErrorIsGivenItsPinAgain)
{
    Insert(DefaultCard());
    auto& app = sim_stack::App();
    std::vector<UINT32> afterError;
    bool verifiedBeforeReset = false;
    Run([&] {
        sim_stack::PowerOnAsShell();
        ASSERT_TRUE(WaitForCode(CFW_SIM_AUTH_PIN1REQ));
        UINT8 pin[] = {'1', '2', '3', '4'};
        ASSERT_EQ(CFW_SimEnterAuthenticationEX(pin, 4, nullptr, 0, 1, 0x25, CFW_SIM_0), ERR_SUCCESS);
        ASSERT_TRUE(WaitUntil([&] {
            return std::any_of(app.begin(), app.end(), [](const COS_EVENT& ev) { return ev.nEventId == EV_CFW_SIM_ENTER_AUTH_RSP; });
        }));
        // Read before the error is sent, because the check after the run sees the card as it is
        // after the reset.
        verifiedBeforeReset = Card().Description().chv1.verified;
        app.clear();
        // From here on the shell's list holds only what the error brings about, which is what
        // afterError is compared with.
        sim_stack::Shell().clear();
        // The "Sim" task's report of a card that failed in operation.
        const UINT8 error = 1;
        ASSERT_EQ(CFW_BalSendMessage(CFW_MBX, API_SIM_STATUSERROR_IND, const_cast<UINT8*>(&error), 1, CFW_SIM_0), ERR_SUCCESS);
        // Two events are due: the reset code, and the result of entering the kept PIN again.
        ASSERT_TRUE(WaitUntil([] { return sim_stack::Shell().size() >= 2; }));
        afterError = Codes();
        g_GETIMSI[0] = TRUE;   // no NV record in this run to compare the IMSI with
        // Reading the IMSI is the practical proof that the card accepts the kept PIN after its
        // reset.
        ASSERT_EQ(CFW_SimGetProviderId(0x29, CFW_SIM_0), ERR_SUCCESS);
        ASSERT_TRUE(WaitUntil([&] {
            return std::any_of(app.begin(), app.end(), [](const COS_EVENT& ev) { return ev.nEventId == EV_CFW_SIM_GET_PROVIDER_ID_RSP; });
        }));
    });
    // The cell-broadcast files read since the power-on report to the application too.
    std::erase_if(app, [](const COS_EVENT& ev) { return ev.nEventId == EV_CFW_CB_SIM_READ_RSP; });
    EXPECT_TRUE(verifiedBeforeReset);
    EXPECT_EQ(afterError, (std::vector<UINT32>{CFW_SIM_STATUS_RESET_OK})) << "no PIN request: the kept PIN was entered";
    bool enteredForShell = false;
    for (const CFW_EV& ev : sim_stack::Shell()) {
        // The repeated entry reports to the shell with type 0 and result 0.
        enteredForShell = enteredForShell || (ev.nEventId == EV_CFW_SIM_ENTER_AUTH_RSP && ev.nType == 0 && ev.nParam1 == 0);
    }
    EXPECT_TRUE(enteredForShell);
    EXPECT_TRUE(Card().Description().chv1.verified) << "verified again after the reset";
    // The single event is the IMSI answer: the repeated PIN entry must not reach the application,
    // which did not ask for it.
    ASSERT_EQ(app.size(), 1u);
    EXPECT_EQ(app[0].nEventId, EV_CFW_SIM_GET_PROVIDER_ID_RSP);
    EXPECT_EQ((app[0].nParam3 >> 8) & 0xFF, 0u) << "the IMSI, readable only with the PIN, is read";
    // On success nParam1 is the address of the digits, and the receiver has to free them; on
    // failure it is a code.
    if (((app[0].nParam3 >> 8) & 0xFF) == 0) { (void)CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(app[0].nParam1))); }
}

}  // namespace
