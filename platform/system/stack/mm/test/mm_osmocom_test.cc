// MM registering on the network the network script runs on loopback (scripts/network/network.sh):
// the "MM" task, the "Sim" task over a card model, RR's connection machine, LAPDm and the layer-1
// stand-in as osmo-bts-trx's transceiver, the chip paced to the wall clock. The test hands RR
// its serving cell and MM the cell indication itself, so that MM is judged alone (the booted
// image's own camping is the network stage's); CC, SS, SMS and the stack interface task are
// recorders. The chip
// keeps pace with the wall clock only on a host that is not overloaded: the BTS drops what comes
// late.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <vector>

extern "C" {
#include <osmocom/gsm/gsm_utils.h>
}

#include "api_msg.h"
#include "cs_live.h"
#include "itf_il.h"
#include "itf_l1.h"
#include "itf_mm.h"
#include "itf_stack_cfg.h"
#include "l1_standin.h"
#include "lap.h"
#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_task.h"
#include "mm_tools.h"
#include "mmc_bench.h"
#include "mmc_proc.h"
#include "network_log.h"
#include "osmo_trx_air.h"
#include "rr_evt.h"
#include "rr_nas.h"
#include "rr_rrd.h"
#include "rr_rrd_fixture.h"
#include "rr_task.h"
#include "sim/models/sim_if_model.h"
#include "sim_task.h"
#include "sms.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

using mmc_bench::Bytes;
using l1_standin::OsmoTrxAir;
using cs_live::ImsiFile;
using cs_live::LaiOf;
using cs_live::NetworkPlmn;
using cs_live::AskMsc;
using cs_live::MscDelivered;
using cs_live::Vty;

constexpr u8 kBsic = 63;
constexpr u16 kArfcn = 871;
constexpr u32 kSeconds = 1000;   // in the waits' milliseconds
constexpr int kMscVty = 4254;
using Algorithm = sim::SimCardDescription::Algorithm;

// A card of the network's HLR (scripts/network/subscribers.txt), or of none.
struct Subscriber {
    const char* msin;     // the IMSI's digits after the network's MCC and MNC
    bool usim;
    Algorithm algorithm;
    const char* ki;       // hex; for Milenage the card's OPc stays the default card's
};

// 0000000001: no keys, registered while the network does not ask for authentication.
constexpr Subscriber kPlain{"0000000001", false, Algorithm::Comp128v1, "00000000000000000000000000000000"};
// 0000000004: a USIM with Milenage, the default card's K and OPc.
constexpr Subscriber kUsim{"0000000004", true, Algorithm::Milenage, "465B5CE8B199B49FAA5F0A2EE238A6BC"};
// 0000000005: a SIM with COMP128v1.
constexpr Subscriber kComp128{"0000000005", false, Algorithm::Comp128v1, "0123456789ABCDEFFEDCBA9876543210"};
// 0000000099: an IMSI the HLR does not know.
constexpr Subscriber kUnknown{"0000000099", false, Algorithm::Comp128v1, "00000000000000000000000000000000"};

// The subscriber's IMSI on the network's PLMN, as the MSC's VTY and log show it.
std::string ImsiOf(const Subscriber& s)
{
    const std::string plmn = NetworkPlmn();
    return plmn.substr(0, 3) + plmn.substr(4, 2) + s.msin;
}

const Bytes kNoTmsi{0xFF, 0xFF, 0xFF, 0xFF};

const Subscriber* g_subscriber;
OsmoTrxAir* g_air;

