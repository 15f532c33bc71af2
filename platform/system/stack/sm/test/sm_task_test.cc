// The "SM" task in the booted firmware, over recording doubles of GMM, SNDCP and the stack
// interface task. Each scenario plays the framework, SNDCP and the network by posting to SM's
// mailbox, sleeps in simulated time and looks at what reached the doubles; the SM messages sent
// to the network are read by tshark as well.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "itf_il.h"
#include "itf_snd.h"
#include "sap_boot.h"
#include "sm.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"
#include "sxs_task_cfg.h"
#include "tshark_peer.h"

namespace {

using Octets = std::vector<u8>;

struct Got {
    u32 id;
    u32 sim;
    Octets body;   // short messages: the body; MMP_DATA_REQ: the SM message
};

std::vector<Got> g_got;
void (*g_scenario)();
bool g_gmmHolds;             // GMM keeps the air messages instead of passing them on
std::vector<void*> g_held;

void Record(void* msg, bool isGmm)
{
    Got g{il_Head(msg)->Id, il_Head(msg)->SimId, {}};
    if (g.id == MMP_DATA_REQ) {
        const IlBody_t* il = il_Body(msg);
        EXPECT_EQ(il->DataOffset, SM_MMP_HEAD_ROOM);
        EXPECT_EQ(il_Hdr<mmp_DataReq_t>(msg)->Id, 1);
        g.body.assign(il->Data + il->DataOffset, il->Data + il->DataLen);
    } else {
        const u8* body = static_cast<u8*>(msg) + sizeof(MsgHead_t);
        g.body.assign(body, body + (sxr_GetMemSize(msg) - sizeof(MsgHead_t)));
    }
    g_got.push_back(std::move(g));
    if (isGmm && g_gmmHolds && il_Head(msg)->Id == MMP_DATA_REQ) {
        g_held.push_back(msg);
        return;
    }
    _sxr_HFree(&msg);
}

constexpr sxs_TaskParse_t kGmm{nullptr, [](void* m) { Record(m, true); }, [](u32*) {}, SM_MM_MBX};
constexpr sxs_TaskParse_t kSndcp{nullptr, [](void* m) { Record(m, false); }, [](u32*) {}, SND_MBX};
constexpr sxs_TaskParse_t kApi{nullptr, [](void* m) { Record(m, false); }, [](u32*) {}, SM_API_MBX};
constexpr sxs_TaskCfg_t kTasks[] = {
    sxs_StackTask(SXS_TASK_MM, kGmm), sxs_StackTask(SXS_TASK_SM, sm_TaskParse),
    sxs_StackTask(SXS_TASK_SNDCP, kSndcp), sxs_StackTask(SXS_TASK_API, kApi)};
constexpr sxs_UsrInitTaskCfg_t kScenario[] = {sxs_UsrInitTaskRow(SXS_USR_INIT_BAL, [] { g_scenario(); })};

void RunSm(void (*scenario)())
{
    g_got.clear();
    g_gmmHolds = false;
    g_held.clear();
    g_scenario = scenario;
    sim::Board board;
    sim::Chip chip{board};
    const sim::RunResult r = sap_sim::BootFirmware(chip, {.Stack = kTasks, .UsrInit = kScenario}, sim::Seconds(3600));
    EXPECT_EQ(r.reason, sim::StopReason::Deadlock) << r.message;
}

void Sleep(u32 ms) { sxr_Sleep(ms * 16384u / 1000u); }

void Post(u32 id, const Octets& body, u32 sim = 0)
{
    void* msg = _sxr_HMalloc(sizeof(MsgHead_t) + std::max<size_t>(body.size(), 1), SXR_POOL_IDX);
    std::memset(msg, 0, sizeof(MsgHead_t) + 1);
    il_Head(msg)->Id = id;
    il_Head(msg)->SimId = sim;
    if (!body.empty()) { std::memcpy(static_cast<u8*>(msg) + sizeof(MsgHead_t), body.data(), body.size()); }
    sxr_Send(msg, SM_MBX, 0);
    Sleep(10);
}

template <typename T>
void PostBody(u32 id, const T& body, u32 sim = 0)
{
    Octets octets(sizeof body);
    std::memcpy(octets.data(), &body, sizeof body);
    Post(id, octets, sim);
}

// The network's SM message, as GMM hands it up.
void Network(const Octets& message, u32 sim = 0)
{
    constexpr u8 kRoom = 3;
    const u32 size = IL_MSG_DATA_START + kRoom + message.size();
    void* msg = _sxr_HMalloc(size, SXR_POOL_IDX);
    std::memset(msg, 0, size);
    il_Head(msg)->Id = MMP_DATA_IND;
    il_Head(msg)->SimId = sim;
    il_Body(msg)->DataOffset = kRoom;
    il_Body(msg)->DataLen = static_cast<u16>(kRoom + message.size());
    std::memcpy(il_Body(msg)->Data + kRoom, message.data(), message.size());
    sxr_Send(msg, SM_MBX, 0);
    Sleep(10);
}

std::vector<Got> Of(u32 id)
{
    std::vector<Got> out;
    for (const Got& g : g_got) {
        if (g.id == id) { out.push_back(g); }
    }
    return out;
}
std::vector<Octets> Air()
{
    std::vector<Octets> out;
    for (const Got& g : Of(MMP_DATA_REQ)) { out.push_back(g.body); }
    return out;
}
// What arrived since the last call.
std::vector<Got> Take() { return std::exchange(g_got, {}); }
std::vector<Got> OfIn(const std::vector<Got>& got, u32 id)
{
    std::vector<Got> out;
    for (const Got& g : got) {
        if (g.id == id) { out.push_back(g); }
    }
    return out;
}

api_PdpCtxActivateReq_t Request(u8 nsapi)
{
    api_PdpCtxActivateReq_t req{};
    req.NSapi = nsapi;
    req.QoSLen = 11;
    req.QoS[0] = 0x23;   // delay class 4: SAPI 11
    req.QoS[1] = 0x72;
    req.PDPAddLen = 2;
    req.PDPAddress[0] = 0x01;
    req.PDPAddress[1] = 0x21;
    req.APNLen = 9;
    std::memcpy(req.AccessPointName, "\x08internet", 9);
    return req;
}

const Octets kQos3 = {0x23, 0x72, 0x1F};
// ACTIVATE PDP CONTEXT ACCEPT for the mobile's TI 0: SAPI 11, 3-octet QoS, radio priority 2,
// PDP address 10.1.2.3.
Octets ActivateAccept(u8 tiOctet = 0x8A)
{
    return {tiOctet, 0x42, 0x0B, 0x03, 0x23, 0x72, 0x1F, 0x02, 0x2B, 0x06, 0x01, 0x21, 0x0A, 0x01, 0x02, 0x03};
}

// Activates NSAPI 5 through the network's accept and SNDCP's answer.
void Activate(u8 nsapi = 5)
{
    PostBody(SM_PDP_CTXACTIVATE_REQ, Request(nsapi));
    Network(ActivateAccept());
    PostBody(SM_ACTIVATE_RSP, sm_ActivateRsp_t{nsapi, 1});
}

// ---- Routing ----

TEST(SmTask, OutOfRangeRequestsAreRefusedWithoutAnswerOrStop)
{
    RunSm([] {
        struct Bad {
            const char* what;
            void (*spoil)(api_PdpCtxActivateReq_t&);
        };
        const Bad bad[] = {
            {"QoS 10", [](api_PdpCtxActivateReq_t& r) { r.QoSLen = 10; }},
            {"QoS 17", [](api_PdpCtxActivateReq_t& r) { r.QoSLen = 17; }},
            {"address 1", [](api_PdpCtxActivateReq_t& r) { r.PDPAddLen = 1; }},
            {"address 19", [](api_PdpCtxActivateReq_t& r) { r.PDPAddLen = 19; }},
            {"APN 101", [](api_PdpCtxActivateReq_t& r) { r.APNLen = 101; }},
            {"options 252", [](api_PdpCtxActivateReq_t& r) { r.ProtocolCfgOptionLen = 252; }},
            {"NSAPI 4", [](api_PdpCtxActivateReq_t& r) { r.NSapi = 4; }},
            {"NSAPI 16", [](api_PdpCtxActivateReq_t& r) { r.NSapi = 16; }},
            {"NSAPI 255", [](api_PdpCtxActivateReq_t& r) { r.NSapi = 255; }},
        };
        for (const Bad& b : bad) {
            api_PdpCtxActivateReq_t req = Request(5);
            b.spoil(req);
            PostBody(SM_PDP_CTXACTIVATE_REQ, req);
            EXPECT_TRUE(Take().empty()) << b.what;
        }
        // SIM index 2 and short bodies from every side, SNDCP naming NSAPIs out of range, and
        // timers of an unknown SIM or NSAPI index.
        PostBody(SM_PDP_CTXACTIVATE_REQ, Request(5), 2);
        Post(SM_PDP_CTXACTIVATE_REQ, {0, 5, 11});
        Post(SM_ACTIVATE_RSP, {16, 1});
        Post(SM_STATUS_REQ, {0xFF, 38});
        Post(SM_DEACTIVATE_RSP, {});
        Post(MMP_RAUACC_PDP_STATUS_IND, {1});
        api_PdpCtxModifyReq_t modify{};
        modify.QoSLen = 5;
        PostBody(SM_PDP_CTXMODIFY_REQ, modify);
        modify.QoSLen = 0;
        PostBody(SM_PDP_CTXMODIFY_REQ, modify);   // no context has SmIndex 0
        u32 evt[4] = {sxs_TimerIdForSim(SM_T3380 + 11, 0), 0, 0, 0};
        sxr_Send(evt, SM_MBX, SXR_SEND_EVT);
        evt[0] = 0xE00F8080u;   // SIM bits 3
        sxr_Send(evt, SM_MBX, SXR_SEND_EVT);
        Sleep(10);
        EXPECT_TRUE(Take().empty());

        // A deactivation for an SmIndex without context is confirmed at once.
        PostBody(SM_PDP_CTXDEACTIVATE_REQ, api_PdpCtxDeactivateReq_t{0x83, 36});
        auto got = Take();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].id, SM_PDP_CTXDEACTIVATE_CNF);
        EXPECT_EQ(got[0].body, Octets{0x83});

        // The bounds themselves pass.
        api_PdpCtxActivateReq_t edge = Request(15);
        edge.QoSLen = 16;
        edge.PDPAddLen = 18;
        edge.APNLen = 100;
        edge.ProtocolCfgOptionLen = 251;
        PostBody(SM_PDP_CTXACTIVATE_REQ, edge);
        PostBody(SM_PDP_CTXACTIVATE_REQ, Request(5), 1);
        got = Take();
        ASSERT_EQ(OfIn(got, SM_PDP_CTXSMINDEX_IND).size(), 2u);
        EXPECT_EQ(OfIn(got, SM_PDP_CTXSMINDEX_IND)[0].body, (Octets{0, 15}));
        EXPECT_EQ(OfIn(got, SM_PDP_CTXSMINDEX_IND)[1].body, (Octets{1, 5}));   // TIs are shared by the SIMs
        EXPECT_EQ(OfIn(got, SM_PDP_CTXSMINDEX_IND)[1].sim, 1u);
        ASSERT_EQ(OfIn(got, MMP_DATA_REQ).size(), 2u);
        EXPECT_EQ(OfIn(got, MMP_DATA_REQ)[0].body.size(), 4u + 17 + 19 + 102 + 253);
    });
}

