// A packet access on the live cell of the network on loopback (scripts/network/network.sh): the
// "RR" task camped through the layer-1 stand-in's Osmocom back end asks for an uplink TBF for
// RLU (a recording double, as are MM, CC and the stack interface). The cell has no PCCCH, so the
// access is a CHANNEL REQUEST on the RACH; with the one-phase access method its RA lies in
// 0x78-0x7F, which osmo-bts hands to osmo-pcu. osmo-pcu's packet IMMEDIATE ASSIGNMENT on the
// AGCH must match one of RR's requests and become the uplink TBF RR configures at layer 1, which
// the stand-in confirms at its starting time, and RLU is handed. The test, as RLU, then sends one
// RLC data block with the TLLI and an LLC frame: it goes up when osmo-pcu's USF names the TBF,
// osmo-pcu hands its LLC frame to osmo-sgsn, and its final acknowledgement with the TLLI resolves
// the contention. A second run puts the real RLU, RLD and LLC above RR, the test as GMM: its
// ATTACH REQUEST goes up through LLC and RLU, the SGSN's IDENTITY REQUESTs come down through RLD
// and are answered, and its ATTACH ACCEPT is completed with the local TLLI of the new P-TMSI.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "il_window.h"
#include "itf_l1.h"
#include "itf_llc.h"
#include "itf_mac.h"
#include "itf_stack_cfg.h"
#include "l1_standin.h"
#include "lap.h"
#include "llc.h"
#include "network_vty.h"
#include "rld.h"
#include "rlu.h"
#include "osmo_trx_air.h"
#include "osmo_trx_downlink.h"
#include "rr_cell_fsm.h"
#include "rr_evt.h"
#include "rr_harness.h"
#include "rr_live_cell.h"
#include "rr_nas.h"
#include "rr_rrd.h"
#include "rr_rrd_fixture.h"
#include "rr_rrp.h"
#include "rr_task.h"
#include "sap_cust.h"
#include "sim/chip.h"
#include "sxr_queu.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

using rr_test::Got;
using task_bench::Bytes;

constexpr u8 kBands = L1_BAND_PGSM900 | L1_BAND_EGSM900 | L1_BAND_DCS1800;
constexpr u32 kSeconds = 1000;
constexpr u8 kOnePhase = 1;   // GprsAccessMeth: one-phase access on the RACH
constexpr u32 kTlli = 0x7A5B3C2D;   // a random TLLI, as for an attach

// The LLC frame check sequence: CRC-24 (x^24+x^23+x^21+x^20+x^19+x^17+x^16+x^15+x^13+x^8+x^7+x^5+
// x^4+x^2+1) over the frame, least significant bit first, complemented, low octet first.
void AppendFcs(std::vector<u8>& frame)
{
    u32 crc = 0xFFFFFF;
    for (u8 octet : frame) {
        crc ^= octet;
        for (int i = 0; i < 8; ++i) { crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xAD85DD : crc >> 1; }
    }
    crc = ~crc & 0xFFFFFF;
    for (int i = 0; i < 3; ++i) { frame.push_back(static_cast<u8>(crc >> (8 * i))); }
}

// Whether a line of the element's log in the network's run directory contains every one of `parts`.
bool LogHas(const std::string& element, std::initializer_list<std::string> parts)
{
    const char* run = std::getenv("HX_NET_RUN");
    std::ifstream log(std::string(run != nullptr ? run : "/tmp/hx-net") + "/logs/" + element + ".log");
    for (std::string line; std::getline(log, line);) {
        if (std::all_of(parts.begin(), parts.end(), [&](const std::string& p) { return line.find(p) != std::string::npos; })) { return true; }
    }
    return false;
}
bool PcuLogHas(std::initializer_list<std::string> parts) { return LogHas("pcu", parts); }