// What a scenario saw, checked once the chip is gone.
struct Outcome {
    bool answered = false;
    Bytes tmsi;                  // MM's copy of the SIM after the updating
    Bytes loci;                  // EF LOCI as the card holds it
    u8 simStatus = 0;
    int rejectCause = -1;        // of a LOCATION UPDATING REJECT on the SDCCH
    std::vector<u8> statuses;    // the updating statuses CC heard
    bool networkInfo = false;    // MM_NWKINFO_IND reached the stack interface task
    std::string mscSubscriber;   // osmo-msc's VTY on the subscriber, while it is registered
    bool serviceAccepted = false;  // CM SERVICE ACCEPT on the SDCCH
    bool estabCnf = false;       // MM_ESTAB_CNF reached SMS
    bool stopConfirmed = false;
    bool testSim = false;        // MM's reading of the card: a test SIM
};
Outcome g_outcome;

// The card in the slot: the default test card with the subscriber's IMSI, algorithm and key.
sim::SimCardDescription CardOf(const Subscriber& s)
{
    sim::SimCardDescription d = mmc_bench::Card();
    d.algorithm = s.algorithm;
    const Bytes ki = sim::HexBytes(s.ki);
    std::copy(ki.begin(), ki.end(), d.ki.begin());
    for (sim::SimFile& f : d.files) {
        if (f.fid == 0x6F07) { f.data = ImsiFile(ImsiOf(s)); }
    }
    return d;
}

// MSC settings for a test, put back as the network script configures them.
class MscSettings {
public:
    explicit MscSettings(std::vector<std::string> settings) { Apply(std::move(settings)); }
    ~MscSettings() { Apply({"authentication optional"}); }

private:
    static void Apply(std::vector<std::string> settings)
    {
        settings.insert(settings.begin(), {"configure terminal", "network"});
        settings.push_back("end");
        const std::string out = Vty(kMscVty, settings).get();
        EXPECT_EQ(out.find("%"), std::string::npos) << out;
        EXPECT_EQ(out.find("failed"), std::string::npos) << out;
    }
};

// Until the cell's BCCH decodes, read off the link directly.
bool WaitForBcch(u32 ms)
{
    return task_bench::WaitUntil([] { return cs_live::BcchDecodes(*g_air); }, ms, 50);
}

// The first MM message of `type` the SDCCH brought in an I frame on SAPI 0: its octets from the
// protocol discriminator on.
std::optional<Bytes> DownlinkMm(u8 type)
{
    for (const l1_standin::Delivered& d : l1_standin::Downlink()) {
        const auto& b = d.block;
        if (d.slot.channel == l1_standin::Channel::Sdcch && (b[0] & 0xFC) == 0 && (b[1] & 1) == 0 && (b[3] & 0x0F) == 0x05 &&
            (b[4] & 0x3F) == type) {
            return Bytes(b.begin() + 3, b.begin() + 3 + std::min<size_t>(b[2] >> 2, 20));
        }
    }
    return std::nullopt;
}

// The causes of the RR STATUS messages we sent on the SDCCH (I frames on SAPI 0).
std::vector<u8> UplinkRrStatusCauses()
{
    std::vector<u8> causes;
    for (const l1_standin::Sent& s : l1_standin::Uplink()) {
        const auto& b = s.block;
        if (s.slot.channel == l1_standin::Channel::Sdcch && (b[0] & 0xFC) == 0 && (b[1] & 1) == 0 && b[3] == 0x06 &&
            b[4] == 0x12) {
            causes.push_back(b[5]);
        }
    }
    return causes;
}

u8 MmState() { return mmc_Fsm[mmc_bench::kSim].CurState & FSM_STATE_MASK; }
const mm_sim_t& MmSim() { return mmCtx[mmc_bench::kSim].mmsimIf; }
bool Idle() { return MmState() == MMC_IDLE && rr_test::State() == RRD_VOID; }

