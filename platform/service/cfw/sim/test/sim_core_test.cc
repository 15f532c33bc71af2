// The SIM service's core: status words, the PIN state of a GSM STATUS answer, the stack's file
// numbers, the accessors, and the IMSI and preferred-list reads against a scripted card.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cfw_events.h"
#include "sim_script.h"
#include "sim_usim.h"

namespace {

using namespace sim_test;

// One row of the status word table: the two status octets, the card function under way when they
// arrive, and the code expected for that combination.
struct SwCase {
    UINT8 sw1, sw2, fun;
    UINT32 code;
};

// Sim_ParseSW1SW2 takes no function argument; it reads nFunID from the SIM's CHV state. So 98 04
// gives 34 after a READ_BINARY, 32 after a VERIFY_CHV and 33 after an UNBLOCK_CHV.
TEST(SimStatusWords, EachPairGivesItsCodeAndTheCardFunctionPicksAmongSome)
{
    // Codes are not unique to a pair: 68 81, 69 83 and 6A 83 all give 64, so a code cannot be
    // turned back into its status words. 63 C0 and 63 CF both give 62, whatever the low four bits
    // of the second octet hold.
    const SwCase cases[] = {
        {0x92, 0x40, 0, 0x10080018u}, {0x93, 0x00, 0, 49}, {0x94, 0x00, 0, 42}, {0x94, 0x02, 0, 0x10080016u},
        {0x94, 0x04, CFW_SIM_FUN_SEEK, 47}, {0x94, 0x04, CFW_SIM_FUN_READ_BINARY, 48}, {0x94, 0x08, 0, 43},
        {0x98, 0x02, 0, 0x10080014u}, {0x98, 0x04, CFW_SIM_FUN_READ_BINARY, 34}, {0x98, 0x04, CFW_SIM_FUN_VERIFY_CHV, 32},
        {0x98, 0x04, CFW_SIM_FUN_UNBLOCK_CHV, 33}, {0x98, 0x08, 0, 44}, {0x98, 0x10, 0, 45},
        {0x98, 0x40, CFW_SIM_FUN_UNBLOCK_CHV, 35}, {0x98, 0x40, CFW_SIM_FUN_VERIFY_CHV, 36}, {0x98, 0x40, 2, 41},
        {0x98, 0x50, 0, 46}, {0x98, 0x62, 0, 81}, {0x98, 0x63, 0, 82}, {0x62, 0x00, 0, 52}, {0x62, 0x81, 0, 53},
        {0x62, 0x82, 0, 54}, {0x62, 0x83, 0, 55}, {0x62, 0x85, 0, 55}, {0x62, 0xF1, 0, 57}, {0x62, 0xF2, 0, 58},
        {0x62, 0xF3, 0, 59}, {0x63, 0xF1, 0, 60}, {0x63, 0xF2, 0, 61}, {0x63, 0xC0, 0, 62}, {0x63, 0xCF, 0, 62},
        {0x64, 0x00, 0, 52}, {0x65, 0x00, 0, 52}, {0x65, 0x81, 0, 63}, {0x67, 0x12, 0, 37}, {0x68, 0x00, 0, 52},
        {0x68, 0x81, 0, 64}, {0x68, 0x82, 0, 65}, {0x69, 0x00, 0, 52}, {0x69, 0x81, 0, 66}, {0x69, 0x82, 0, 67},
        {0x69, 0x83, 0, 64}, {0x69, 0x84, 0, 69}, {0x69, 0x85, 0, 70}, {0x69, 0x86, 0, 71}, {0x69, 0x89, 0, 72},
        {0x6A, 0x80, 0, 52}, {0x6A, 0x81, 0, 66}, {0x6A, 0x82, 0, 67}, {0x6A, 0x83, 0, 64}, {0x6A, 0x84, 0, 69},
        {0x6A, 0x86, 0, 70}, {0x6A, 0x87, 0, 71}, {0x6A, 0x88, 0, 72}, {0x6B, 0x00, 0, 37}, {0x6D, 0x55, 0, 38},
        {0x6E, 0x00, 0, 39}, {0x6F, 0xFF, 0, 40}, {0x92, 0x41, 0, 50}, {0x62, 0x84, 0, 50}, {0x6A, 0x85, 0, 50},
    };
    for (const SwCase& c : cases) {
        // Set for each row, zero included, so that the function of the row before cannot choose
        // this row's code.
        CFW_SimChv(CFW_SIM_0)->nFunID = c.fun;
        // The unary plus promotes the octets to int; without it the stream would print them as
        // characters instead of hex digits.
        EXPECT_EQ(Sim_ParseSW1SW2(c.sw1, c.sw2, CFW_SIM_0), c.code) << std::hex << +c.sw1 << " " << +c.sw2 << " fun " << +c.fun;
    }
}

// One STATUS answer, whether PIN2 is being asked for, and the two results: the authentication
// state left in the CHV parameters and the returned counter word.
struct DfCase {
    const char* name;
    Bytes df;
    bool chv2Req;
    UINT16 auth;
    UINT32 word;
};

TEST(SimDedicatedStatus, ThePinStateFollowsTheCounters)
{
    // The word packs the low four bits of the counter octets, from the lowest digit up: PIN1,
    // PUK1, PIN2, PUK2. Octets 80 8A 83 8A thus give 0xA3A0. The last row has the same counts as
    // the second with the top bit clear in each octet: the word stays 0xA3A3 but the state becomes
    // PIN1DISABLE.
    const DfCase cases[] = {
        {"PIN1 spent, PUK1 left", GsmDf(0x80, 0x8A, 0x83, 0x8A), false, CFW_SIM_AUTH_PUK1REQ, 0xA3A0},
        {"PIN1 enabled", GsmDf(0x83, 0x8A, 0x83, 0x8A), false, CFW_SIM_AUTH_PIN1REQ, 0xA3A3},
        {"PIN1 and PUK1 spent", GsmDf(0x80, 0x80, 0x83, 0x8A), false, CFW_SIM_AUTH_PIN1BLOCK, 0xA300},
        {"CHV1 disabled", GsmDf(0x83, 0x8A, 0x83, 0x8A, true), false, CFW_SIM_AUTH_PIN1DISABLE, 0xA3A3},
        {"CHV1 disabled, PIN2 ignored", GsmDf(0x83, 0x8A, 0x80, 0x8A, true), false, CFW_SIM_AUTH_PIN1DISABLE, 0xA0A3},
        {"CHV1 disabled, PIN2 asked", GsmDf(0x83, 0x8A, 0x83, 0x8A, true), true, CFW_SIM_AUTH_PIN2REQ, 0xA3A3},
        {"CHV1 disabled, PIN2 spent", GsmDf(0x83, 0x8A, 0x80, 0x8A, true), true, CFW_SIM_AUTH_PUK2REQ, 0xA0A3},
        {"CHV1 disabled, PUK2 spent", GsmDf(0x83, 0x8A, 0x80, 0x80, true), true, CFW_SIM_AUTH_PIN2BLOCK, 0x00A3},
        {"CHV1 not initialised", GsmDf(0x03, 0x0A, 0x03, 0x0A), false, CFW_SIM_AUTH_PIN1DISABLE, 0xA3A3},
    };
    for (const DfCase& c : cases) {
        SIM_CHV_PARAM& chv = *CFW_SimChv(CFW_SIM_0);
        // The parameters outlive a row, so they are wiped first, and the four statuses get their
        // unknown marks because a plain zero is also what a spent counter looks like.
        chv = SIM_CHV_PARAM{};
        chv.nPin1Status = chv.nPin2Status = CFW_SIM_PIN_UNKNOWN;
        chv.nPuk1Status = chv.nPuk2Status = CFW_SIM_PUK_UNKNOWN;
        // Must follow the wipe above. With CHV1 disabled and PIN2 spent, the flag alone decides
        // between PIN1DISABLE and PUK2REQ.
        chv.bCHV2VerifyReq = c.chv2Req;
        Bytes df = c.df;
        // The parser gets a bare pointer without a length, so the answer is padded to the full
        // size of a data field.
        df.resize(API_SIM_DATA_MAX, 0);
        EXPECT_EQ(SimParseDedicatedStatus(df.data(), CFW_SIM_0), c.word) << c.name;
        EXPECT_EQ(chv.nCHVAuthen, c.auth) << c.name;
    }
}

// The same identifier gives a different row for each card kind: 0x6F07 is API_SIM_EF_IMSI with
// UsimFlag clear and API_USIM_EF_IMSI with it set.
TEST(SimFiles, IdentifiersMapToTheStackRowsOfTheCardKind)
{
    g_cfw_sim_status[0].UsimFlag = FALSE;
    EXPECT_EQ(CFW_GetStackSimFileID(0x6F07, 0, CFW_SIM_0), API_SIM_EF_IMSI);
    EXPECT_EQ(CFW_GetStackSimFileID(0x2FE2, 0, CFW_SIM_0), API_SIM_EF_ICCID);
    EXPECT_EQ(CFW_GetStackSimFileID(0x6FE7, 0, CFW_SIM_0), 211);
    g_cfw_sim_status[0].UsimFlag = TRUE;
    EXPECT_EQ(CFW_GetStackSimFileID(0x6F07, 0, CFW_SIM_0), API_USIM_EF_IMSI);
    // The parent 0x1234 does not stop this match, whereas the phonebook files below are looked up
    // with their real parent directories.
    EXPECT_EQ(CFW_GetStackSimFileID(0x6F3A, 0x1234, CFW_SIM_0), API_SIM_EF_ADN);
    EXPECT_EQ(CFW_GetStackSimFileID(0x4F20, 0x5F3B, CFW_SIM_0), 142);
    EXPECT_EQ(CFW_GetStackSimFileID(0x4F41, 0x5F3C, CFW_SIM_0), 141);
    Usim_InitPbkTables(0);   // the stack's phonebook rows before any PBR record
    EXPECT_EQ(CFW_GetStackSimFileID(0x4F30, 0x5F3A, CFW_SIM_0), API_USIM_EF_GB_PBR);
    EXPECT_EQ(CFW_GetStackSimFileID(0x1234, 0, CFW_SIM_0), CFW_SIM_FILE_UNKNOWN);
    // A known file on SIM 2 gives the same value as an unknown file, so a caller cannot tell the
    // two failures apart.
    EXPECT_EQ(CFW_GetStackSimFileID(0x6F07, 0, 2), CFW_SIM_FILE_UNKNOWN);
    // The flag is global and would otherwise carry over into later tests of the same process.
    g_cfw_sim_status[0].UsimFlag = FALSE;
}

TEST(SimAccessors, UnknownSimsReadAsUnknownAndAreNeverWritten)
{
    // Clears what earlier tests left behind; the checks on SIM 0 and SIM 1 below rely on it.
    CFW_SimForgetAll();
    for (const CFW_SIM_ID sim : {CFW_SIM_ID{2}, CFW_SIM_ID{3}, CFW_SIM_ID{254}, CFW_SIM_ID{255}}) {
        CFW_SetSimStatus(sim, CFW_SIM_NORMAL);
        EXPECT_EQ(CFW_GetSimStatus(sim), CFW_SIM_STATUS_END) << +sim;
    }
    // Checked after the writes to the unknown numbers, so a write that landed in a real SIM's
    // entry would show up here.
    EXPECT_EQ(CFW_GetSimStatus(CFW_SIM_0), CFW_SIM_STATUS_END);
    EXPECT_EQ(CFW_GetSimStatus(CFW_SIM_1), CFW_SIM_STATUS_END);
    EXPECT_EQ(CFW_GetICCID(CFW_SIM_0), nullptr) << "before the ICCID was read";
}

TEST(SimAccessors, ServiceProviderNameLengths)
{
    // Plain names are counted up to the first 0xFF: 'A', 'B', 0xFF gives 2. Names starting with
    // 0x80 or 0x81, the UCS2 codings, give a fixed 8: 0x80 0x00 0x41 is reported as 8, not 3.
    struct {
        Bytes name;
        UINT8 len;
    } const cases[] = {
        {Bytes(16, 'A'), 16}, {{'A', 'B', 0xFF}, 2}, {{0x80, 0x00, 0x41}, 8}, {{0xFF, 0xFF}, 0}, {{0x81, 0xFF}, 8},
    };
    for (const auto& c : cases) {
        Bytes n = c.name;
        // The function sees no length, so each name is filled up to 17 octets; even the 16-letter
        // name then has an 0xFF after it.
        n.resize(17, 0xFF);
        EXPECT_EQ(CFW_GetSPNLen(n.data()), c.len);
    }
}

}  // namespace
