/*
 * Links LLC to an SGSN through one file-wide state. Start opens the NS instance; while Pump serves
 * the sockets, NsPrim takes the link up in order: NS recovery, reset of the signalling BVC, then
 * reset of the cell's BVC. Uplink frames go from RluEvent through SendUplink to SendBssgp, and
 * downlink PDUs come through FromSgsn and ToLlc to LLC's mailbox. RrMsg stores the TLLI that
 * labels uplink frames and picks the SIM for downlink ones, so a frame drained before it has run
 * goes up with TLLI 0.
 */
#include "gb_double.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

extern "C" {
#include <osmocom/core/bits.h>
#include <osmocom/core/application.h>
#include <osmocom/core/logging.h>
#include <osmocom/core/msgb.h>
#include <osmocom/core/select.h>
#include <osmocom/core/sockaddr_str.h>
#include <osmocom/core/socket.h>
#include <osmocom/core/talloc.h>
#include <osmocom/gprs/gprs_bssgp.h>
#include <osmocom/gprs/gprs_ns2.h>
#include <osmocom/gprs/protocol/gsm_08_18.h>
#include <osmocom/gsm/gsm48.h>
#include <osmocom/gsm/prim.h>
#include <osmocom/gsm/tlv.h>
}

#include "itf_il.h"
#include "itf_llc.h"
#include "itf_rlu.h"
#include "msg_head.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"
#include "sxs_task.h"
#include "task_bench.h"