// The card opened, the stack started, the serving cell handed to RR and MM: an IMSI attach
// (the SIM updated in this LA, no TMSI) until the network accepts or rejects it and RR
// releases the connection.
void Attach()
{
    const Subscriber& s = *g_subscriber;
    const Bytes lai = LaiOf(ImsiOf(s));
    ASSERT_TRUE(WaitForBcch(60 * kSeconds)) << "no BCCH within 60 s";
    // The stack's configuration as the framework leaves it at start (the power classes among it).
    sap_StackCfg[mmc_bench::kSim] = sap_StackCfgDefal;
    mmc_bench::OpenSim(ImsiFile(ImsiOf(s)), s.usim, lai, true, kNoTmsi);
    g_outcome.testSim = mm_CheckTestSim(mmc_bench::kSim);
    mmc_bench::StartStack();
    // RR's cell as the idle machines would leave it: osmo-bsc's combined CCCH, NECI 1.
    rr_test::CellSetup cell{.txIntegerCode = 4, .maxRetransCode = 1, .ccchConf = 1, .neci = 1, .arfcn = kArfcn};
    std::copy(lai.begin(), lai.end(), cell.lai);
    rr_test::Serve(0, cell);
    // The classmark RR gives for the DCS cell: MM carries it in its requests.
    mmc_bench::Cell(lai, RR_SERV_NORMAL, 1, 5, kArfcn, rr_test::Classmark2(0));

    g_outcome.answered = task_bench::WaitUntil([] {
        return (MmSim().Tmsi[0] != 0xFF || (MmSim().SimStatus & MM_SIM_VALID_CS) == 0) && Idle();
    }, 60 * kSeconds, 50);
    g_outcome.simStatus = MmSim().SimStatus;
    g_outcome.tmsi.assign(MmSim().Tmsi, MmSim().Tmsi + 4);
    if (const auto reject = DownlinkMm(0x04); reject && reject->size() >= 3) { g_outcome.rejectCause = (*reject)[2]; }
    for (const task_bench::Got& g : task_bench::Take(task_bench::Message(RR_LOCUP_STA))) {
        if (g.mbx == MM_CC_MBX) { g_outcome.statuses.push_back(g.At(1)); }
    }
    task_bench::Sleep(1000);   // the card's update, not waited for
    g_outcome.loci = mmc_bench::CardLoci(s.usim);
    g_outcome.networkInfo = !task_bench::Take(task_bench::Message(MM_NWKINFO_IND)).empty();
}

// The stack stops, detaching the IMSI.
void StopStack()
{
    mmc_bench::PostMm(mmc_bench::kStkStopReq, {0});
    g_outcome.stopConfirmed = task_bench::WaitFor(task_bench::Message(mmc_bench::kStkStopCnf), 20 * kSeconds, 50).has_value();
    task_bench::Sleep(500);
    l1_standin::Stop();
    rr_test::DropServingCells();
}

// The attach; once registered, SMS asks for a connection; then the stop.
void Register()
{
    const Subscriber& s = *g_subscriber;
    Attach();
    if (g_outcome.tmsi != kNoTmsi) {
        // SMS asks for a connection: CM SERVICE REQUEST, the network's accept, MM_ESTAB_CNF; SMS
        // then lets it go and the network releases the channel. A BTS that restarted meanwhile
        // (it does when the chip falls behind the wall clock) loses the first try: SMS tries again.
        for (int attempt = 0; attempt < 2 && !g_outcome.estabCnf; ++attempt) {
            task_bench::Post(MM_MBX, MM_ESTAB_REQ, mmc_bench::kSim, {MM_PD_SMS, MM_CALL_SMS});
            const auto answer = task_bench::WaitFor([](const task_bench::Got& g) {
                return g.mbx == MM_SMS_MBX && (g.id == MM_ESTAB_CNF || g.id == MM_ESTAB_ERR);
            }, 30 * kSeconds, 50);
            g_outcome.estabCnf = answer && answer->id == MM_ESTAB_CNF;
            if (g_outcome.estabCnf) { task_bench::Post(MM_MBX, MM_RELEASE_REQ, mmc_bench::kSim, {MM_PD_SMS}); }
            EXPECT_TRUE(task_bench::WaitUntil(Idle, 30 * kSeconds, 50)) << "the network releases the connection";
        }
        g_outcome.serviceAccepted = DownlinkMm(0x21).has_value();

        g_outcome.mscSubscriber = AskMsc({"show subscriber imsi " + ImsiOf(s)});
    }
    StopStack();
}