// RLU's last (CV 0) uplink block, BSN 0, in CS-1: one length indicator, the TLLI, an LLC NULL
// frame on SAPI 1, as MAC_ULDATA_REQ carries it (two octets of room for the MAC header).
Bytes UplinkDataBlock()
{
    std::vector<u8> llc = {0x01, 0xE0};   // address: SAPI 1 (GMM); control: U frame NULL
    AppendFcs(llc);
    std::vector<u8> rlc(23, 0x2B);
    rlc[2] = 0x00;                                        // BSN 0, E 0: length indicators follow
    rlc[3] = static_cast<u8>(llc.size() << 2 | 0x01);    // LI, M 0, E 1
    for (int i = 0; i < 4; ++i) { rlc[4 + i] = static_cast<u8>(kTlli >> (24 - 8 * i)); }
    std::copy(llc.begin(), llc.end(), rlc.begin() + 8);
    mac_UlDataReq_t req{};
    req.CS = 0;
    req.CV = 0;
    req.Indicators = 0x01;   // TLLI present
    Bytes header(sizeof req);
    std::memcpy(header.data(), &req, sizeof req);
    std::vector<u8> payload(rlc.begin() + 2, rlc.end());
    return il_BodyBytes(header, payload, 2);
}

bool CellOnAir() { return rr_test::LiveCellOnAir(); }

// The channel requests layer 1 was asked to send, and the packet IMMEDIATE ASSIGNMENTs the
// network sent on the CCCH (page mode octet, then message type 0x3F with the TBF bit set).
struct Seen {
    std::vector<u16> rachInfo;
    size_t tbfConfigs = 0;
    l1_TBFCfgReq_t lastConfig{};
};
Seen LayerOneSaw()
{
    Seen s;
    for (const auto& req : l1_standin::Requests()) {
        if (req.id == L1_RACHON_REQ && req.body.size() >= 2) { s.rachInfo.push_back(static_cast<u16>(req.body[0] | req.body[1] << 8)); }
        if (req.id == L1_TBF_CFG_REQ) {
            ++s.tbfConfigs;
            std::memcpy(&s.lastConfig, req.body.data(), std::min(sizeof s.lastConfig, req.body.size()));
        }
    }
    return s;
}

// The stack started with one-phase access, camped on the live cell with its GPRS parameters.
// With `gprsWanted` the test, as GMM, asks RR for the GPRS service (RR then takes the downlink
// TBFs the network assigns on the CCCH).
void CampWithGprs(bool gprsWanted = false)
{
    task_bench::Sleep(1);
    sap_StackCfg[0] = sap_StackCfgDefal;
    sap_StackDynCfg[0].GprsAccessMeth = kOnePhase;
    rr_test::InsertLiveSim();
    ASSERT_TRUE(task_bench::WaitUntil(CellOnAir, 60 * kSeconds, 100)) << "the cell did not come on the air within 60 s";
    task_bench::Post(RR_TASK_MBX, STK_START_REQ, 0, {kBands, 0xFF, 0xFF, 0xFF, 0});
    if (gprsWanted) { task_bench::Post(RR_TASK_MBX, RR_GPRS_REQ, 0, {1}); }
    const auto cellInd = task_bench::WaitFor([](const Got& g) {
        return g.id == RR_CELL_IND && (g.At(offsetof(rr_CellInd_t, Arfcn)) | g.At(offsetof(rr_CellInd_t, Arfcn) + 1) << 8) == rr_test::kLiveArfcn;
    }, 90 * kSeconds, 20);
    ASSERT_TRUE(cellInd.has_value()) << "RR did not camp on the carrier";
    task_bench::Post(RR_TASK_MBX, RR_CELL_RSP, 0, {static_cast<u8>(rr_test::kLiveArfcn), static_cast<u8>(rr_test::kLiveArfcn >> 8)});
    // SI13 gives the cell's GPRS parameters.
    ASSERT_TRUE(task_bench::WaitUntil([] {
        const rr_Cell_t* c = rr_Data[0].MainCell;
        return c != nullptr && c->ReselP != nullptr && (c->ReselP->GprsStatus & 0x02) != 0;
    }, 20 * kSeconds, 20)) << "no GPRS parameters from SI13";
}

void StopStack()
{
    rr_test::StopOnStandin();
    sap_StackDynCfg[0].GprsAccessMeth = 2;
}