TEST(SmTask, AirMessagesAreRoutedByTheirTransactionIdentifier)
{
    RunSm([] {
        Network({0x8A});                     // one octet
        Network({0x7A, 0x05, 0x42});         // extension octet without bit 7
        Network({0x7A, 0x83, 0x42});         // extended TI below 7
        Network({0xAA, 0x44, 0x01});         // the network's request with flag 1: dropped
        Network({0x7F, 0x42});               // unknown type, no context
        EXPECT_TRUE(Take().empty());

        Network({0x2A, 0x44, 0x01, 0x02, 0x01, 0x21});   // the network asks for an activation, TI 2
        Network(ActivateAccept(0xBA));                   // TI 3 of the mobile: no context
        Network({0x7A, 0x89, 0x42, 0x0B});               // extended TI 9, flag 0: no context
        EXPECT_EQ(Air(), (std::vector<Octets>{{0xAA, 0x45, 0x28}, {0x3A, 0x55, 0x51}, {0xFA, 0x89, 0x55, 0x51}}));
        EXPECT_TRUE(Of(SM_PDP_CTXACTIVATE_IND).empty());
        Take();

        PostBody(SM_PDP_CTXACTIVATE_REQ, Request(7));
        Take();
        Network({0x8A, 0x7F});         // unknown type for the context
        Network({0x8A, 0x4B});         // MODIFY PDP CONTEXT ACCEPT while activating
        EXPECT_EQ(Air(), (std::vector<Octets>{{0x0A, 0x55, 0x61}, {0x0A, 0x55, 0x62}}));
        // A malformed accept is answered with cause 96 and the activation goes on.
        Take();
        Network({0x8A, 0x42, 0x0B});
        EXPECT_EQ(Air(), (std::vector<Octets>{{0x0A, 0x55, 0x60}}));
        Network(ActivateAccept());
        EXPECT_EQ(Of(SM_ACTIVATE_IND).size(), 1u);
        ExpectTsharkReadsTheSame({{"status 81", Gsmtap::DtapUplink, {0x3A, 0x55, 0x51}, {{"gsm_a.gm.sm.cause", "81"}}},
                                  {"status 98", Gsmtap::DtapUplink, {0x0A, 0x55, 0x62}, {{"gsm_a.gm.sm.cause", "98"}}}});
    });
}