// The stack with `Sms` at the "SMS" task's place: a recorder, or the real task.
template <const sxs_TaskParse_t& Sms>
constexpr sxs_TaskCfg_t kStackWith[] = {
    sxs_StackTask(SXS_TASK_SIM, sim_TaskParse),
    sxs_StackTask(SXS_TASK_L1, l1_standin::kTaskParse),
    sxs_StackTask(SXS_TASK_LAPDM, lap_TaskParse),
    sxs_StackTask(SXS_TASK_RR, rr_TaskParse),
    sxs_StackTask(SXS_TASK_MM, mm_TaskParse),
    sxs_StackTask(SXS_TASK_CC, task_bench::kRecorder<MM_CC_MBX>),
    sxs_StackTask(SXS_TASK_SS, task_bench::kRecorder<MM_SS_MBX>),
    sxs_StackTask(SXS_TASK_SMS, Sms),
    sxs_StackTask(SXS_TASK_API, task_bench::kRecorder<MM_API_MBX>),
    sxs_StackTask(SXS_TASK_RLU, task_bench::kRecorder<MM_RLU_MBX>),
    sxs_StackTask(SXS_TASK_LLC, task_bench::kRecorder<MM_LLC_MBX>),
    sxs_StackTask(SXS_TASK_SM, task_bench::kRecorder<MM_SM_MBX>),
    sxs_StackTask(SXS_TASK_SNDCP, task_bench::kRecorder<MM_SND_MBX>),
};
constexpr const auto& kStack = kStackWith<task_bench::kRecorder<MM_SMS_MBX>>;

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) { ++n; }
    return n;
}

// Registers `s` on a new chip whose stand-in is the transceiver; true when osmo-msc logged
// the IMSI detach of the stop.
bool RunOnTheLiveCell(const Subscriber& s, std::span<const sxs_TaskCfg_t> stack = kStack, void (*scenario)() = Register)
{
    std::string error;
    auto air = OsmoTrxAir::Open("127.0.0.1:5700", kBsic, error);
    EXPECT_NE(air, nullptr) << error;
    if (air == nullptr) { return false; }
    g_air = air.get();
    g_subscriber = &s;
    g_outcome = {};
    const std::string detach = "IMSI DETACH for IMSI-" + ImsiOf(s);
    const size_t detaches = Count(NetworkLog("msc"), detach);
    const std::string undecodedPower = "Unable to decode RF power capability";
    const size_t undecoded = Count(NetworkLog("bsc"), undecodedPower);
    l1_standin::Install(*air, {.arfcn = kArfcn, .camped = true, .bcch = false});
    {
        sim::Board board;
        sim::Chip chip{board};
        chip.Model<sim::SimIfModel>().Insert(0, CardOf(s));
        mmc_bench::UseChip(&chip);
        air->Attach(chip.Events());
        const sim::RunResult r = task_bench::Run(chip, {.stack = stack, .scenario = scenario, .limit = sim::Seconds(240)});
        air->Link().Detach();
        mmc_bench::UseChip(nullptr);
        EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;
    }
    g_air = nullptr;
    std::printf("stand-in: %u uplink bursts, %u refused, %u frames run late\n%s", air->UplinkBursts(), air->RefusedBursts(),
                l1_standin::MissedFrames(), sim::FormatTrxLinkStats(air->Link().Stats()).c_str());
    EXPECT_EQ(g_outcome.testSim, NetworkPlmn() == "001-01") << "a test SIM on the test PLMN only";
    EXPECT_TRUE(g_outcome.answered) << "no answer to the updating, SIM status 0x" << std::hex << int(g_outcome.simStatus);
    EXPECT_EQ(Count(NetworkLog("bsc"), undecodedPower), undecoded) << "the classmark's power capability fits the DCS cell";
    EXPECT_EQ(UplinkRrStatusCauses(), std::vector<u8>{}) << "the SACCH's system information draws no RR STATUS";
    return Count(NetworkLog("msc"), detach) > detaches;
}

