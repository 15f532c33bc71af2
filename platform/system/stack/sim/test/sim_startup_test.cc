// A UICC's start-up driven through the SIM interface driver and the slot settings: answer to
// reset judged, the enhanced PPS, the rate switched, then the commands a USIM start sends; the
// card model's log of the exchange, written as GSMTAP, is read by tshark's SIM reader.
#include <cstring>
#include <vector>

#include "hal_fixture.h"
#include "pal_sim.h"
#include "sim/models/sim_if_model.h"
#include "sim_irq_recorder.h"
#include "sim_t0.h"
#include "tshark_peer.h"

namespace {

using sim_irq::RxBuffer;

void WaitReports(std::size_t count)
{
    while (sim_irq::Reports().size() < count) { hwp_sysIrq->cpuSleep = 1; }
}

// One exchange: the bytes sent, the count expected back; the bytes that came.
std::vector<UINT8> Exchange(const std::vector<UINT8>& tx, UINT16 rx)
{
    const std::size_t before = sim_irq::Reports().size();
    hal_SimTxByteRxByte(static_cast<UINT16>(tx.size()), tx.data(), rx, RxBuffer(), FALSE);
    WaitReports(before + 1);
    return std::vector<UINT8>(RxBuffer(), RxBuffer() + hal_SimGetNumRxBytes());
}

// A command as T=0 carries it: the header, then the data after the INS procedure byte; a
// command with output expects INS, P3 bytes and the status.
std::vector<UINT8> Command(std::vector<UINT8> apdu, bool output)
{
    const std::vector<UINT8> header(apdu.begin(), apdu.begin() + 5);
    if (output) { return Exchange(header, static_cast<UINT16>(apdu[4] + 3)); }
    if (apdu.size() == 5) { return Exchange(header, 2); }
    const std::vector<UINT8> procedure = Exchange(header, 1);
    if (procedure.size() != 1 || procedure[0] != apdu[1]) { return procedure; }
    return Exchange(std::vector<UINT8>(apdu.begin() + 5, apdu.end()), 2);
}

class SimStartUpTest : public HalTest {
protected:
    SimStartUpTest()
    {
        sim_irq::Reports().clear();
        chip.Model<sim::SimIfModel>().Insert(0, sim_irq::DefaultCard());
    }
};

TEST_F(SimStartUpTest, TheExchangeIsReadByTsharkWithItsCommandsFilesAndStatusWords)
{
    SimAtrResult_t atr = SIM_ATR_ERROR;
    std::vector<UINT8> ppsEcho, imsi;
    Run([&] {
        pal_SimInit();
        sim_irq::ReportAll();
        pal_EnableSimCard(0);
        pal_SimSetSimVoltage(2);
        hal_SimReset(RxBuffer(), 255);
        WaitReports(2);
        SimATRPara_t para{};
        atr = sim_AnalyzeATR(RxBuffer(), hal_SimGetNumRxBytes(), &para, pal_SetTS);
        u8 pps[4];
        sim_EnhancedPps(para.TA1, pps);
        ppsEcho = Exchange(std::vector<UINT8>(pps, pps + 4), 4);
        pal_SimSetEtuDuration(512, 8);
        hal_SimDelayAfterEpps();
        hal_SimRegReset();
        Command(sim::HexBytes("00A4080402 2F00"), false);
        Command(sim::HexBytes("00C0000019"), true);
        Command(sim::HexBytes("00B2010420"), true);
        Command(sim::HexBytes("00A4040410 A0000000871002FF33FF018906 0000FF"), false);
        Command(sim::HexBytes("0020000108 31323334FFFFFFFF"), false);
        Command(sim::HexBytes("00A4080C04 7FFF6F07"), false);
        imsi = Command(sim::HexBytes("00B0000009"), true);
    });
    EXPECT_EQ(atr, SIM_ATR_ENHANCED_PPS);
    EXPECT_EQ(ppsEcho, sim::HexBytes("FF10947B"));
    EXPECT_EQ(chip.Model<sim::SimIfModel>().Card(0)->Rate(), (std::pair<std::uint16_t, std::uint8_t>{512, 8}));
    EXPECT_EQ(imsi, sim::HexBytes("B0 080910101032547698 9000"));

    const auto& log = chip.Model<sim::SimIfModel>().Card(0)->Log();
    ASSERT_EQ(log.size(), 7u);
    if (!TsharkAvailable()) { GTEST_SKIP() << "tshark is not installed"; }
    std::vector<TsharkPacket> packets;
    for (const sim::SimCard::Apdu& a : log) { packets.push_back({Gsmtap::Sim, a.Wire()}); }
    const auto readings = TsharkFieldsOfEach(packets, {"gsm_sim.apdu.ins", "gsm_sim.file_id", "gsm_sim.apdu.sw"});
    ASSERT_EQ(readings.size(), log.size());
    struct Expected {
        const char* ins;
        const char* file;     // "" where the command names none
        const char* sw;
    } expected[] = {
        {"0xa4", "0x2f00", "0x6119"}, {"0xc0", "", "0x9000"}, {"0xb2", "", "0x9000"}, {"0xa4", "", "0x6137"},
        {"0x20", "", "0x9000"},       {"0xa4", "0x7fff,0x6f07", "0x9000"}, {"0xb0", "", "0x9000"},
    };
    for (std::size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        const TsharkReading& r = readings[i];
        EXPECT_EQ(r.count("gsm_sim.apdu.ins") ? r.at("gsm_sim.apdu.ins") : "", expected[i].ins);
        EXPECT_EQ(r.count("gsm_sim.file_id") ? r.at("gsm_sim.file_id") : "", expected[i].file);
        EXPECT_EQ(r.count("gsm_sim.apdu.sw") ? r.at("gsm_sim.apdu.sw") : "", expected[i].sw);
    }
}

}  // namespace
