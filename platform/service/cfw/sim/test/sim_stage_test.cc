// The file stages over the scripted stack: the codes the power-on shell gets, what is kept of
// the card, and the files that cannot be read.
#include <gtest/gtest.h>

#include "cfw_events.h"
#include "sim_script.h"
#include "sim_stage.h"

namespace {

using namespace sim_test;
using Codes = std::vector<UINT32>;

// Scripted cards go through power-on here, and the tests then run the file stages one after
// another and look at the codes and the stored values.
class SimStageTest : public cfw_test::CfwTest {
protected:
    void Start(ScriptedCard& c)
    {
        cfw_test::PowerOn();
        ListenAsShell();
        c.Drive();
    }
};

// Runs stages 1 and 3 of a booted card; the codes they reported.
Codes Stages(ScriptedCard& card)
{
    // Drops the codes of the start, so the result holds those of the two stages alone.
    Shell().clear();
    EXPECT_EQ(CFW_SimInitStage1(CFW_SIM_0), ERR_SUCCESS);
    // Stage 1 must have all its answers before stage 3 is asked for. If it hangs, its code is
    // missing from the result.
    card.Drive();
    EXPECT_EQ(CFW_SimInitStage3(CFW_SIM_0), ERR_SUCCESS);
    card.Drive();
    return StatusCodes();
}

// Gives the second parameter of the first event with this code. 0 is a real value in these tests,
// so 0xDEAD stands for no such event.
UINT32 Param2Of(UINT32 code)
{
    for (const CFW_EV& ev : Shell()) {
        if (ev.nEventId == EV_CFW_SIM_STATUS_IND && ev.nParam1 == code) { return ev.nParam2; }
    }
    return 0xDEAD;
}

TEST_F(SimStageTest, AGsmCardIsReadAndItsCodesKept)
{
    ScriptedCard card = GsmCard();
    Run([&] {
        Start(card);
        EXPECT_EQ(Stages(card), (Codes{22, 27}));
        EXPECT_EQ(CFW_SimMisc(CFW_SIM_0)->nPhase, 3);
        // Stage 2 is asked for after the others and has to say yes without further answers from
        // the card.
        EXPECT_TRUE(CFW_SimInitStage2(CFW_SIM_0));
        // Groups of three octets: two in use, then 0xFF where the list ends.
        const UINT8 codes[] = {0x11, 0x2F, 0xFF, 0x99, 0x1F, 0xFF, 0xFF};
        EXPECT_EQ(0, std::memcmp(nECC_Code, codes, sizeof codes));
        EXPECT_EQ(Sim_Lp.nLPSize, 2);
        CFW_SPN_INFO spn{};
        ASSERT_EQ(CFW_GetSimSPN(CFW_SIM_0, &spn), ERR_SUCCESS);
        EXPECT_EQ(spn.nSPNameLen, 4);
        EXPECT_EQ(spn.nSPNDisplayFlag, 1);
        UINT8 mnc = 0;
        CFW_GetMNCLen(&mnc, CFW_SIM_0);
        EXPECT_EQ(mnc, 2);
        // The standard ADN file has 280 octets in records of 28, which makes 10.
        EXPECT_EQ(CFW_SimPbk(CFW_SIM_0)->nADNTotalNum, 10);
        EXPECT_EQ(CFW_SimPbk(CFW_SIM_0)->nMSISDNTotalNum, 2);
        EXPECT_EQ(CFW_SimPbk(CFW_SIM_0)->nECCTotalNum, 15);
        EXPECT_EQ(Param2Of(27), 1u) << "ADN usable";
        EXPECT_EQ(CFW_GetSimStatus(CFW_SIM_0), CFW_SIM_NORMAL);
        // The second request is turned down by its return value.
        EXPECT_EQ(CFW_SimInitStage3(CFW_SIM_0), ERR_CME_ALREADY_IN_STATE) << "once per start";
    });
}

TEST_F(SimStageTest, AUsimIsReadWithItsPhonebook)
{
    ScriptedCard card = UsimCard();
    Run([&] {
        Start(card);
        EXPECT_EQ(Stages(card), (Codes{22, 27}));
        EXPECT_EQ(CFW_SimMisc(CFW_SIM_0)->nPhase, 4);
        // Groups have four octets here, against three for a GSM card, so index 3 still belongs to
        // the first code.
        EXPECT_EQ(nUsimECC_Code[0], 0x11);
        EXPECT_EQ(nUsimECC_Code[3], 0x01) << "the service category from the record's last octet";
        EXPECT_EQ(CFW_SimPbk(CFW_SIM_0)->nADNFileNum, 1);
        EXPECT_EQ(CFW_SimPbk(CFW_SIM_0)->nADNTotalNum, 10);
        // The phonebook is handed to the stack exactly once.
        EXPECT_EQ(card.Sent(API_SIM_SETUSIMPBK_REQ).size(), 1u);
        EXPECT_EQ(CFW_GetSimADNType(CFW_SIM_0), 0) << "the global phonebook";
    });
}

// Cards that differ from the standard one in one file, and how the stages end.
struct Variant {
    const char* name;
    bool usim;
    // Applied to a fresh card before it boots, so the start sees the changed file as well.
    std::function<void(ScriptedCard&)> change;
    // 22 ends stage 1 in each row; the second code is how stage 3 judged the card. A stage left
    // waiting would give a shorter list.
    Codes codes;
    // The second parameter of the last code: with 27 it is 1 when the ADN file is usable and 0
    // when it is invalidated.
    UINT32 lastParam2;
};

TEST_F(SimStageTest, FilesThatCannotBeReadNeverLeaveAStageWaiting)
{
    const Sw bad{0x6F, 0x00};
    const Variant variants[] = {
        {"GSM EF AD read fails: a normal card", false, [&](ScriptedCard& c) { c.files[API_SIM_EF_AD].readSw = bad; }, {22, 27}, 1},
        {"GSM EF SST read fails: missing", false, [&](ScriptedCard& c) { c.files[API_SIM_EF_SST].readSw = bad; }, {22, 24}, 0},
        {"GSM EF PHASE read fails: phase 0", false, [&](ScriptedCard& c) { c.files[API_SIM_EF_PHASE].readSw = bad; }, {22, 27}, 1},
        {"GSM without ECC and LP", false, [&](ScriptedCard& c) { c.files.erase(API_SIM_EF_ECC); c.files.erase(API_SIM_EF_LP); }, {22, 27}, 1},
        {"GSM EF AD of a test card", false, [&](ScriptedCard& c) { c.files[API_SIM_EF_AD].data = {0x80, 0, 0, 2}; }, {22, 26}, 1},
        {"GSM EF AD of an unknown mode", false, [&](ScriptedCard& c) { c.files[API_SIM_EF_AD].data = {0x02, 0, 0, 2}; }, {22, 25}, 0},
        {"GSM EF LOCI missing", false, [&](ScriptedCard& c) { c.files.erase(API_SIM_EF_LOCI); }, {22, 24}, 0},
        {"GSM LOCI and IMSI invalidated, ADN invalidated", false,
         [&](ScriptedCard& c) {
             // The false marks a file as invalidated. LOCI and IMSI can be rehabilitated, so the
             // card still ends as normal; ADN stays unusable, hence the 0.
             c.files[API_SIM_EF_ADN].status = GsmEf(280, 28, false);
             c.files[API_SIM_EF_LOCI].status = GsmEf(11, 0, false);
             c.files[API_SIM_EF_IMSI].status = GsmEf(9, 0, false);
         },
         {22, 27}, 0},
        {"GSM LOCI invalidated, rehabilitation refused", false,
         [&](ScriptedCard& c) {
             c.files[API_SIM_EF_ADN].status = GsmEf(280, 28, false);
             c.files[API_SIM_EF_LOCI].status = GsmEf(11, 0, false);
             // The same invalidated LOCI as above, but the card refuses to rehabilitate it: the
             // stage still ends, with 25 and 255.
             c.files[API_SIM_EF_LOCI].rehabilitateSw = {0x98, 0x04};
         },
         {22, 25}, 255},
        {"USIM EF ECC record fails: empty list", true, [&](ScriptedCard& c) { c.files[API_USIM_EF_ECC].readSw = bad; }, {22, 27}, 1},
        {"USIM EF UST read fails: missing", true, [&](ScriptedCard& c) { c.files[API_USIM_EF_UST].readSw = bad; }, {22, 24}, 0},
        {"USIM EF EST read fails: skipped", true, [&](ScriptedCard& c) { c.files[API_USIM_EF_EST].readSw = bad; }, {22, 27}, 1},
        {"USIM EF AD read fails: a normal card", true, [&](ScriptedCard& c) { c.files[API_USIM_EF_AD].readSw = bad; }, {22, 27}, 1},
        {"USIM without PBR: plain EF ADN", true, [&](ScriptedCard& c) { c.files.erase(API_USIM_EF_GB_PBR); }, {22, 27}, 1},
        {"USIM EF ECC record of 3 octets", true,
         [&](ScriptedCard& c) { c.files[API_USIM_EF_ECC] = Records(UsimEf(3, 3, 1), {{0x11, 0x2F, 0xFF}}); },
         {22, 27}, 1},
    };
    Run([&] {
        ScriptedCard none = GsmCard();
        Start(none);
        for (const Variant& v : variants) {
            // A new card per row keeps the change of one row out of the next.
            ScriptedCard card = v.usim ? UsimCard() : GsmCard();
            v.change(card);
            card.Boot();
            EXPECT_EQ(Stages(card), v.codes) << v.name;
            EXPECT_EQ(Param2Of(v.codes.back()), v.lastParam2) << v.name;
            // This check and the next pick their rows by words in the name, so renaming a row can
            // silently switch its extra check off.
            if (std::string(v.name).find("phase 0") != std::string::npos) { EXPECT_EQ(CFW_SimMisc(CFW_SIM_0)->nPhase, 0); }
            if (std::string(v.name).find("empty list") != std::string::npos || std::string(v.name).find("3 octets") != std::string::npos) {
                EXPECT_EQ(nUsimECC_Code[0], 0xFF) << v.name;
            }
        }
    });
}

TEST(SimStageCodes, EmergencyCodesKeepOnlyTheGroupsInUse)
{
    // Five groups, of which the first and third are in use. The empty ones are dropped, so 99 1F
    // FF moves from octet 6 to octet 3.
    UINT8 file[] = {0x11, 0x2F, 0xFF, 0xFF, 0xFF, 0xFF, 0x99, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    CFW_SimSetECC(file);
    const UINT8 kept[] = {0x11, 0x2F, 0xFF, 0x99, 0x1F, 0xFF, 0xFF};
    EXPECT_EQ(0, std::memcmp(nECC_Code, kept, sizeof kept));
    // A null file empties the list. The call before left 0x11 in the first octet, so 0xFF shows
    // that it was really cleared.
    CFW_SimSetECC(nullptr);
    EXPECT_EQ(nECC_Code[0][0], 0xFF);
}

}  // namespace