// A TMSI as osmo-msc's VTY shows it.
std::string TmsiText(const Bytes& t)
{
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", t[0], t[1], t[2], t[3]);
    return text;
}

// An accepted IMSI attach: a TMSI in MM's copy and, with the LAI and status 0, on the card; the
// MSC's VLR holds the subscriber with LAC 1 and that TMSI; CM SERVICE REQUEST for SMS accepted;
// the stop detaches the IMSI.
void ExpectRegistered(const Subscriber& s, bool detached)
{
    ASSERT_NE(g_outcome.tmsi, kNoTmsi) << "SIM status 0x" << std::hex << int(g_outcome.simStatus);
    // MM itself tries again after T3211 when a restarting BTS lost the first updating.
    ASSERT_FALSE(g_outcome.statuses.empty());
    EXPECT_EQ(g_outcome.statuses.back(), MMC_STA_UPDATED);
    ASSERT_EQ(g_outcome.loci.size(), 11u);
    EXPECT_EQ(Bytes(g_outcome.loci.begin(), g_outcome.loci.begin() + 4), g_outcome.tmsi);
    EXPECT_EQ(Bytes(g_outcome.loci.begin() + 4, g_outcome.loci.begin() + 9), LaiOf(ImsiOf(s)));
    EXPECT_EQ(g_outcome.loci[10], 0) << "updated";
    EXPECT_TRUE(g_outcome.networkInfo) << "MM INFORMATION reaches the stack interface task";
    EXPECT_NE(g_outcome.mscSubscriber.find("IMSI: " + ImsiOf(s)), std::string::npos) << g_outcome.mscSubscriber;
    EXPECT_NE(g_outcome.mscSubscriber.find("LAC / cell ID: 1 / 6969"), std::string::npos) << g_outcome.mscSubscriber;
    EXPECT_NE(g_outcome.mscSubscriber.find("TMSI: " + TmsiText(g_outcome.tmsi)), std::string::npos) << g_outcome.mscSubscriber;
    EXPECT_TRUE(g_outcome.serviceAccepted) << "CM SERVICE ACCEPT";
    EXPECT_TRUE(g_outcome.estabCnf) << "MM_ESTAB_CNF to SMS";
    EXPECT_TRUE(g_outcome.stopConfirmed);
    EXPECT_TRUE(detached) << "osmo-msc saw the IMSI detach";
}

TEST(MmOsmocom, ImsiAttachGetsATmsiKeptOnTheCardThenSmsServiceAndDetach)
{
    const bool detached = RunOnTheLiveCell(kPlain);
    ExpectRegistered(kPlain, detached);
}

TEST(MmOsmocom, AuthenticatedSimAndUsimAreAccepted)
{
    if (NetworkPlmn() != "001-01") { GTEST_SKIP() << "the keyed subscribers are the test PLMN's"; }
    const MscSettings settings({"authentication required"});
    for (const Subscriber* s : {&kComp128, &kUsim}) {
        SCOPED_TRACE(ImsiOf(*s));
        const bool detached = RunOnTheLiveCell(*s);
        ExpectRegistered(*s, detached);
    }
}

TEST(MmOsmocom, UnknownImsiIsRejectedWithCause2AndTheSimCountsInvalid)
{
    RunOnTheLiveCell(kUnknown);
    EXPECT_EQ(g_outcome.rejectCause, 2);
    EXPECT_EQ(g_outcome.statuses, (std::vector<u8>{MMC_STA_SIM_INVALID}));
    EXPECT_EQ(g_outcome.simStatus & MM_SIM_VALID_CS, 0);
    EXPECT_EQ(g_outcome.tmsi, kNoTmsi);
    EXPECT_TRUE(g_outcome.stopConfirmed);
}