Bytes TlliOctets(u32 tlli) { return {static_cast<u8>(tlli), static_cast<u8>(tlli >> 8), static_cast<u8>(tlli >> 16), static_cast<u8>(tlli >> 24)}; }

void Scenario()
{
    CampWithGprs();
    if (::testing::Test::HasFatalFailure()) { return; }

    // MM's TLLI for the access, then RLU's request: uplink data, radio priority 1, acknowledged mode.
    task_bench::Post(RR_TASK_MBX, MAC_NEWTLLI_IND, 0, TlliOctets(kTlli));
    task_bench::Post(RR_TASK_MBX, RRP_CONNECT_REQ, 0, {0x10, 0x00, 0x40, 1, 255, 0, 0, 255});
    const bool assigned = task_bench::WaitUntil([] { return LayerOneSaw().tbfConfigs > 0; }, 20 * kSeconds, 20);
    const Seen seen = LayerOneSaw();
    ASSERT_FALSE(seen.rachInfo.empty()) << "no access";
    EXPECT_EQ(seen.rachInfo.back(), 0x78) << "one-phase packet access: 01111 and three random bits";
    ASSERT_TRUE(assigned) << "no uplink TBF from osmo-pcu's answer; RR state " << +rr_test::State();
    // The stand-in confirms the configuration at its starting time: RLU has its TBF.
    const bool confirmed = task_bench::WaitUntil([] { return rr_test::State() == RRD_COND; }, 5 * kSeconds, 5);
    EXPECT_TRUE(confirmed) << "RR state " << +rr_test::State();
    const std::vector<Got> cnf = rr_test::TakeId(RR_RLU_MBX, RRP_ULCONNECT_CNF);
    ASSERT_EQ(cnf.size(), 1u);
    rrp_UlConnectCnf_t u{};
    std::memcpy(&u, cnf[0].body.data(), std::min(sizeof u, cnf[0].body.size()));
    EXPECT_EQ(u.NTS, 1);
    EXPECT_EQ(u.ContResOn, 1) << "one-phase: the TLLI goes in the blocks until contention resolution";
    // An uplink TBF on one of the cell's PDCHs (timeslots 6 and 7), dynamic allocation.
    const l1_TBFCfgReq_t& c = seen.lastConfig;
    EXPECT_EQ(c.TBFBitmap & 0x01, 0x01);
    EXPECT_TRUE(c.CmnAssgt.TsAlloc[0] == 0x02 || c.CmnAssgt.TsAlloc[0] == 0x01) << +c.CmnAssgt.TsAlloc[0];
    EXPECT_EQ(c.CmnAssgt.MacMode, RRP_MAC_DYNAMIC);
    std::printf("uplink TBF: TFI %u, timeslots 0x%02x, USF %u, TA %u\n", c.CmnAssgt.TFI[0], c.CmnAssgt.TsAlloc[0],
                c.MacDyn.USF[c.CmnAssgt.TsAlloc[0] == 0x02 ? 6 : 7], c.CmnAssgt.GPTimAdv.TAValue);

    std::printf("coding schemes: %u, %u with the TLLI\n", u.CS, u.TlliBlockCS);

    // RLU's one block: up on the PDCH at the USF, answered with the TLLI on the PACCH.
    task_bench::Post(RR_TASK_MBX, MAC_ULDATA_REQ, 0, UplinkDataBlock());
    const auto contRes = task_bench::WaitFor(task_bench::Message(MAC_CONTRES_IND), 5 * kSeconds, 10);
    size_t pdchUp = 0;
    for (const auto& sent : l1_standin::Uplink()) { pdchUp += sent.slot.channel == l1_standin::Channel::Pdch ? 1 : 0; }
    std::printf("PDCH: %zu uplink blocks, %zu downlink blocks to RR, %u not coded\n", pdchUp,
                static_cast<size_t>(std::count_if(l1_standin::Downlink().begin(), l1_standin::Downlink().end(),
                                                  [](const auto& d) { return d.slot.channel == l1_standin::Channel::Pdch; })),
                l1_standin::UncodedBlocks());
    EXPECT_GT(pdchUp, 0u) << "no USF for the TBF";
    EXPECT_EQ(l1_standin::UncodedBlocks(), 0u);
    // osmo-pcu took the block for the TBF and handed its LLC frame to the SGSN.
    EXPECT_TRUE(PcuLogHas({"LLC [PCU -> SGSN] TBF(TFI=" + std::to_string(c.CmnAssgt.TFI[0]) + " TLLI=0x7a5b3c2d"}))
        << "osmo-pcu did not forward the LLC frame";
    // osmo-pcu's final PACKET UPLINK ACK/NACK carries the TLLI of the block: contention resolved.
    ASSERT_TRUE(contRes.has_value()) << "no contention resolution from osmo-pcu's acknowledgement";
    EXPECT_EQ(contRes->mbx, RR_RLU_MBX);
    ASSERT_GE(contRes->body.size(), 4u);
    EXPECT_EQ(contRes->body[0] | contRes->body[1] << 8 | contRes->body[2] << 16 | static_cast<u32>(contRes->body[3]) << 24, kTlli);

    StopStack();
}

