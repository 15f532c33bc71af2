// RR reading its SIM files from the "Sim" task and a card model, from the SIM-open indication
// to the PLMN machine's "SIM loaded", on a SIM and on a USIM (whose file sizes come in file
// control parameters).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "rr_evt.h"
#include "rr_harness.h"
#include "rr_plmn.h"
#include "rr_sim_read.h"
#include "rr_task.h"
#include "sim_file_table.h"
#include "sim_task.h"
#include "sxr_queu.h"

namespace {

using namespace rr_test;

sim::SimCardDescription Card(std::initializer_list<std::pair<std::string, std::string>> edits)
{
    std::string json = sim::DefaultSimCardJson();
    for (const auto& [from, to] : edits) {
        const size_t at = json.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) { json.replace(at, from.size(), to); }
    }
    sim::SimCardDescription d;
    std::string error;
    EXPECT_TRUE(sim::ParseSimCardDescription(json, d, error)) << error;
    return d;
}

// The stack interface task's part: the card reset and PIN 1 given.
void OpenCard(bool usim)
{
    Post(SIM_MBX, SIM_RESET_REQ, 0, {RR_API_MBX, static_cast<u8>(usim)});
    ASSERT_EQ(WaitFor(SIM_RESET_CNF).At(0), SIM_RESET_FIRST_TRY);
    if (usim) {
        Bytes select = {RR_API_MBX, 0xA0, 0x00, 0x00, 0x00, 0x87, 0x10, 0x02, 0xFF, 0x33, 0xFF, 0x01, 0x89, 0x06, 0x00, 0x00, 0xFF, 16, 0};
        Post(SIM_MBX, SIM_SELECT_APPLICATION_REQ, 0, select);
        ASSERT_EQ(WaitFor(SIM_SELECT_APPLICATION_CNF).At(0), 0x90);
    }
    Post(SIM_MBX, SIM_VERIFY_CHV_REQ, 0, {RR_API_MBX, 1, '1', '2', '3', '4', 0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_EQ(WaitFor(SIM_VERIFY_CHV_CNF).At(0), 0x90);
}

// STK_SIM_OPEN_IND: SIM 0's stored list {00 F1 10: ARFCNs 10 and 20}, an empty one, the card kind.
Bytes SimOpenInd(bool usim)
{
    Bytes body(RR_STK_SIM_OPEN_LISTS + 1, 0);
    const u8 list0[] = {0x00, 0xF1, 0x10, 2, 10, 0, 20, 0};
    std::copy(std::begin(list0), std::end(list0), body.begin());
    body[RR_STK_SIM_OPEN_LISTS] = usim ? 1 : 0;
    return body;
}

// Runs the reading: the PLMN machine (a recording one) starts it at the SIM-open indication;
// true when "SIM loaded" came.
bool ReadSim(bool usim)
{
    OpenCard(usim);
    g_onRun = [] {
        if (pRRCtx->IEvtDsc->Id == STK_SIM_OPEN_IND) {
            rri_SaveSimOpenInd();
            rri_StartSimRead();
        }
    };
    Post(RR_TASK_MBX, STK_SIM_OPEN_IND, 0, SimOpenInd(usim));
    for (int waited = 0; waited < 5000; waited += 20) {
        if (std::any_of(g_ran.begin(), g_ran.end(), [](const Ran& r) { return r.event == "RR_PLMN_SIM_LOADED"; })) {
            Sleep(2000);   // the reads requested with the location's still come in
            return true;
        }
        Sleep(20);
    }
    return false;
}

Bytes Octets(const u8* p, size_t n) { return Bytes(p, p + n); }

TEST(RrSimRead, ASimsFilesFillRrsContext)
{
    RunRr([] {
        ASSERT_TRUE(ReadSim(false));
        const rr_Data_t& ctx = rr_Data[0];
        const rri_Data_t& rri = ctx.Rri;
        EXPECT_EQ(rri.SimType, 0);
        EXPECT_EQ(Octets(rri.HPlmn, 3), (Bytes{0x00, 0xF1, 0x10}));   // IMSI 001 01 0123456789
        EXPECT_EQ(rri.ImsiMod1000, 789);
        EXPECT_EQ(Octets(ctx.Rrd.SimAcc, 2), (Bytes{0x00, 0x01}));
        EXPECT_EQ(Octets(rri.LRPlmn, 3), (Bytes{0x00, 0xF1, 0x10}));
        EXPECT_EQ(Octets(ctx.Rrd.GsmCtx.FreshKc, 8), Bytes(8, 0xFF));
        EXPECT_EQ(rri.HPlmnDur, 0x0A);
        EXPECT_EQ(rri.MncLen, 2);
        EXPECT_EQ(rri.PlmnSimNb, 0);   // EF PLMNsel holds no valid PLMN
        ASSERT_NE(rri.MsStoreL, nullptr);
        EXPECT_EQ(Octets(rri.MsStoreL[0].Plmn, 3), (Bytes{0x00, 0xF1, 0x10}));
        EXPECT_EQ(rri.MsStoreL[0].Count, 2);
        EXPECT_EQ(rri.MsStoreL[0].ArfcnL[1], 20);
        // Nothing else reached the other layers.
        EXPECT_TRUE(Take(RR_MM_MBX).empty());
    }, {Card({})}, false);
}

TEST(RrSimRead, PreferredAndForbiddenPlmnsComeInTheirOrderAndALocationNotUpdatedIsIgnored)
{
    const std::string plmnWact = R"("6F60": {"data": "02 F8 10 80 00 FF FF FF 00 00 12 F4 30 80 00", "read": "pin1"},
        "6F61": {"data": "13 00 14 80 00", "read": "pin1"},
        "6F38": {"data": "FF 3F FF 0F 00 0F 00 00 00 00 F0")";
    RunRr([] {
        ASSERT_TRUE(ReadSim(false));
        pRRCtx = &rr_Data[0];
        const rri_Data_t& rri = rr_Data[0].Rri;
        EXPECT_EQ(rri.PlmnSimNb, 3);   // user P1, P3, then the operator's P4
        EXPECT_EQ(Octets(rri.PlmnSimL, 9), (Bytes{0x02, 0xF8, 0x10, 0x12, 0xF4, 0x30, 0x13, 0x00, 0x14}));
        Bytes file(12);
        rri_FPlmnQ2L(file.data());
        EXPECT_EQ(file, (Bytes{0x02, 0xF8, 0x10, 0x02, 0xF8, 0x20, 0x12, 0xF4, 0x30, 0xFF, 0xFF, 0xFF}));
        EXPECT_EQ(Octets(rri.LRPlmn, 3), (Bytes{0xFF, 0xFF, 0xFF}));

        // A PLMN forbidden since goes back to the card, the most recent last.
        const u8 p4[] = {0x13, 0x00, 0x14};
        rri_InsFPlmn(p4);
        rri_UpdFPlmnFile();
        Sleep(200);
        Post(SIM_MBX, SIM_READ_BINARY_REQ, 0, {RR_API_MBX, API_SIM_EF_FPLMN, 0, 0, 12, 0});
        const Got read = WaitFor(SIM_READ_BINARY_CNF);
        EXPECT_EQ(Bytes(read.body.begin() + 3, read.body.begin() + 15),
                  (Bytes{0x02, 0xF8, 0x10, 0x02, 0xF8, 0x20, 0x12, 0xF4, 0x30, 0x13, 0x00, 0x14}));
    }, {Card({{R"("6F38": {"data": "FF 3F FF 0F 00 0F 00 00")", plmnWact},
              {R"("6F7B": {"data": "", "size": 12, "read": "pin1"})",
               R"("6F7B": {"data": "02 F8 10 02 F8 20 FF FF FF 12 F4 30", "read": "pin1", "update": "pin1"})"},
              {R"("6F7E": {"data": "FF FF FF FF 00 F1 10 00 00 FF 01", "read": "pin1"})",
               R"("6F7E": {"data": "FF FF FF FF 00 F1 10 00 00 FF 02", "read": "pin1"})"}})},
        false);
}

TEST(RrSimRead, AnEmptyServiceTableDoesNotStopTheReading)
{
    // Nothing is read from it (a read of 0 octets asks the card for 256), and the access classes
    // and what follows them are read all the same.
    RunRr([] {
        ASSERT_TRUE(ReadSim(false));
        EXPECT_EQ(rr_Data[0].Rri.SstSize, 0);
        EXPECT_EQ(Octets(rr_Data[0].Rri.HPlmn, 3), (Bytes{0x00, 0xF1, 0x10}));
        EXPECT_EQ(Octets(rr_Data[0].Rrd.SimAcc, 2), (Bytes{0x00, 0x01}));
    }, {Card({{R"("6F38": {"data": "FF 3F FF 0F 00 0F 00 00")", R"("6F38": {"data": "")"}})}, false);
}

TEST(RrSimRead, AUsimsFileSizesComeFromItsControlParameters)
{
    RunRr([] {
        ASSERT_TRUE(ReadSim(true));
        const rr_Data_t& ctx = rr_Data[0];
        const rri_Data_t& rri = ctx.Rri;
        EXPECT_EQ(rri.SimType, 1);
        EXPECT_EQ(rri.AdminSize, 4);
        EXPECT_EQ(rri.MncLen, 3);   // read from the fourth octet of EF AD, whose size the FCP gave
        EXPECT_EQ(Octets(rri.HPlmn, 3), (Bytes{0x00, 0x01, 0x10}));
        EXPECT_EQ(rri.SstSize, 8);
        EXPECT_EQ(Octets(ctx.Rrd.SimAcc, 2), (Bytes{0x00, 0x01}));
        EXPECT_EQ(Octets(rri.LRPlmn, 3), (Bytes{0x00, 0xF1, 0x10}));
        EXPECT_EQ(rri.HPlmnDur, 0x0A);
        EXPECT_EQ(rri.EHPlmnSimNb, 0);   // the card has no EF EHPLMN
        EXPECT_EQ(rri.PlmnSimL, nullptr);
    }, {Card({{R"("6FAD": {"data": "00 00 00 02", "read": "always", "update": "adm", "sfi": 3})",
               R"("6FAD": {"data": "00 00 00 03", "read": "always", "update": "adm", "sfi": 3})"}})},
        false);
}

TEST(RrSimRead, LengthsOfTheControlParameters)
{
    struct Case {
        Bytes field;
        u8 length;
        u8 consumed;
    } cases[] = {
        {{0x05}, 5, 1},   {{0x7F}, 0x7F, 1}, {{0x81, 0x80}, 0x80, 2}, {{0x81, 0x7F}, 0, 2},
        {{0x82, 0x01, 0x00}, 0, 0}, {{0x81}, 0, 0}, {{}, 0, 0},
    };
    for (const Case& c : cases) {
        u8 consumed = 0xEE;
        EXPECT_EQ(rr_DecodeDataLength(c.field, consumed), c.length);
        EXPECT_EQ(consumed, c.consumed);
    }
}

}  // namespace
