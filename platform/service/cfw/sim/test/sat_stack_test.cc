// The SIM toolkit over the real stack interface task, the real "Sim" task, the SIM driver and
// the card model: the profile sent, the card's proactive commands fetched and indicated, the
// application's answers checked by the card, and the whole exchange read back by tshark.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_sat.h"
#include "cfw_sim_core.h"
#include "sim/models/sim_if_model.h"
#include "sim_stack_run.h"
#include "tshark_peer.h"

namespace {

using sim_stack::WaitForCode;
using sim_stack::WaitUntil;

std::vector<COS_EVENT> Events(UINT32 id)
{
    std::vector<COS_EVENT> out;
    for (const COS_EVENT& ev : sim_stack::App()) {
        if (ev.nEventId == id) { out.push_back(ev); }
    }
    return out;
}

class SatStackTest : public ::testing::Test {
protected:
    sim::Board board;
    sim::Chip chip{board};

    void Run(const std::function<void()>& body)
    {
        const sim::RunResult r = sim_stack::Run(chip, body);
        EXPECT_NE(r.reason, sim::StopReason::Breakpoint) << r.message;
    }
    sim::SimCard& Card() { return *chip.Model<sim::SimIfModel>().Card(0); }

    // The card's start up to its PIN, the toolkit activated by UTI 0x30 and the card's first
    // command (the DISPLAY TEXT) answered by UTI 0x31.
    static void StartAndAnswerTheFirstCommand()
    {
        sim_stack::PowerOnAsShell();
        ASSERT_TRUE(WaitForCode(CFW_SIM_AUTH_PIN1REQ));
        ASSERT_EQ(CFW_SatActivation(0, 0x30, CFW_SIM_0), ERR_SUCCESS);
        ASSERT_TRUE(WaitUntil([] { return !Events(EV_CFW_SAT_CMDTYPE_IND).empty(); }));
        ASSERT_EQ(CFW_SatResponse(CFW_SAT_DISPLAY_TEXT, 0, 0, nullptr, 0, 0x31, CFW_SIM_0), ERR_SUCCESS);
    }