// `scenario` with `stack` on a new chip whose stand-in is the BTS's transceiver.
void RunLive(std::span<const sxs_TaskCfg_t> stack, void (*scenario)())
{
    const sim::RunResult r = rr_test::RunWithStandIn(stack, scenario);
    EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;
}

TEST(RrPacketLive, OnePhaseAccessIsAnsweredByThePcuAndBecomesAnUplinkTbf)
{
    static constexpr sxs_TaskCfg_t kStack[] = {
        sxs_StackTask(SXS_TASK_L1, l1_standin::kTaskParse),
        sxs_StackTask(SXS_TASK_RR, rr_TaskParse),
        sxs_StackTask(SXS_TASK_LAPDM, lap_TaskParse),
        sxs_StackTask(SXS_TASK_RLU, task_bench::kRecorder<RR_RLU_MBX>),
        sxs_StackTask(SXS_TASK_RLD, task_bench::kRecorder<13>),
        sxs_StackTask(SXS_TASK_MM, task_bench::kRecorder<RR_MM_MBX>),
        sxs_StackTask(SXS_TASK_CC, task_bench::kRecorder<rr_test::kCcMbx>),
        sxs_StackTask(SXS_TASK_API, task_bench::kRecorder<RR_API_MBX>),
    };
    RunLive(kStack, Scenario);
}

// ---- The whole GPRS path: LLC, RLU, RR's MAC, RLD ----

constexpr u32 kGmmTlli = 0x7C1D2E3F;   // another random TLLI: osmo-pcu still knows the first
constexpr u8 kSndMbx = 16;
constexpr u32 kSettleMs = 5 * kSeconds;

// A GMM ATTACH REQUEST with a P-TMSI of a foreign routing area (osmo-pcu's emulator's): the SGSN
// does not know it and asks for the identity.
const Bytes kAttachRequest = {0x08, 0x01, 0x02, 0xE5, 0x80, 0x71, 0x0D, 0x01, 0x05, 0xF4, 0x02, 0x30, 0xEF, 0x0E, 0x09, 0xF1,
                              0x07, 0x00, 0x01, 0x00, 0x0B, 0x34, 0xC7, 0x03, 0x2A, 0xA0, 0x42, 0x7C, 0xAD, 0xE1, 0x18, 0x0B};
constexpr u8 kGmmAttachAccept = 0x02, kGmmAttachComplete = 0x03, kGmmAttachReject = 0x04, kGmmIdentityRequest = 0x15,
             kGmmIdentityResponse = 0x16, kGmmAuthRequest = 0x12;
// 001010000000001 of the HLR (scripts/network/subscribers.txt): no key, so the SGSN, whose
// authentication is optional, attaches it without one.
constexpr const char* kAttachImsi = "001010000000001";
constexpr const char* kImeisv = "3534900698733001";
constexpr u8 kIdImsi = 1, kIdImei = 2, kIdImeisv = 3;