// ---- Short messages through the real "SMS" task ----

constexpr const auto& kSmsStack = kStackWith<sms_TaskParse>;

constexpr u8 kSmsCsOffset = 24;   // the room the stack interface task leaves on the CS path
const char* const kMoText = "hx41 to itself";

// What the short-message scenarios saw.
struct SmsOutcome {
    bool submitted = false;           // SMSPP_ACK_IND: the SMSC's RP-ACK
    bool submittedToSecond = false;   // the same for the message to the second subscriber
    bool paged = false;               // the network paged the card's TMSI
    std::vector<std::string> texts;   // of the SMSPP_RECEIVE_IND that reached the framework
    bool acknowledged = false;        // the MSC counted the delivery: our RP-ACK reached it
    std::string mscLog;
};
SmsOutcome g_sms;

// An IL block for the SMS task: the parameter record, then `data` after `offset` octets.
Bytes SmsIlBody(const Bytes& hdr, const Bytes& data, u8 offset)
{
    IlBody_t il{};
    std::copy_n(hdr.begin(), std::min<size_t>(hdr.size(), IL_HDR_SIZE), il.Hdr.Raw);
    il.DataOffset = offset;
    il.DataLen = static_cast<u16>(offset + data.size());
    Bytes body(offsetof(IlBody_t, Data) + offset + data.size());
    std::memcpy(body.data(), &il, offsetof(IlBody_t, Data));
    std::copy(data.begin(), data.end(), body.begin() + offsetof(IlBody_t, Data) + offset);
    return body;
}

// The payload of an IL block that reached a recorder; empty when its lengths do not fit.
Bytes IlPayload(const task_bench::Got& g)
{
    IlBody_t il{};
    if (g.body.size() < offsetof(IlBody_t, Data)) { return {}; }
    std::memcpy(&il, g.body.data(), offsetof(IlBody_t, Data));
    if (il.DataOffset > il.DataLen || offsetof(IlBody_t, Data) + il.DataLen > g.body.size()) { return {}; }
    return Bytes(g.body.begin() + offsetof(IlBody_t, Data) + il.DataOffset, g.body.begin() + offsetof(IlBody_t, Data) + il.DataLen);
}

// The text of an SMS-DELIVER in the default alphabet; "?" for anything else.
std::string DeliverText(const Bytes& tpdu)
{
    if (tpdu.size() < 2 || (tpdu[0] & 0x03) != 0) { return "?"; }
    const size_t at = 3 + (tpdu[1] + 1) / 2;   // past the first octet and the originator's address
    if (at + 10 > tpdu.size() || tpdu[at + 1] != 0) { return "?"; }
    const u8 septets = tpdu[at + 9];             // past PID, DCS and the time stamp
    if (at + 10 + (septets * 7 + 7) / 8 > tpdu.size()) { return "?"; }
    char text[161] = {};
    (void)gsm_7bit_decode_n(text, sizeof text, tpdu.data() + at + 10, septets);
    return text;
}

// SMS-SUBMIT of `text` in the default alphabet to the national number `digits` (4 digits).
Bytes SmsSubmit(const std::string& digits, const std::string& text)
{
    Bytes tpdu{0x01, 0x00, static_cast<u8>(digits.size()), 0x81};
    for (size_t i = 0; i < digits.size(); i += 2) {
        const u8 hi = i + 1 < digits.size() ? static_cast<u8>(digits[i + 1] - '0') : 0xF;
        tpdu.push_back(static_cast<u8>(hi << 4 | (digits[i] - '0')));
    }
    tpdu.insert(tpdu.end(), {0x00, 0x00, static_cast<u8>(text.size())});
    u8 packed[160];
    int octets = 0;
    (void)gsm_7bit_encode_n(packed, sizeof packed, text.c_str(), &octets);
    tpdu.insert(tpdu.end(), packed, packed + octets);
    return tpdu;
}

