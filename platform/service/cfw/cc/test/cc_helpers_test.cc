// The call service's small helpers, and the waiting call's ring over a recording double of the
// device manager's tones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cc_internal.h"
#include "cfw_fixture.h"

namespace {

// Shared by the two DM_ doubles below and the ring test: each double appends one word, so
// comparing the whole vector checks the order of the calls as well as their number.
std::vector<std::string> g_tones;

}  // namespace

// The device manager's tone calls, recorded.
extern "C" BOOL DM_StartRingTone(void)
{
    g_tones.push_back("ring");
    return TRUE;
}
extern "C" BOOL DM_StopTone(void)
{
    g_tones.push_back("stop");
    return TRUE;
}

namespace {

TEST(CcHelpers, DtmfCharactersAreDigitsUpperAToDStarAndHash)
{
    std::string accepted;
    // The counter runs upward, so the accepted characters come out in ASCII order: '#' and '*'
    // precede the digits, and lower-case 'a' to 'd' must not appear.
    for (int c = 0; c < 128; ++c) {
        if (IsDTMFChar(static_cast<INT8>(c))) { accepted += static_cast<char>(c); }
    }
    EXPECT_EQ(accepted, "#*0123456789ABCD");
}

TEST(CcHelpers, CallingNumbersLoseTheirTypeOctets)
{
    struct {
        const char* name;
        std::vector<UINT8> in;
        std::vector<UINT8> out;
    } const cases[] = {
        {"octet 3 with bit 8: one octet skipped", {0x81, 0x21, 0x43}, {0x21, 0x43}},
        {"octet 3a follows: two skipped", {0x01, 0x80, 0x21, 0x43}, {0x21, 0x43}},
        {"nothing", {}, {}},
        {"length 1 without octet 3a holds no number", {0x01}, {}},
        {"only the type octets", {0x01, 0x80}, {}},
    };
    for (const auto& c : cases) {
        UINT8 out[32];
        // The fill makes a write past the returned length visible: out[n] must still be 0xEE,
        // which for an empty result means out[0] is untouched.
        std::memset(out, 0xEE, sizeof out);
        const UINT8 n = CallingPartyrRaw2BCD(c.in.data(), out, static_cast<UINT8>(c.in.size()));
        EXPECT_EQ(std::vector<UINT8>(out, out + n), c.out) << c.name;
        EXPECT_EQ(out[n], 0xEE) << c.name;
    }
}

TEST(CcHelpers, CauseValuesOfCauseElements)
{
    struct {
        std::vector<UINT8> element;
        // Expected value is the last octet without bit 8, e.g. 0x90 & 0x7F = 16; an element that
        // ends before its value octet gives 0.
        UINT8 cause;
    } const cases[] = {
        {{0xE0, 0x90}, 16}, {{0xE0, 0xA2}, 34}, {{0x60, 0x02, 0x81}, 1}, {{0x60, 0x02}, 0}, {{0xE0}, 0}, {{}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(S_CFW_GET_CAUSE_VALUE(static_cast<UINT8>(c.element.size()), c.element.data()), c.cause);
    }
}

class CcRingTest : public cfw_test::CfwTest {};

TEST_F(CcRingTest, AWaitingCallRingsInThreeBurstsThenStops)
{
    // The log is global and outlives a test, so it is emptied before the burst is recorded.
    g_tones.clear();
    Run([] { CFW_StartRingTone(); });
    EXPECT_EQ(g_tones, (std::vector<std::string>{"ring", "ring", "ring", "stop"}));
}

}  // namespace