// A mobile identity's value: the type and odd/even bit under the first digit, two digits an
// octet after it, filler 0xF in the last high nibble of an even count.
Bytes MobileIdentity(u8 type, const char* digits)
{
    const size_t n = std::strlen(digits);
    std::vector<u8> nibbles{static_cast<u8>(type | (n % 2 != 0 ? 0x08 : 0x00))};
    for (size_t i = 0; i < n; ++i) { nibbles.push_back(static_cast<u8>(digits[i] - '0')); }
    if (nibbles.size() % 2 != 0) { nibbles.push_back(0x0F); }
    Bytes v;
    for (size_t i = 0; i < nibbles.size(); i += 2) { v.push_back(static_cast<u8>(nibbles[i] | nibbles[i + 1] << 4)); }
    return v;
}

// The IDENTITY RESPONSE to an IDENTITY REQUEST for `type` (the IMEI is the IMEISV's first 14
// digits and a spare 0).
Bytes IdentityResponse(u8 type)
{
    std::string digits = type == kIdImsi ? kAttachImsi : kImeisv;
    if (type == kIdImei) { digits = digits.substr(0, 14) + "0"; }
    const Bytes id = MobileIdentity(type, digits.c_str());
    Bytes msg{0x08, kGmmIdentityResponse, static_cast<u8>(id.size())};
    msg.insert(msg.end(), id.begin(), id.end());
    return msg;
}

// The P-TMSI an ATTACH ACCEPT allocates, from its optional elements after the routing area.
std::optional<u32> AllocatedPTmsi(const Bytes& accept)
{
    constexpr size_t kOptional = 2 + 1 + 1 + 1 + 6;
    for (size_t at = kOptional; at < accept.size();) {
        const u8 iei = accept[at];
        if ((iei & 0x80) != 0) { at += 1; continue; }                       // type 1: a half octet
        if (iei == 0x19) { at += 4; continue; }                              // P-TMSI signature
        if (iei == 0x17 || iei == 0x25) { at += 2; continue; }               // READY timer, GMM cause
        if (at + 1 >= accept.size()) { break; }
        const size_t len = accept[at + 1];
        if (iei == 0x18 && len == 5 && at + 2 + len <= accept.size() && (accept[at + 2] & 0x07) == 4) {
            return static_cast<u32>(accept[at + 3]) << 24 | accept[at + 4] << 16 | accept[at + 5] << 8 | accept[at + 6];
        }
        at += 2 + len;
    }
    return std::nullopt;
}

// What osmo-sgsn's VTY answers to `commands` (asked only while no chip runs, which would
// otherwise have to keep pace with the BTS meanwhile).
std::string SgsnVty(const std::vector<std::string>& commands) { return network_vty::Ask(4245, commands); }

// What the attach reached, for the checks after the run (the SGSN's VTY is asked when the chip
// no longer has to keep pace with the BTS).
struct AttachOutcome {
    bool accepted = false;
    u32 ptmsi = 0;
};
AttachOutcome g_attach;

// GMM's message for the network as MM hands it to LLC: in the SAPI's queue (room for LLC's
// header before it and the FCS after it), then the event that wakes LLC.
void QueueGmmMessage(u8 queue, const Bytes& l3)
{
    constexpr u8 kHeadRoom = 8;
    const llc_UnitDataReq_t req{.Cause = LLC_CAUSE_MM_SIGNALLING, .RadioPrio = 1, .Throughput = 0, .Pfi = 0,
                                .Reliability = 3, .Action = 0, .Ref = 0};
    Bytes hdr(sizeof req);
    std::memcpy(hdr.data(), &req, sizeof req);
    const Bytes body = il_BodyBytes(hdr, l3, kHeadRoom);
    void* msg = task_bench::NewMessage(LLC_UNITDATA_REQ, 0, body, body.size() + 3);
    ASSERT_TRUE(_sxr_QueueLast(msg, queue, TRUE));
    u32 evt[4] = {LLC_QUEUEDATA_REQ, 1, 0, 0};
    sxr_Send(evt, LLC_MBX, SXR_SEND_EVT);
}