namespace gb_double {

namespace {

constexpr u32 kMacNewTlliInd = 0x00030421u;   // GMM -> RR: the TLLI to use
constexpr u8 kMmMbx = 5;
constexpr u32 kSims = 2;
constexpr u16 kSignallingBvci = 0;
const u8 kQos[3] = {0x00, 0x00, 0x00};       // best effort

// Shared by the scenario's calls and the task callbacks. Start clears the link flags, counters and
// TLLIs but must leave rluQueue alone, because RluInit fills it when the task starts and LLC
// already knows those queue numbers.
struct State {
    Config cfg;
    void* ctx = nullptr;
    gprs_ns2_inst* nsi = nullptr;
    bool nsUp = false;
    bool sigUp = false;
    bool ptpUp = false;
    u8 rluQueue[kSims] = {0xFF, 0xFF};
    u32 tlli[kSims] = {};
    u32 up = 0, down = 0;
    std::vector<u8> lastUp;
    u32 sinceReset = 0;   // simulated ms since the last BVC-RESET not yet acknowledged
};
State g;

gprs_ra_id RaId()
{
    gprs_ra_id ra{};
    ra.mcc = g.cfg.mcc;
    ra.mnc = g.cfg.mnc;
    ra.lac = g.cfg.lac;
    ra.rac = g.cfg.rac;
    return ra;
}

// Hands one BSSGP PDU to NS for `bvci`; NS takes the msgb.
void SendBssgp(msgb* msg, u16 bvci)
{
    osmo_gprs_ns2_prim nsp{};
    nsp.nsei = g.cfg.nsei;
    nsp.bvci = bvci;
    osmo_prim_init(&nsp.oph, SAP_NS, GPRS_NS2_PRIM_UNIT_DATA, PRIM_OP_REQUEST, msg);
    EXPECT_GE(gprs_ns2_recv_prim(g.nsi, &nsp.oph), 0);
}

// BVC-RESET of `bvci` (TS 48.018 10.4.12); the cell's BVC names its cell.
void ResetBvc(u16 bvci)
{
    // Restarts the interval Pump measures, so an automatic repeat comes a full kResetRepeat after
    // the latest reset, whoever asked for it.
    g.sinceReset = 0;
    msgb* msg = bssgp_msgb_alloc();
    msgb_put_u8(msg, BSSGP_PDUT_BVC_RESET);
    // The element holds the BVCI in network byte order: 1801 is 0x0709 and is sent as 07 09.
    const u16 be = osmo_htons(bvci);
    msgb_tvlv_put(msg, BSSGP_IE_BVCI, 2, reinterpret_cast<const u8*>(&be));
    const u8 cause = BSSGP_CAUSE_OML_INTERV;
    msgb_tvlv_put(msg, BSSGP_IE_CAUSE, 1, &cause);
    if (bvci != kSignallingBvci) {
        u8 cell[8];
        const gprs_ra_id ra = RaId();
        bssgp_create_cell_id(cell, &ra, g.cfg.cellId);
        msgb_tvlv_put(msg, BSSGP_IE_CELL_ID, sizeof cell, cell);
    }
    // Even the reset of the cell's BVC travels on the signalling BVC; the BVCI element inside says
    // which one is meant.
    SendBssgp(msg, kSignallingBvci);
}

// UL-UNITDATA (TS 48.018 10.2.2) of one LLC frame on the cell's BVC.
void SendUplink(u32 tlli, const u8* frame, u16 len)
{
    g.lastUp.assign(frame, frame + len);
    msgb* msg = bssgp_msgb_alloc();
    msgb_put_u8(msg, BSSGP_PDUT_UL_UNITDATA);
    // TLLI and QoS profile have no tag or length, so they must stand before the tagged elements:
    // type in octet 0, TLLI in 1 to 4, QoS in 5 to 7, elements from 8 on. FromSgsn relies on the
    // same layout downlink.
    const u32 be = osmo_htonl(tlli);
    std::memcpy(msgb_put(msg, 4), &be, 4);
    std::memcpy(msgb_put(msg, 3), kQos, 3);
    u8 cell[8];
    const gprs_ra_id ra = RaId();
    bssgp_create_cell_id(cell, &ra, g.cfg.cellId);
    msgb_tvlv_put(msg, BSSGP_IE_CELL_ID, sizeof cell, cell);
    msgb_tvlv_put(msg, BSSGP_IE_LLC_PDU, len, frame);
    SendBssgp(msg, g.cfg.bvci);
    ++g.up;
}

// RLD_DATA_IND {TLLI} carrying one downlink frame to LLC.
void ToLlc(u32 sim, u32 tlli, const u8* frame, u16 len)
{
    const u32 size = IL_MSG_DATA_START + len;
    void* msg = _sxr_HMalloc(size, SXR_POOL_IDX);
    std::memset(msg, 0, size);
    *il_Head(msg) = {RLD_DATA_IND, sim};
    *il_Hdr<rld_DataInd_t>(msg) = {tlli};
    // DataLen is the end of the window counted from Data, not a length; with the offset at 0 the
    // two are the same.
    il_Body(msg)->DataOffset = 0;
    il_Body(msg)->DataLen = len;
    std::memcpy(il_Body(msg)->Data, frame, len);
    sxr_Send(msg, LLC_MBX, 0);
    ++g.down;
}

// A BSSGP PDU from the SGSN.
void FromSgsn(const u8* pdu, int len, u16 bvci)
{
    if (len < 1) { return; }
    const u8 type = pdu[0];
    // Eight octets are the type, the TLLI and the QoS profile. A shorter DL-UNITDATA falls through
    // to the code below, which acts on nothing but a reset acknowledgement, and so has no effect.
    if (type == BSSGP_PDUT_DL_UNITDATA && len >= 8) {
        u32 be;
        // Copied out because octet 1 of the PDU need not be aligned for a 32-bit read.
        std::memcpy(&be, pdu + 1, 4);
        const u32 tlli = osmo_ntohl(be);
        tlv_parsed tp;
        if (bssgp_tlv_parse(&tp, pdu + 8, len - 8) < 0 || !TLVP_PRESENT(&tp, BSSGP_IE_LLC_PDU)) {
            ADD_FAILURE() << "DL-UNITDATA without an LLC PDU";
            return;
        }
        // The SIM whose TLLI the SGSN names; SIM 0 when neither has it (a foreign TLLI in flight).
        const u32 sim = g.tlli[1] == tlli && g.tlli[0] != tlli ? 1 : 0;
        // If both SIMs hold the same TLLI the frame goes to SIM 0 too; SIM 1 gets it only when it
        // alone matches.
        ToLlc(sim, tlli, TLVP_VAL(&tp, BSSGP_IE_LLC_PDU), TLVP_LEN(&tp, BSSGP_IE_LLC_PDU));
        return;
    }
    tlv_parsed tp;
    // In the PDUs handled from here on, the elements are taken to start right after the type
    // octet; what does not parse is dropped without failing the test.
    if (bssgp_tlv_parse(&tp, pdu + 1, len - 1) < 0) { return; }
    if (type == BSSGP_PDUT_BVC_RESET_ACK && TLVP_PRES_LEN(&tp, BSSGP_IE_BVCI, 2)) {
        const u16 acked = osmo_load16be(TLVP_VAL(&tp, BSSGP_IE_BVCI));
        if (acked == kSignallingBvci) {
            g.sigUp = true;
            // The cell's BVC is reset only once the signalling BVC is acknowledged, so the second
            // step is started from the first one's answer.
            ResetBvc(g.cfg.bvci);
        } else if (acked == g.cfg.bvci) {
            g.ptpUp = true;
        }
    }
    (void)bvci;
}

int NsPrim(osmo_prim_hdr* oph, void*)
{
    if (oph->sap != SAP_NS) { return 0; }
    auto* nsp = reinterpret_cast<osmo_gprs_ns2_prim*>(oph);
    if (oph->primitive == GPRS_NS2_PRIM_UNIT_DATA && oph->operation == PRIM_OP_INDICATION) {
        FromSgsn(static_cast<const u8*>(msgb_l3(oph->msg)), static_cast<int>(msgb_l3len(oph->msg)), nsp->bvci);
    } else if (oph->primitive == GPRS_NS2_PRIM_STATUS && nsp->u.status.cause == GPRS_NS2_AFF_CAUSE_RECOVERY) {
        // No other status cause is handled, so the flag stays set until Start or Stop clears it.
        g.nsUp = true;
        ResetBvc(kSignallingBvci);
    }
    // The message is freed last because FromSgsn works on pointers into it; ToLlc has copied the
    // frame into its own block by then.
    if (oph->msg != nullptr) { msgb_free(oph->msg); }
    return 0;
}

// ---- The tasks ----

void RluInit()
{
    // One queue for each SIM, announced to LLC by number. RluEvent later tells the SIM from the
    // queue a frame was in.
    for (u32 sim = 0; sim < kSims; ++sim) {
        g.rluQueue[sim] = _sxr_NewQueue("Gb double LLC frames", nullptr);
        sxr_Send(task_bench::NewMessage(RLU_QUEUECREATE_IND, sim, {g.rluQueue[sim]}), LLC_MBX, 0);
    }
}

void SynchInd(u32 sim, u8 ref)
{
    sxr_Send(task_bench::NewMessage(RLU_SYNCH_IND, sim, {ref, RLU_SYNCH_SENT}), kMmMbx, 0);
}

// The frames LLC queued: each goes up as it stands; one that asks for a report is reported sent.
void RluEvent(u32*)
{
    // The event's content is not looked at: one event drains the queues of both SIMs, so frames
    // that piled up behind it all go out, and a later event that finds them empty does nothing.
    for (u32 sim = 0; sim < kSims; ++sim) {
        while (void* frame = sxr_QueueRmvFirst(g.rluQueue[sim])) {
            const IlBody_t* il = il_Body(frame);
            const rlu_DataReq_t hdr = *il_Hdr<rlu_DataReq_t>(frame);
            // The frame is the window from DataOffset up to DataLen: offset 5 and end 25 give 20
            // octets. It must hold at least one octet and end inside the allocated block before it
            // is read.
            if (il->DataOffset < il->DataLen && IL_MSG_DATA_START + il->DataLen <= sxr_GetMemSize(frame)) {
                // With no NS instance the frame is dropped, yet a report it asks for is still sent
                // below and its block is still freed.
                if (g.nsi != nullptr) {
                    SendUplink(g.tlli[sim], il->Data + il->DataOffset, static_cast<u16>(il->DataLen - il->DataOffset));
                }
            } else {
                ADD_FAILURE() << "frame window outside its block";
            }
            // Either bit is enough. The report says sent at once, without waiting for the SGSN,
            // and returns the reference from the frame's header.
            if ((hdr.PAction & (RLU_PACTION_SYNCH_TX | RLU_PACTION_SYNCH_ACK)) != 0) { SynchInd(sim, hdr.Ref); }
            _sxr_HFree(&frame);
        }
    }
}

void RluMsg(void* msg) { task_bench::Record(msg, RLU_MBX); }

void RrMsg(void* msg)
{
    const MsgHead_t head = *il_Head(msg);
    // The TLLI lies directly behind the head, so the block must reach 4 octets past it; SimId is
    // checked because it indexes the table.
    if (head.Id == kMacNewTlliInd && head.SimId < kSims && sxr_GetMemSize(msg) >= sizeof(MsgHead_t) + 4) {
        std::memcpy(&g.tlli[head.SimId], il_Head(msg) + 1, 4);
    }
    task_bench::Record(msg, RR_MBX);
}

osmo_sockaddr Address(const std::string& ip, u16 port)
{
    osmo_sockaddr_str str{};
    osmo_sockaddr sa{};
    EXPECT_EQ(osmo_sockaddr_str_from_str(&str, ip.c_str(), port), 0);
    EXPECT_EQ(osmo_sockaddr_str_to_sockaddr(&str, &sa.u.sas), 0);
    return sa;
}

}  // namespace

const sxs_TaskParse_t kRluTask{RluInit, RluMsg, RluEvent, RLU_MBX};
const sxs_TaskParse_t kRrTask{nullptr, RrMsg, [](u32* e) { task_bench::RecordEvent(e, RR_MBX); }, RR_MBX};

// Created on the first call and kept for the life of the process, so logging is set up once
// however many runs follow.
void* OsmoContext()
{
    if (g.ctx == nullptr) {
        g.ctx = talloc_named_const(nullptr, 0, "gb double");
        static const log_info kNoCategories{};
        osmo_init_logging2(g.ctx, &kNoCategories);
        // libosmocore's own log lines stay out of the test's output.
        log_set_all_filter(osmo_stderr_target, 0);
        log_set_log_level(osmo_stderr_target, LOGL_FATAL);
    }
    return g.ctx;
}

// Stop must come before a second Start, since nsi is overwritten. True means the endpoint is
// connected, not that the link is up: that happens under Pump, and PumpUntil with BvcsUp can wait
// for it.
bool Start(const Config& config)
{
    g.cfg = config;
    g.nsUp = g.sigUp = g.ptpUp = false;
    g.up = g.down = 0;
    g.tlli[0] = g.tlli[1] = 0;
    g.nsi = gprs_ns2_instantiate(OsmoContext(), NsPrim, nullptr);
    if (g.nsi == nullptr) { return false; }
    gprs_ns2_vc_bind* bind = nullptr;
    const osmo_sockaddr local = Address(config.localIp, config.localPort);
    if (gprs_ns2_ip_bind(g.nsi, "gb double", &local, 0, &bind) < 0) {
        Stop();
        return false;
    }
    gprs_ns2_nse* nse = gprs_ns2_create_nse(g.nsi, config.nsei, GPRS_NS2_LL_UDP,
                                                config.ipaccess ? GPRS_NS2_DIALECT_IPACCESS : GPRS_NS2_DIALECT_STATIC_ALIVE);
    const osmo_sockaddr remote = Address(config.sgsnIp, config.sgsnPort);
    if (nse == nullptr || gprs_ns2_ip_connect(bind, &remote, nse, config.nsvci) == nullptr) {
        Stop();
        return false;
    }
    return true;
}

// Does no harm when nothing is open. Counters, TLLIs and the last uplink frame stay readable
// afterwards.
void Stop()
{
    if (g.nsi != nullptr) { gprs_ns2_free(g.nsi); }
    g.nsi = nullptr;
    g.nsUp = g.sigUp = g.ptpUp = false;
}

void SetCell(u16 lac, u8 rac, u16 cellId)
{
    g.cfg.lac = lac;
    g.cfg.rac = rac;
    g.cfg.cellId = cellId;
    // Before the signalling BVC is up the new values simply wait in cfg, where the coming reset of
    // the cell's BVC reads them. Afterwards ptpUp drops until the SGSN acknowledges, so BvcsUp can
    // be waited for again.
    if (g.sigUp) {
        g.ptpUp = false;
        ResetBvc(g.cfg.bvci);
    }
}

void Pump(u32 ms)
{
    constexpr u32 kStep = 5;
    // A reset the SGSN did not acknowledge (it may come before the SGSN sees its link alive) is
    // repeated, as a PCU's T2 repeats it.
    constexpr u32 kResetRepeat = 200;
    // Time passes in whole steps: Pump(12) takes three of them, 15 ms, and Pump(0) serves the
    // sockets without sleeping.
    for (u32 t = 0; t < ms; t += kStep) {
        // The argument 1 makes the call poll; blocking here would hold up the simulated tasks.
        while (osmo_select_main(1) > 0) {}
        task_bench::Sleep(kStep);
        g.sinceReset += kStep;
        if (g.nsi != nullptr && g.nsUp && !g.ptpUp && g.sinceReset >= kResetRepeat) {
            // Repeats the step the link is stuck at: the signalling BVC first, the cell's BVC once
            // signalling is up.
            ResetBvc(g.sigUp ? g.cfg.bvci : kSignallingBvci);
        }
    }
    while (osmo_select_main(1) > 0) {}
}

bool PumpUntil(const std::function<bool()>& done, u32 maxMs)
{
    constexpr u32 kStep = 5;
    // The condition is tested before each step, so one that already holds costs no time. Because
    // of the <=, maxMs 10 allows three steps, 15 ms, before the last test.
    for (u32 t = 0; t <= maxMs; t += kStep) {
        if (done()) { return true; }
        Pump(kStep);
    }
    return done();
}

bool BvcsUp() { return g.nsUp && g.sigUp && g.ptpUp; }
int Stage() { return (g.nsUp ? 1 : 0) + (g.sigUp ? 2 : 0) + (g.ptpUp ? 4 : 0); }
u32 Tlli(u32 sim) { return sim < kSims ? g.tlli[sim] : 0; }
u32 UplinkCount() { return g.up; }
u32 DownlinkCount() { return g.down; }
const std::vector<u8>& LastUplink() { return g.lastUp; }

}  // namespace gb_double