// A delivery that reaches the stack interface task is recorded and acknowledged as the
// framework does it (SMSPP_ACK_REQ on the CS path).
void AcknowledgeDeliveries()
{
    for (const task_bench::Got& g : task_bench::Take(task_bench::Message(SMSPP_RECEIVE_IND, mmc_bench::kSim))) {
        g_sms.texts.push_back(DeliverText(IlPayload(g)));
        task_bench::Post(SMS_MBX, SMSPP_ACK_REQ, mmc_bench::kSim, SmsIlBody({0}, {}, kSmsCsOffset));
    }
}

// The centre's delivery: on the connection still open or after the network's paging, which MM
// answers; the SMS task reports the message and acknowledges it on the framework's word. True
// once the connection is released and osmo-msc counts one more message delivered than `before`.
bool ReceiveTheDelivery(long before)
{
    task_bench::WaitUntil([] {
        cs_live::ForwardPaging();
        AcknowledgeDeliveries();
        return !g_sms.texts.empty() && Idle();
    }, 60 * kSeconds, 50);
    g_sms.paged = cs_live::PagingForwarded();
    g_sms.acknowledged = before >= 0 && task_bench::WaitUntil([before] { return MscDelivered() > before; }, 10 * kSeconds, 500);
    return g_sms.acknowledged;
}

// A short-message scenario on a new chip with the plain subscriber's card and the real SMS task;
// true when the network registered the card.
bool RegisteredForShortMessages(void (*scenario)())
{
    g_sms = {};
    RunOnTheLiveCell(kPlain, kSmsStack, scenario);
    return g_outcome.tmsi != kNoTmsi;
}

// The relay layer's answer to what the framework sent: true for the network's RP-ACK
// (SMSPP_ACK_IND), false for an error or none within a minute.
bool AnsweredWithRpAck()
{
    const auto answer = task_bench::WaitFor([](const task_bench::Got& g) {
        return g.id == SMSPP_ACK_IND || g.id == SMSPP_ERROR_IND;
    }, 60 * kSeconds, 50);
    return answer && answer->id == SMSPP_ACK_IND;
}

// The attach of a short-message scenario, with what an earlier run left at the MSC forgotten;
// false (the stack stopped) when the network did not register the card.
bool AttachForShortMessages()
{
    Attach();
    if (g_outcome.tmsi == kNoTmsi) {
        StopStack();
        return false;
    }
    cs_live::ForgetPendingMessages(ImsiOf(*g_subscriber));
    return true;
}

// A short message submitted to the national number `digits` through the SMS task, as the
// framework sends it; true when the centre's RP-ACK came back.
bool Submit(const std::string& digits, const std::string& text)
{
    const Bytes centre{0x91, 0x21, 0x43, 0xF5};   // +12345: osmo-msc's centre takes any address
    smspp_SendReq_t req{};
    req.AddressLen = static_cast<u8>(centre.size());
    std::copy(centre.begin(), centre.end(), req.Address);
    const u8* r = reinterpret_cast<const u8*>(&req);
    task_bench::Post(SMS_MBX, SMSPP_SEND_REQ, mmc_bench::kSim,
                     SmsIlBody(Bytes(r, r + sizeof req), SmsSubmit(digits, text), kSmsCsOffset));
    return AnsweredWithRpAck();
}

const char* const kToSecondText = "hx41 to 1002";

// After the attach: short messages to a second subscriber (1002, not attached) and to the
// subscriber's own number, each accepted by osmo-msc's SMS centre (its RP-ACK reaches the
// framework as SMSPP_ACK_IND); the centre then delivers the second one back, on the same
// connection, and the message reaches the framework.
void ShortMessagesToASecondSubscriberAndToItself()
{
    if (!AttachForShortMessages()) { return; }
    const size_t from = NetworkLog("msc").size();
    const long delivered = MscDelivered();
    g_sms.submittedToSecond = Submit("1002", kToSecondText);
    g_sms.submitted = Submit("1001", kMoText);
    ReceiveTheDelivery(delivered);
    g_sms.mscLog = NetworkLog("msc").substr(from);
    StopStack();
}