// The next GMM message of one of `types` the SGSN sent (others, such as repeats of the one
// before, are passed over), within 30 s: its octets from the protocol discriminator on.
std::optional<Bytes> NextGmmMessage(std::initializer_list<u8> types)
{
    const auto got = task_bench::WaitFor([types](const Got& g) {
        if (g.mbx != RR_MM_MBX || g.id != LLC_UNITDATA_IND) { return false; }
        const il_Window l3 = il_WindowOf(g.body);
        return l3.inside && l3.data.size() >= 2 && (l3.data[0] & 0x0F) == 0x08 &&
               std::find(types.begin(), types.end(), l3.data[1]) != types.end();
    }, 30 * kSeconds, 20);
    if (!got) { return std::nullopt; }
    Bytes l3 = il_WindowOf(got->body).data;
    std::printf("GMM message 0x%02x from the SGSN\n", l3[1]);
    return l3;
}

void PrintPdchCounts()
{
    size_t pdchUp = 0, pdchDown = 0;
    for (const auto& sent : l1_standin::Uplink()) { pdchUp += sent.slot.channel == l1_standin::Channel::Pdch ? 1 : 0; }
    for (const auto& d : l1_standin::Downlink()) { pdchDown += d.slot.channel == l1_standin::Channel::Pdch ? 1 : 0; }
    std::printf("PDCH: %zu uplink blocks, %zu downlink blocks to RR, %u not coded; RR state %u\n", pdchUp, pdchDown,
                l1_standin::UncodedBlocks(), +rr_test::State());
}

void EndToEndScenario()
{
    CampWithGprs(true);
    if (::testing::Test::HasFatalFailure()) { return; }
    // The start's work done: an emulated chip lags the wall clock for a while after it, and an
    // uplink TBF whose USFs go by before the chip reaches them is given up by osmo-pcu.
    task_bench::Sleep(kSettleMs);
    // LLC made a queue for each of its users at its start, for each SIM: SAPI 1's of SIM 0 is GMM's.
    std::optional<u8> gmmQueue;
    for (const Got& g : task_bench::Take(task_bench::Message(LLC_QUEUECREATE_IND, 0))) {
        if (g.mbx == RR_MM_MBX && g.body.size() >= 2 && g.body[0] == 1) { gmmQueue = g.body[1]; }
    }
    ASSERT_TRUE(gmmQueue.has_value()) << "no queue for GMM from LLC";
    // MM's new TLLI for RR's MAC and LLC, then its ATTACH REQUEST.
    task_bench::Post(RR_TASK_MBX, MAC_NEWTLLI_IND, 0, TlliOctets(kGmmTlli));
    Bytes tlliInd = TlliOctets(kGmmTlli);
    tlliInd.resize(8, 0);   // no old TLLI: LLC's first assignment
    task_bench::Post(LLC_MBX, LLC_TLLI_IND, 0, tlliInd);
    task_bench::Sleep(10);
    QueueGmmMessage(*gmmQueue, kAttachRequest);

    // RLU asks for the TBF, cuts the frame into blocks; the SGSN's answers come down on downlink
    // TBFs (assigned on the CCCH or on the PACCH, polled), through RLD and LLC, to GMM. The test
    // answers as GMM: each identity the SGSN asks for (the IMSI, then the IMEISV), until the
    // ATTACH ACCEPT.
    std::optional<Bytes> accept;
    unsigned identities = 0;
    while (!accept && identities < 8) {
        const auto msg = NextGmmMessage({kGmmIdentityRequest, kGmmAttachAccept, kGmmAttachReject, kGmmAuthRequest});
        if (!msg) { break; }
        const u8 type = (*msg)[1];
        if (type == kGmmIdentityRequest && msg->size() >= 3) {
            ++identities;
            std::printf("identity type %u asked\n", (*msg)[2] & 0x07);
            QueueGmmMessage(*gmmQueue, IdentityResponse((*msg)[2] & 0x07));
        } else if (type == kGmmAttachAccept) {
            accept = msg;
        } else {
            ADD_FAILURE() << "GMM message 0x" << std::hex << +type << " instead of the attach's next step";
            break;
        }
    }
    char tlliText[16];
    std::snprintf(tlliText, sizeof tlliText, "0x%08x", kGmmTlli);
    EXPECT_TRUE(PcuLogHas({"LLC [PCU -> SGSN] TBF(TFI=", std::string("TLLI=") + tlliText}))
        << "osmo-pcu did not forward the frame";
    EXPECT_GE(identities, 1u) << "no IDENTITY REQUEST from the SGSN reached GMM";
    EXPECT_TRUE(accept.has_value()) << "no ATTACH ACCEPT after " << identities << " identities";
    if (accept) {
        // The new P-TMSI gives GMM its local TLLI, for the MAC and LLC, before the ATTACH COMPLETE.
        const std::optional<u32> ptmsi = AllocatedPTmsi(*accept);
        u32 tlli = kGmmTlli;
        if (ptmsi) {
            tlli = *ptmsi | 0xC0000000u;
            task_bench::Post(RR_TASK_MBX, MAC_NEWTLLI_IND, 0, TlliOctets(tlli));
            Bytes change = TlliOctets(tlli);
            const Bytes old = TlliOctets(kGmmTlli);
            change.insert(change.end(), old.begin(), old.end());
            task_bench::Post(LLC_MBX, LLC_TLLI_IND, 0, change);
            task_bench::Sleep(10);
        }
        QueueGmmMessage(*gmmQueue, {0x08, kGmmAttachComplete});
        std::snprintf(tlliText, sizeof tlliText, "0x%08x", tlli);
        const std::string sent = std::string("TLLI=") + tlliText;
        const bool completeUp = task_bench::WaitUntil([&sent] { return PcuLogHas({"LLC [PCU -> SGSN] TBF(TFI=", sent}); },
                                                      20 * kSeconds, 20);
        EXPECT_TRUE(completeUp) << "the ATTACH COMPLETE did not reach the SGSN with " << sent;
        g_attach = {.accepted = completeUp, .ptmsi = ptmsi.value_or(0)};
    }
    PrintPdchCounts();
    EXPECT_EQ(l1_standin::UncodedBlocks(), 0u);
    StopStack();
}