// ---- Procedures ----

TEST(SmTask, UnansweredActivationIsRepeatedFourTimesThenRejected)
{
    RunSm([] {
        PostBody(SM_PDP_CTXACTIVATE_REQ, Request(5));
        const u32 kAt[] = {29'000, 2'000, 28'000, 2'000, 28'000, 2'000, 28'000, 2'000, 28'000, 2'000};
        const size_t kCopies[] = {1, 2, 2, 3, 3, 4, 4, 5, 5, 5};
        for (size_t i = 0; i < std::size(kAt); ++i) {
            Sleep(kAt[i]);
            EXPECT_EQ(Air().size(), kCopies[i]) << "step " << i;
        }
        for (const Octets& copy : Air()) { EXPECT_EQ(copy, Air()[0]); }
        const auto rej = Of(SM_PDP_CTXACTIVATE_REJ);
        ASSERT_EQ(rej.size(), 1u);   // 150 s after the first copy
        EXPECT_EQ(rej[0].body[0], 0);
        EXPECT_EQ(rej[0].body[1], 38);
        EXPECT_EQ(Of(MMP_SMNONETRSP_IND).size(), 1u);

        // While GMM still holds the last copy, an expiry counts but sends nothing; when the
        // network answers at last, GMM is told to drop the copy it keeps.
        Take();
        g_gmmHolds = true;
        PostBody(SM_PDP_CTXACTIVATE_REQ, Request(6));
        Sleep(61'000);
        EXPECT_EQ(Air().size(), 1u);
        Network(ActivateAccept());
        const auto del = Of(MMP_DEL_SAVE_DATA_REQ);
        ASSERT_EQ(del.size(), 1u);
        ASSERT_EQ(g_held.size(), 1u);
        mmp_DelSavaDataReq_t req;
        std::memcpy(&req, del[0].body.data(), sizeof req);
        EXPECT_EQ(static_cast<void*>(req.pMsg), g_held[0]);
        EXPECT_EQ(req.Pd, 10);
        for (void* msg : g_held) { _sxr_HFree(&msg); }
        g_gmmHolds = false;
    });
}

// GMM refusing a procedure's message (no room, not registered) ends nothing: its copy is let go
// and the procedure's timer sends the message again.
TEST(SmTask, AMessageGmmRefusedIsRepeatedByTheProceduresTimer)
{
    RunSm([] {
        PostBody(SM_PDP_CTXACTIVATE_REQ, Request(5));
        const Octets activation = Air().at(0);
        Take();
        PostBody(MMP_DATA_ERR_IND, mmp_DataErrInd_t{1, 10, MMP_DATA_ERR_DETACHED});
        Post(MMP_DATA_ERR_IND, {1});   // short: refused
        Sleep(29'000);
        EXPECT_TRUE(Take().empty()) << "nothing before T3380";
        Sleep(2'000);
        EXPECT_EQ(Air(), std::vector<Octets>{activation});
        Network(ActivateAccept());
        PostBody(SM_ACTIVATE_RSP, sm_ActivateRsp_t{5, 1});
        EXPECT_EQ(Of(SM_PDP_CTXACTIVATE_CNF).size(), 1u);
        Take();

        PostBody(SM_PDP_CTXDEACTIVATE_REQ, api_PdpCtxDeactivateReq_t{0, 36});
        EXPECT_EQ(Of(SM_DEACTIVATE_IND).size(), 1u);
        PostBody(SM_DEACTIVATE_RSP, sm_DeactivateRsp_t{5});
        ASSERT_EQ(Air().size(), 1u);
        const Octets deactivation = Air()[0];
        Take();
        PostBody(MMP_DATA_ERR_IND, mmp_DataErrInd_t{1, 10, MMP_DATA_ERR_FULL});
        Sleep(7'000);
        EXPECT_TRUE(Take().empty()) << "nothing before T3390";
        Sleep(2'000);
        EXPECT_EQ(Air(), std::vector<Octets>{deactivation});
        Network({0x8A, 0x47});
        EXPECT_EQ(Of(SM_PDP_CTXDEACTIVATE_CNF).size(), 1u);
    });
}

TEST(SmTask, ContextLivesThroughModificationsAndTheNetworksDeactivation)
{
    RunSm([] {
        const u32 blocks = sap_sim::BlocksInUse();
        std::vector<PeerCheck> checks;
        PostBody(SM_PDP_CTXACTIVATE_REQ, Request(5));
        checks.push_back({"activation", Gsmtap::DtapUplink, Air().at(0),
                          {{"gsm_a.dtap.msg_sm_type", "0x41"}, {"gsm_a.gm.gmm.nsapi", "0x0005"},
                           {"gsm_a.gm.sm.apn", "internet"}, {"gsm_a.gm.sm.qos.delay_cls", "4"}}});
        Network(ActivateAccept());
        auto act = Of(SM_ACTIVATE_IND);
        ASSERT_EQ(act.size(), 1u);
        sm_ActivateInd_t ind;
        std::memcpy(&ind, act[0].body.data(), sizeof ind);
        EXPECT_EQ(ind.NSapi, 5);
        EXPECT_EQ(ind.Sapi, 11);
        EXPECT_EQ(ind.RadioPrio, 2);
        EXPECT_EQ(ind.QoS[0], 0x23);
        EXPECT_EQ(ind.QoS[1], 0x72);
        EXPECT_EQ(Of(SM_PDP_CTXACTIVATE_CNF).size(), 0u);   // not before SNDCP
        PostBody(SM_ACTIVATE_RSP, sm_ActivateRsp_t{5, 1});
        auto cnf = Of(SM_PDP_CTXACTIVATE_CNF);
        ASSERT_EQ(cnf.size(), 1u);
        api_PdpCtxActivateCnf_t acc;
        std::memcpy(&acc, cnf[0].body.data(), sizeof acc);
        EXPECT_EQ(acc.SmIndex, 0);
        EXPECT_EQ(acc.QoSLen, 11);   // the 3 octets widened
        EXPECT_EQ(Octets(acc.QoS, acc.QoS + 3), kQos3);
        EXPECT_EQ(Octets(acc.PDPAddress, acc.PDPAddress + acc.PDPAddLen), (Octets{0x01, 0x21, 0x0A, 0x01, 0x02, 0x03}));
        Take();

        // The network modifies: the framework is asked, and its acceptance goes to SNDCP and to
        // the network.
        Network({0x8A, 0x48, 0x03, 0x09, 0x03, 0x1B, 0x72, 0x1F});
        auto mod = Of(SM_PDP_CTXMODIFY_IND);
        ASSERT_EQ(mod.size(), 1u);
        EXPECT_EQ(mod[0].body[1], 11);
        EXPECT_EQ(mod[0].body[2], 0x1B);
        PostBody(SM_PDP_CTXMODIFY_ACC, api_PdpCtxModifyAcc_t{0});
        ASSERT_EQ(Of(SM_MODIFY_IND).size(), 1u);
        sm_ModifyInd_t mi;
        std::memcpy(&mi, Of(SM_MODIFY_IND)[0].body.data(), sizeof mi);
        EXPECT_EQ(mi.Sapi, 9);
        EXPECT_EQ(mi.Local, 0);
        EXPECT_EQ(mi.QoS[0], 0x1B);
        ASSERT_EQ(Air().size(), 1u);
        checks.push_back({"network modification accepted", Gsmtap::DtapUplink, Air()[0],
                          {{"gsm_a.dtap.msg_sm_type", "0x49"}}});
        PostBody(SM_MODIFY_RSP, sm_ModifyRsp_t{5, 1});   // ignored in the active state
        Take();

        // The mobile asks for a modification without a new QoS; the network accepts without
        // one: the QoS in effect, octets and length, is the one before.
        PostBody(SM_PDP_CTXMODIFY_REQ, api_PdpCtxModifyReq_t{0, 0, {}});
        ASSERT_EQ(Air().size(), 1u);
        EXPECT_EQ(Air()[0], (Octets{0x0A, 0x4A, 0x32, 0x09}));
        checks.push_back({"modification without QoS", Gsmtap::DtapUplink, Air()[0],
                          {{"gsm_a.dtap.msg_sm_type", "0x4a"}, {"gsm_a.gm.sm.llc_sapi", "9"}}});
        Network({0x8A, 0x4B});
        ASSERT_EQ(Of(SM_MODIFY_IND).size(), 1u);
        std::memcpy(&mi, Of(SM_MODIFY_IND)[0].body.data(), sizeof mi);
        EXPECT_EQ(mi.Local, 1);
        EXPECT_EQ(mi.Sapi, 9);
        EXPECT_EQ(mi.QoS[0], 0x1B);
        EXPECT_EQ(mi.QoS[1], 0x72);
        PostBody(SM_MODIFY_RSP, sm_ModifyRsp_t{5, 1});
        ASSERT_EQ(Of(SM_PDP_CTXMODIFY_CNF).size(), 1u);
        api_PdpCtxModifyCnf_t mc;
        std::memcpy(&mc, Of(SM_PDP_CTXMODIFY_CNF)[0].body.data(), sizeof mc);
        EXPECT_EQ(mc.QoSLen, 11);
        EXPECT_EQ(mc.QoS[0], 0x1B);
        Take();

        // The network deactivates: the framework is told, SNDCP lets go, then the answer.
        Network({0x8A, 0x46, 0x24});
        ASSERT_EQ(Of(SM_PDP_CTXDEACTIVATE_IND).size(), 1u);
        EXPECT_EQ(Of(SM_PDP_CTXDEACTIVATE_IND)[0].body, (Octets{0, 36}));
        EXPECT_EQ(Of(SM_DEACTIVATE_IND).size(), 1u);
        EXPECT_TRUE(Air().empty());
        PostBody(SM_DEACTIVATE_RSP, sm_DeactivateRsp_t{5});
        ASSERT_EQ(Air().size(), 1u);
        checks.push_back({"deactivation accepted", Gsmtap::DtapUplink, Air()[0], {{"gsm_a.dtap.msg_sm_type", "0x47"}}});
        ASSERT_EQ(Of(MMP_PDPCTXSTATUS_IND).size(), 1u);
        EXPECT_EQ(Of(MMP_PDPCTXSTATUS_IND)[0].body, (Octets{5, 0}));
        Take();

        // The TI is free again: a new activation takes TI 0.
        PostBody(SM_PDP_CTXACTIVATE_REQ, Request(6));
        EXPECT_EQ(Of(SM_PDP_CTXSMINDEX_IND).at(0).body, (Octets{0, 6}));
        PostBody(SM_PDP_CTXDEACTIVATE_REQ, api_PdpCtxDeactivateReq_t{0, 36});
        ASSERT_EQ(Air().size(), 2u);
        checks.push_back({"deactivation while activating", Gsmtap::DtapUplink, Air()[1],
                          {{"gsm_a.dtap.msg_sm_type", "0x46"}, {"gsm_a.gm.sm.cause", "36"}}});
        Network({0x8A, 0x47});
        EXPECT_EQ(Of(SM_PDP_CTXDEACTIVATE_CNF).size(), 1u);
        Sleep(50'000);
        EXPECT_EQ(Air().size(), 2u);   // T3390 stopped
        EXPECT_EQ(sap_sim::BlocksInUse(), blocks);
        ExpectTsharkReadsTheSame(checks);
    });
}

// ---- Waits that must end ----

TEST(SmTask, WaitsWithoutATimerEndWhenTheAnswerIsLost)
{
    RunSm([] {
        // SNDCP never answers the activation: the context is deactivated and the framework gets
        // the reject once the network accepts.
        PostBody(SM_PDP_CTXACTIVATE_REQ, Request(5));
        Network(ActivateAccept());
        Take();
        Sleep(8'100);
        EXPECT_EQ(Of(SM_DEACTIVATE_IND).size(), 1u);
        ASSERT_EQ(Air().size(), 1u);
        EXPECT_EQ(Air()[0], (Octets{0x0A, 0x46, 38}));
        Network({0x8A, 0x47});
        ASSERT_EQ(Of(SM_PDP_CTXACTIVATE_REJ).size(), 1u);
        EXPECT_EQ(Of(SM_PDP_CTXACTIVATE_REJ)[0].body[1], 38);
        Take();

        // The framework never answers the network's modification: the context is released.
        Activate();
        Network({0x8A, 0x48, 0x03, 0x09, 0x03, 0x1B, 0x72, 0x1F});
        Take();
        Sleep(8'100);
        EXPECT_EQ(Of(SM_DEACTIVATE_IND).size(), 1u);
        // And SNDCP never answers that release either: the request goes to the network anyway.
        Sleep(8'100);
        ASSERT_EQ(Air().size(), 1u);
        EXPECT_EQ(Air()[0], (Octets{0x0A, 0x46, 38}));
        Network({0x8A, 0x47});
        EXPECT_EQ(Of(SM_PDP_CTXDEACTIVATE_CNF).size(), 1u);
        Take();

        // SNDCP never answers a modification: the framework gets a reject, the context stays.
        Activate();
        api_PdpCtxModifyReq_t modify{0, 11, {0x1B, 0x72}};
        PostBody(SM_PDP_CTXMODIFY_REQ, modify);
        Network({0x8A, 0x4B});
        Take();
        Sleep(8'100);
        ASSERT_EQ(Of(SM_PDP_CTXMODIFY_REJ).size(), 1u);
        EXPECT_EQ(Of(SM_PDP_CTXMODIFY_REJ)[0].body, (Octets{0, 38}));
        Sleep(60'000);
        EXPECT_TRUE(Air().empty());
    });
}

TEST(SmTask, CrossingNetworkDeactivationIsAnsweredWhateverStartedOurs)
{
    RunSm([] {
        // SNDCP refused the activation, so our DEACTIVATE PDP CONTEXT REQUEST is out when the
        // network's own request crosses it: it is accepted, the framework gets the reject it
        // waits for, and nothing more goes out.
        PostBody(SM_PDP_CTXACTIVATE_REQ, Request(5));
        Network(ActivateAccept());
        PostBody(SM_ACTIVATE_RSP, sm_ActivateRsp_t{5, 0});
        Take();
        Network({0x8A, 0x46, 0x24});
        EXPECT_EQ(Air(), (std::vector<Octets>{{0x0A, 0x47}}));
        ASSERT_EQ(Of(SM_PDP_CTXACTIVATE_REJ).size(), 1u);
        EXPECT_EQ(Of(SM_PDP_CTXACTIVATE_REJ)[0].body[1], 38);
        EXPECT_EQ(Of(MMP_PDPCTXSTATUS_IND).size(), 1u);
        Take();
        Sleep(50'000);
        EXPECT_TRUE(Take().empty());

        // The framework's deactivation crossing the network's.
        Activate();
        PostBody(SM_PDP_CTXDEACTIVATE_REQ, api_PdpCtxDeactivateReq_t{0, 36});
        PostBody(SM_DEACTIVATE_RSP, sm_DeactivateRsp_t{5});
        Take();
        Network({0x8A, 0x46, 0x24});
        EXPECT_EQ(Air(), (std::vector<Octets>{{0x0A, 0x47}}));
        EXPECT_EQ(Of(SM_PDP_CTXDEACTIVATE_CNF).size(), 1u);
    });
}

TEST(SmTask, TransactionIdentifiersAreTakenLowestFreeFirst)
{
    RunSm([] {
        for (u8 nsapi = 5; nsapi <= 12; ++nsapi) { PostBody(SM_PDP_CTXACTIVATE_REQ, Request(nsapi)); }
        const auto index = Of(SM_PDP_CTXSMINDEX_IND);
        ASSERT_EQ(index.size(), 8u);
        for (u8 i = 0; i < 8; ++i) { EXPECT_EQ(index[i].body, (Octets{i, static_cast<u8>(5 + i)})); }
        const auto air = Air();
        EXPECT_EQ(air.at(6)[0], 0x6A);
        EXPECT_EQ(Octets(air.at(7).begin(), air.at(7).begin() + 3), (Octets{0x7A, 0x87, 0x41}));   // extended TI 7
        Take();
        Network({0xBA, 0x46, 0x24});   // the network ends the activation of TI 3
        EXPECT_EQ(Air(), (std::vector<Octets>{{0x3A, 0x47}}));
        PostBody(SM_PDP_CTXACTIVATE_REQ, Request(13));
        EXPECT_EQ(Of(SM_PDP_CTXSMINDEX_IND).at(0).body, (Octets{3, 13}));
    });
}

TEST(SmTask, DeferredRequestsAndLocalTearDowns)
{
    RunSm([] {
        // The framework's deactivation while SNDCP activates waits: the activation is confirmed
        // first, then the deactivation runs.
        PostBody(SM_PDP_CTXACTIVATE_REQ, Request(5));
        Network(ActivateAccept());
        Take();
        PostBody(SM_PDP_CTXDEACTIVATE_REQ, api_PdpCtxDeactivateReq_t{0, 36});
        EXPECT_TRUE(Take().empty());
        PostBody(SM_ACTIVATE_RSP, sm_ActivateRsp_t{5, 1});
        auto got = Take();   // the two go to different tasks: their order of arrival is the scheduler's
        EXPECT_EQ(got.size(), 2u);
        EXPECT_EQ(OfIn(got, SM_PDP_CTXACTIVATE_CNF).size(), 1u);
        EXPECT_EQ(OfIn(got, SM_DEACTIVATE_IND).size(), 1u);
        PostBody(SM_DEACTIVATE_RSP, sm_DeactivateRsp_t{5});
        EXPECT_EQ(Air(), (std::vector<Octets>{{0x0A, 0x46, 36}}));
        Network({0x8A, 0x47});
        EXPECT_EQ(Of(SM_PDP_CTXDEACTIVATE_CNF).size(), 1u);
        Take();

        // An activation for an active NSAPI: the old context goes without any air message, and
        // the new activation starts.
        Activate();
        Take();
        PostBody(SM_PDP_CTXACTIVATE_REQ, Request(5));
        EXPECT_TRUE(Air().empty());
        EXPECT_EQ(Of(MMP_PDPCTXSTATUS_IND).at(0).body, (Octets{5, 0}));
        PostBody(SM_DEACTIVATE_RSP, sm_DeactivateRsp_t{5});
        ASSERT_EQ(Air().size(), 1u);
        EXPECT_EQ(Air()[0][1], 0x41);
        EXPECT_EQ(Of(SM_PDP_CTXSMINDEX_IND).size(), 1u);
        Network(ActivateAccept());
        PostBody(SM_ACTIVATE_RSP, sm_ActivateRsp_t{5, 1});
        EXPECT_EQ(Of(SM_PDP_CTXACTIVATE_CNF).size(), 1u);
        Take();

        // GMM aborts while NSAPI 6 activates: a deactivation, not a reject, and no more
        // retransmissions.
        PostBody(SM_PDP_CTXACTIVATE_REQ, Request(6));
        Take();
        PostBody(MMP_ABORT_IND, mmp_AbortInd_t{7});
        got = Take();
        ASSERT_EQ(OfIn(got, SM_PDP_CTXDEACTIVATE_IND).size(), 2u);   // both contexts
        EXPECT_EQ(OfIn(got, SM_PDP_CTXDEACTIVATE_IND)[0].body, (Octets{0, 7}));
        EXPECT_EQ(OfIn(got, SM_PDP_CTXDEACTIVATE_IND)[1].body, (Octets{1, 7}));
        EXPECT_TRUE(OfIn(got, SM_PDP_CTXACTIVATE_REJ).empty());
        PostBody(SM_DEACTIVATE_RSP, sm_DeactivateRsp_t{5});
        PostBody(SM_DEACTIVATE_RSP, sm_DeactivateRsp_t{6});
        Sleep(40'000);
        EXPECT_TRUE(Take().empty());

        // A routing-area update that finds the context inactive in the network ends it locally.
        Activate();
        Take();
        mmp_RauAccPdpStatusInd_t rau{16, {}};
        rau.Status[5] = 1;
        PostBody(MMP_RAUACC_PDP_STATUS_IND, rau);
        EXPECT_TRUE(Take().empty());
        rau.Status[5] = 0;
        PostBody(MMP_RAUACC_PDP_STATUS_IND, rau);
        got = Take();
        ASSERT_EQ(OfIn(got, SM_PDP_CTXDEACTIVATE_IND).size(), 1u);
        EXPECT_EQ(OfIn(got, SM_PDP_CTXDEACTIVATE_IND)[0].body, (Octets{0, 38}));
        PostBody(SM_DEACTIVATE_RSP, sm_DeactivateRsp_t{5});
        EXPECT_TRUE(Air().empty());
        PostBody(SM_PDP_CTXDEACTIVATE_REQ, api_PdpCtxDeactivateReq_t{0, 36});
        EXPECT_EQ(Of(SM_PDP_CTXDEACTIVATE_CNF).size(), 1u);
        EXPECT_TRUE(Air().empty());
    });
}

}  // namespace
