// PIN and PUK entry over the scripted stack: what is refused before the card is asked, what
// the card's answers give.
#include <gtest/gtest.h>

#include <string>

#include "cfw_events.h"
#include "sim_script.h"

namespace {

using namespace sim_test;

// Each test powers the framework on with a scripted card, enters codes through
// CFW_SimEnterAuthenticationEX and then reads what came back to the application and to the shell.
class SimPinTest : public cfw_test::CfwTest {
protected:
    // The shell listens before the card is driven, so the events of the start have a receiver.
    // Tests take their baselines after this call.
    void Start(ScriptedCard& c)
    {
        cfw_test::PowerOn();
        ListenAsShell();
        c.Drive();
    }
};

// The 711 events the application got: {p1, type}.
std::vector<std::pair<UINT32, UINT8>> Results()
{
    // The type sits in the second octet of nParam3: 0xF0 there marks a failure, with the error
    // code in nParam1, while {0, 0} is a success.
    std::vector<std::pair<UINT32, UINT8>> out;
    for (const COS_EVENT& ev : AppEvents(EV_CFW_SIM_ENTER_AUTH_RSP)) {
        out.emplace_back(ev.nParam1, static_cast<UINT8>(ev.nParam3 >> 8));
    }
    return out;
}

TEST_F(SimPinTest, CodesThatAreNoPinAreRefusedBeforeTheyCostAnAttempt)
{
    // In the two rows with a bad new PIN the first code is "12345678", which the next test uses as
    // a well-formed PUK, so the refusal has to come from the new PIN.
    struct {
        const char* name;
        std::string pin, newPin;
        // Tells a null new PIN from one that is passed. The call gets nullptr with length 0 when
        // this is false.
        bool newGiven;
        UINT8 option;
        CFW_SIM_ID sim;
        UINT32 result;
    } const cases[] = {
        {"nine digits", "123456789", "", false, 1, 0, ERR_CFW_INVALID_PARAMETER},
        {"a letter", "12a4", "", false, 1, 0, ERR_CFW_INVALID_PARAMETER},
        {"option 3", "1234", "", false, 3, 0, ERR_CFW_INVALID_PARAMETER},
        {"three digits", "123", "", false, 1, 0, ERR_CFW_INVALID_PARAMETER},
        {"empty", "", "", false, 0, 0, ERR_CFW_INVALID_PARAMETER},
        {"a new PIN with a letter", "12345678", "12x4", true, 1, 0, ERR_CFW_INVALID_PARAMETER},
        {"a new PIN of nine digits", "12345678", "123456789", true, 1, 0, ERR_CFW_INVALID_PARAMETER},
        {"SIM 2", "1234", "", false, 1, 2, ERR_CFW_INVALID_PARAMETER},
    };
    ScriptedCard card = GsmCard(true);
    Run([&] {
        Start(card);
        // Both counts are taken after the start, so the memory and requests of the start itself
        // are not held against the refusals.
        const UINT32 blocks = cfw_test::FrameworkBlocks();
        const size_t sent = cfw_test::Stack().size();
        for (const auto& c : cases) {
            // The table is const and the call takes a non-const pointer, so each row works on
            // copies.
            std::string pin = c.pin, newPin = c.newPin;
            EXPECT_EQ(CFW_SimEnterAuthenticationEX(reinterpret_cast<UINT8*>(pin.data()), static_cast<UINT8>(pin.size()),
                                                   c.newGiven ? reinterpret_cast<UINT8*>(newPin.data()) : nullptr,
                                                   static_cast<UINT8>(newPin.size()), c.option, 0x24, c.sim),
                      c.result)
                << c.name;
        }
        EXPECT_EQ(cfw_test::FrameworkBlocks(), blocks) << "a refusal keeps nothing";
        EXPECT_EQ(cfw_test::Stack().size(), sent) << "nothing reaches the card";
        // A refusal is told by the return value alone; no result event follows it.
        EXPECT_TRUE(Results().empty());
    });
}

TEST_F(SimPinTest, TheCardsAnswersGiveTheResultAndTheCounters)
{
    struct {
        const char* name;
        ScriptedCard card;
        std::string pin, newPin;
        UINT8 option;
        std::vector<std::pair<UINT32, UINT8>> results;
        bool shellToo;           // a type-2 event to the power-on shell
        // 0 means that neither request is checked, as in the row where the card needs no PIN.
        UINT32 request;          // the CHV request sent with the code
        // A GSM answer of 98 04 carries no count, so the wrong PIN leaves 3 here; the USIM's 63 C2
        // carries a 2 and the counter follows it.
        UINT8 pin1Remain;
    } cases[] = {
        {"GSM, right PIN", GsmCard(true), "1234", "", 0, {{0, 0}}, true, API_SIM_VERIFYCHV_REQ, 3},
        {"GSM, wrong PIN", GsmCard(true), "1111", "", 1, {{32, 0xF0}}, false, API_SIM_VERIFYCHV_REQ, 3},
        {"GSM, no PIN needed", GsmCard(false), "1234", "", 0, {{20, 0xF0}}, false, 0, 3},
        {"USIM, wrong PIN", UsimCard(true), "1111", "", 1, {{62, 0xF0}}, false, API_SIM_VERIFYCHV_REQ, 2},
        {"USIM, right PIN", UsimCard(true), "1234", "", 1, {{0, 0}}, true, API_SIM_VERIFYCHV_REQ, 3},
        {"GSM, PUK needed", GsmCard(true), "12345678", "4321", 0, {{0, 0}}, true, API_SIM_UNBLOCKCHV_REQ, 0},
        {"GSM, PUK needed, no new PIN", GsmCard(true), "12345678", "", 0, {{0, 0}}, true, API_SIM_UNBLOCKCHV_REQ, 0},
    };
    // These overrides go by position: rows 1 and 3 are the wrong PINs, rows 5 and 6 the ones
    // needing a PUK. A row inserted above them shifts the indexes.
    cases[1].card.verify = {{0x98, 0x04}};
    cases[3].card.verify = {{0x63, 0xC2}};
    // The first octet, 0x80, ends in 0: no PIN1 attempts are left, which matches the 0 in
    // pin1Remain and makes the entered code a PUK.
    for (int i = 5; i <= 6; ++i) { cases[i].card.dfStatus = GsmDf(0x80, 0x8A, 0x83, 0x8A); }
    Run([&] {
        ScriptedCard none = GsmCard();
        Start(none);
        for (auto& c : cases) {
            // The framework is powered on once; each row then boots its own card, and the events
            // of that boot are cleared before the code is entered.
            c.card.Boot();
            cfw_test::App().clear();
            Shell().clear();
            // Counted before the entry, because booting a card may already have sent CHV requests.
            const size_t verifies = c.card.Sent(API_SIM_VERIFYCHV_REQ).size();
            const size_t unblocks = c.card.Sent(API_SIM_UNBLOCKCHV_REQ).size();
            std::string pin = c.pin, newPin = c.newPin;
            ASSERT_EQ(CFW_SimEnterAuthenticationEX(reinterpret_cast<UINT8*>(pin.data()), static_cast<UINT8>(pin.size()),
                                                   newPin.empty() ? nullptr : reinterpret_cast<UINT8*>(newPin.data()),
                                                   static_cast<UINT8>(newPin.size()), c.option, 0x24, CFW_SIM_0),
                      ERR_SUCCESS)
                << c.name;
            c.card.Drive();
            EXPECT_EQ(Results(), c.results) << c.name;
            // The shell may hold other events as well, so it is searched for the one of type 2 and
            // not compared as a whole.
            bool shell = false;
            for (const CFW_EV& ev : Shell()) { shell = shell || (ev.nEventId == EV_CFW_SIM_ENTER_AUTH_RSP && ev.nType == 2); }
            EXPECT_EQ(shell, c.shellToo) << c.name;
            if (c.request == API_SIM_UNBLOCKCHV_REQ) {
                const auto sent = c.card.Sent(API_SIM_UNBLOCKCHV_REQ);
                ASSERT_EQ(sent.size(), unblocks + 1) << c.name;
                const Bytes& b = sent.back().body;
                EXPECT_EQ(b[1], 1) << c.name;
                // The new PIN travels as eight octets padded with 0xFF: "4321" becomes 34 33 32 31
                // FF FF FF FF in octets 10 to 17. Without a new PIN the field is eight times 0xFF.
                Bytes newValue(8, 0xFF);
                std::copy(c.newPin.begin(), c.newPin.end(), newValue.begin());
                EXPECT_EQ(Bytes(b.begin() + 10, b.begin() + 18), newValue) << c.name;
            } else if (c.request == API_SIM_VERIFYCHV_REQ) {
                const auto sent = c.card.Sent(API_SIM_VERIFYCHV_REQ);
                // At least one new request is asked for, not exactly one; the last of them is the
                // one looked at.
                ASSERT_GT(sent.size(), verifies) << c.name;
                EXPECT_EQ(sent.back().body[1], 1) << c.name;
            }
            EXPECT_EQ(CFW_SimChv(CFW_SIM_0)->nPin1Remain, c.pin1Remain) << c.name;
        }
    });
}

}  // namespace