TEST(RrPacketLive, GprsAttachIsPlayedToTheEndThroughLlcRluRldAndTheMac)
{
    static constexpr sxs_TaskCfg_t kStack[] = {
        sxs_StackTask(SXS_TASK_L1, l1_standin::kTaskParse),
        sxs_StackTask(SXS_TASK_RR, rr_TaskParse),
        sxs_StackTask(SXS_TASK_LAPDM, lap_TaskParse),
        sxs_StackTask(SXS_TASK_RLD, rld_TaskParse),
        sxs_StackTask(SXS_TASK_RLU, rlu_TaskParse),
        sxs_StackTask(SXS_TASK_LLC, llc_TaskParse),
        sxs_StackTask(SXS_TASK_MM, task_bench::kRecorder<RR_MM_MBX>),
        sxs_StackTask(SXS_TASK_CC, task_bench::kRecorder<rr_test::kCcMbx>),
        sxs_StackTask(SXS_TASK_SNDCP, task_bench::kRecorder<kSndMbx>),
        sxs_StackTask(SXS_TASK_API, task_bench::kRecorder<RR_API_MBX>),
    };
    // A context an earlier run left goes first: osmo-sgsn purging it at the HLR while it updates
    // the location for the new attach of the same IMSI can end in the attach's rejection.
    (void)SgsnVty({std::string("update-subscriber imsi ") + kAttachImsi + " cancel update-procedure"});
    g_attach = {};
    RunLive(kStack, EndToEndScenario);
    if (!g_attach.accepted) { return; }
    // The SGSN holds the subscriber attached with the P-TMSI of this run's accept.
    const std::string ctx = SgsnVty({std::string("show mm-context imsi ") + kAttachImsi});
    char ptmsi[16];
    std::snprintf(ptmsi, sizeof ptmsi, "%08x", g_attach.ptmsi);
    EXPECT_NE(ctx.find("GMM State: Registered"), std::string::npos) << ctx;
    EXPECT_NE(ctx.find(ptmsi), std::string::npos) << "this run's P-TMSI " << ptmsi << ": " << ctx;
}

}  // namespace