TEST(MmOsmocom, ShortMessagesToASecondSubscriberAndToItselfAreAcceptedAndTheOwnDeliveredBack)
{
    ASSERT_TRUE(RegisteredForShortMessages(ShortMessagesToASecondSubscriberAndToItself));
    EXPECT_TRUE(g_sms.submittedToSecond) << g_sms.mscLog;
    EXPECT_NE(g_sms.mscLog.find(std::string("DA: 1002, UserDataLength: 0x0c, UserData: \"") + kToSecondText + "\""),
              std::string::npos)
        << g_sms.mscLog;
    EXPECT_TRUE(g_sms.submitted) << g_sms.mscLog;
    EXPECT_NE(g_sms.mscLog.find("MO SMS -- MTI: 0x01"), std::string::npos) << g_sms.mscLog;
    EXPECT_NE(g_sms.mscLog.find(std::string("DA: 1001, UserDataLength: 0x0e, UserData: \"") + kMoText + "\""),
              std::string::npos)
        << g_sms.mscLog;
    EXPECT_EQ(g_sms.texts, std::vector<std::string>{kMoText}) << g_sms.mscLog;
    EXPECT_TRUE(g_sms.acknowledged) << g_sms.mscLog;
    EXPECT_TRUE(g_outcome.stopConfirmed);
}

// After the attach: the framework says the memory is available again (RP-SMMA on the CS path);
// the MSC's RP-ACK reaches it as SMSPP_ACK_IND.
void MemoryAvailable()
{
    if (!AttachForShortMessages()) { return; }
    const size_t from = NetworkLog("msc").size();
    task_bench::Post(SMS_MBX, SMSPP_SEND_MMA_REQ, mmc_bench::kSim, {0});
    g_sms.submitted = AnsweredWithRpAck();
    EXPECT_TRUE(task_bench::WaitUntil(Idle, 30 * kSeconds, 50)) << "the network releases the connection";
    g_sms.mscLog = NetworkLog("msc").substr(from);
    StopStack();
}

TEST(MmOsmocom, MemoryAvailableNotificationIsAccepted)
{
    ASSERT_TRUE(RegisteredForShortMessages(MemoryAvailable));
    EXPECT_TRUE(g_sms.submitted) << "SMSPP_ACK_IND: the network's RP-ACK\n" << g_sms.mscLog;
    EXPECT_TRUE(g_outcome.stopConfirmed);
}

const char* const kVtyText = "hx41 from the MSC";

// After the attach, the connection released: osmo-msc's VTY sends the subscriber a short message
// from its own number; the network pages to deliver it.
void ShortMessageFromTheVty()
{
    if (!AttachForShortMessages()) { return; }
    const size_t from = NetworkLog("msc").size();
    const long delivered = MscDelivered();
    const std::string imsi = ImsiOf(*g_subscriber);
    const std::string sent = AskMsc({"subscriber imsi " + imsi + " sms sender imsi " + imsi + " send " + kVtyText});
    ReceiveTheDelivery(delivered);
    g_sms.mscLog = sent + NetworkLog("msc").substr(from);
    StopStack();
}

TEST(MmOsmocom, ShortMessageFromTheMscsVtyReachesTheFrameworkAndIsAcknowledged)
{
    ASSERT_TRUE(RegisteredForShortMessages(ShortMessageFromTheVty));
    EXPECT_TRUE(g_sms.paged) << g_sms.mscLog;
    EXPECT_EQ(g_sms.texts, std::vector<std::string>{kVtyText}) << g_sms.mscLog;
    EXPECT_TRUE(g_sms.acknowledged) << g_sms.mscLog;
    EXPECT_TRUE(g_outcome.stopConfirmed);
}

}  // namespace