    // The default UICC (DISPLAY TEXT "Hi!" pending) with more commands after it.
    void InsertCard(const std::vector<std::string>& more = {})
    {
        sim::SimCardDescription d;
        std::string error;
        ASSERT_TRUE(sim::ParseSimCardDescription(sim::DefaultSimCardJson(), d, error)) << error;
        for (const std::string& hex : more) { d.proactive.push_back(sim::HexBytes(hex.c_str())); }
        chip.Model<sim::SimIfModel>().Insert(0, d);
    }
};

TEST_F(SatStackTest, TheCardsCommandIsFetchedIndicatedAndAnswered)
{
    InsertCard();
    Run([&] {
        StartAndAnswerTheFirstCommand();
        ASSERT_TRUE(WaitUntil([] { return !Events(EV_CFW_SAT_RESPONSE_RSP).empty(); }));
    });
    const std::vector<COS_EVENT> activation = Events(EV_CFW_SAT_ACTIVATION_RSP);
    ASSERT_EQ(activation.size(), 1u);
    EXPECT_EQ(activation[0].nParam2, 0x91u);
    const std::vector<COS_EVENT> ind = Events(EV_CFW_SAT_CMDTYPE_IND);
    ASSERT_EQ(ind.size(), 1u);
    EXPECT_EQ(ind[0].nParam1, CFW_SAT_DISPLAY_TEXT);
    EXPECT_EQ(ind[0].nParam3 >> 16, 0x30u) << "taken by the activation";
    const std::vector<COS_EVENT> rsp = Events(EV_CFW_SAT_RESPONSE_RSP);
    ASSERT_EQ(rsp.size(), 1u);
    EXPECT_EQ(rsp[0].nParam1, CFW_SAT_DISPLAY_TEXT);
    EXPECT_EQ(rsp[0].nParam2, 0x90u) << "the card took the answer";
    EXPECT_TRUE(Card().Description().proactive.empty());

    // The card's log of the toolkit exchange, read by tshark.
    std::vector<TsharkPacket> packets;
    std::vector<std::string> ins;
    for (const sim::SimCard::Apdu& a : Card().Log()) {
        if (a.header[1] == 0x10 || a.header[1] == 0x12 || a.header[1] == 0x14) {
            packets.push_back({Gsmtap::Sim, a.Wire()});
            ins.push_back(std::to_string(a.header[1]));
        }
    }
    ASSERT_EQ(ins, (std::vector<std::string>{"16", "18", "20"}));
    if (!TsharkAvailable()) { GTEST_SKIP() << "tshark is not installed"; }
    const auto readings = TsharkFieldsOfEach(packets, {"gsm_sim.apdu.sw", "etsi_cat.comp_tlv.cmd_type",
                                                       "etsi_cat.comp_tlv.text", "etsi_cat.comp_tlv.result"});
    ASSERT_EQ(readings.size(), 3u);
    EXPECT_EQ(readings[0].at("gsm_sim.apdu.sw"), "0x9111") << "the profile, answered with the pending command";
    EXPECT_EQ(readings[1].at("etsi_cat.comp_tlv.cmd_type"), "0x21");
    EXPECT_EQ(readings[1].at("etsi_cat.comp_tlv.text"), "Hi!");
    EXPECT_EQ(readings[2].at("etsi_cat.comp_tlv.cmd_type"), "0x21");
    EXPECT_EQ(readings[2].at("etsi_cat.comp_tlv.result"), "0x00");
    EXPECT_EQ(readings[2].at("gsm_sim.apdu.sw"), "0x9000");
}

TEST_F(SatStackTest, ACommandAfterTheAnswerIsFetchedForTheSameRequester)
{
    InsertCard({"D0 09 81 03 02 02 00 82 02 81 82"});   // MORE TIME after the DISPLAY TEXT
    Run([&] {
        StartAndAnswerTheFirstCommand();
        ASSERT_TRUE(WaitUntil([] { return Events(EV_CFW_SAT_CMDTYPE_IND).size() == 2; }));
    });
    const std::vector<COS_EVENT> rsp = Events(EV_CFW_SAT_RESPONSE_RSP);
    ASSERT_EQ(rsp.size(), 1u);
    EXPECT_EQ(rsp[0].nParam2, 0x91u);
    size_t shellHeard = 0;
    for (const CFW_EV& ev : sim_stack::Shell()) { shellHeard += ev.nEventId == EV_CFW_SAT_RESPONSE_RSP; }
    EXPECT_EQ(shellHeard, 1u);
    const std::vector<COS_EVENT> ind = Events(EV_CFW_SAT_CMDTYPE_IND);
    EXPECT_EQ(ind[1].nParam1, CFW_SAT_MORE_TIME);
    EXPECT_EQ(ind[1].nParam3 >> 16, 0x31u) << "indicated to the one who answered";
}

TEST_F(SatStackTest, ARefreshNamesTheStackFilesOfTheUsim)
{
    // After the DISPLAY TEXT: REFRESH, file change notification of EF IMSI and EF SPN of the USIM.
    InsertCard({"D0 18 81 03 02 01 01 82 02 81 82 92 0D 02 3F 00 7F FF 6F 07 3F 00 7F FF 6F 46"});
    std::vector<UINT8> files;
    UINT16 imsi = 0, spn = 0;
    Run([&] {
        StartAndAnswerTheFirstCommand();
        ASSERT_TRUE(WaitUntil([] { return Events(EV_CFW_SAT_CMDTYPE_IND).size() == 2; }));
        SIM_SAT_PARAM* sat = nullptr;
        ASSERT_EQ(CFW_CfgSimGetSatParam(&sat, CFW_SIM_0), ERR_SUCCESS);
        const auto* refresh = static_cast<const CFW_SAT_FILELIST_RSP*>(sat->pSatComData);
        files.assign(refresh->nFiles, refresh->nFiles + refresh->nNumFiles);
        imsi = CFW_GetStackSimFileID(0x6F07, 0x7FFF, CFW_SIM_0);
        spn = CFW_GetStackSimFileID(0x6F46, 0x7FFF, CFW_SIM_0);
        // The card gets its answer for the shell.
        EXPECT_EQ(SendRefreshSclMsg(0, CFW_SIM_0), 0u);
        ASSERT_TRUE(WaitUntil([&] { return Card().Description().proactive.empty(); }));
    });
    const std::vector<COS_EVENT> ind = Events(EV_CFW_SAT_CMDTYPE_IND);
    ASSERT_EQ(ind.size(), 2u);
    EXPECT_EQ(ind[1].nParam1, CFW_SAT_REFRESH);
    EXPECT_EQ(ind[1].nParam2, 1u);
    ASSERT_NE(imsi, CFW_SIM_FILE_UNKNOWN);
    EXPECT_EQ(files, (std::vector<UINT8>{static_cast<UINT8>(imsi), static_cast<UINT8>(spn)}));
}

}  // namespace
