// The Gb double against libosmogb playing the SGSN's NS and BSSGP in the same process, under the
// real LLC: the double brings its BVCs up, a GMM message LLC frames for SAPI 1 reaches the SGSN
// as UL-UNITDATA with the TLLI GMM gave RR and the cell the test set, and the SGSN's DL-UNITDATA
// reaches GMM's mailbox through LLC.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <optional>

extern "C" {
#include <osmocom/core/msgb.h>
#include <osmocom/core/sockaddr_str.h>
#include <osmocom/core/socket.h>
#include <osmocom/core/talloc.h>
#include <osmocom/gprs/gprs_bssgp.h>
#include <osmocom/gprs/gprs_ns2.h>
#include <osmocom/gsm/gsm48.h>
#include <osmocom/gsm/prim.h>
}

#include "gb_double.h"
#include "il_window.h"
#include "itf_il.h"
#include "itf_llc.h"
#include "itf_rlu.h"
#include "llc.h"
#include "mm_test_sim_double.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"
#include "sxr_tls.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

constexpr u8 kMmMbx = 5, kSndMbx = 16, kApiMbx = 10;
constexpr u32 kTlli = 0xC0001234u;
constexpr u16 kNsei = 101, kBvci = 1801;

// ---- The SGSN: libosmogb's NS and BSSGP ----

struct UlUnitData {
    u32 tlli;
    u16 cellId;
    gprs_ra_id ra;
    std::vector<u8> llc;
};
std::vector<UlUnitData> g_ul;
gprs_ns2_inst* g_sgsn;

int SgsnNsPrim(osmo_prim_hdr* oph, void*)
{
    auto* nsp = reinterpret_cast<osmo_gprs_ns2_prim*>(oph);
    if (oph->primitive == GPRS_NS2_PRIM_UNIT_DATA && oph->operation == PRIM_OP_INDICATION) {
        msgb_bssgph(oph->msg) = oph->msg->l3h;
        msgb_bvci(oph->msg) = nsp->bvci;
        msgb_nsei(oph->msg) = nsp->nsei;
        bssgp_rcvmsg(oph->msg);
    }
    if (oph->msg != nullptr) { msgb_free(oph->msg); }
    return 0;
}

int SgsnSend(void*, msgb* msg)
{
    osmo_gprs_ns2_prim nsp{};
    nsp.nsei = msgb_nsei(msg);
    nsp.bvci = msgb_bvci(msg);
    osmo_prim_init(&nsp.oph, SAP_NS, GPRS_NS2_PRIM_UNIT_DATA, PRIM_OP_REQUEST, msg);
    return gprs_ns2_recv_prim(g_sgsn, &nsp.oph);
}

osmo_sockaddr Address(u16 port)
{
    osmo_sockaddr_str str{};
    osmo_sockaddr sa{};
    EXPECT_EQ(osmo_sockaddr_str_from_str(&str, "127.0.0.1", port), 0);
    EXPECT_EQ(osmo_sockaddr_str_to_sockaddr(&str, &sa.u.sas), 0);
    return sa;
}

gprs_ns2_vc_bind* g_sgsnBind;

bool BindSgsn(u16 port)
{
    g_sgsn = gprs_ns2_instantiate(gb_double::OsmoContext(), SgsnNsPrim, nullptr);
    const osmo_sockaddr local = Address(port);
    bssgp_set_bssgp_callback(SgsnSend, nullptr);
    return gprs_ns2_ip_bind(g_sgsn, "sgsn", &local, 0, &g_sgsnBind) >= 0;
}

// The SGSN's side of the NS link to the PCU, once the PCU listens (its first NS-ALIVE is heard).
bool ConnectSgsn(u16 pcuPort)
{
    gprs_ns2_nse* nse = gprs_ns2_create_nse2(g_sgsn, kNsei, GPRS_NS2_LL_UDP, GPRS_NS2_DIALECT_STATIC_ALIVE, true);
    const osmo_sockaddr pcu = Address(pcuPort);
    return nse != nullptr && gprs_ns2_ip_connect(g_sgsnBind, &pcu, nse, kNsei) != nullptr;
}

void SendDownlink(u32 tlli, const std::vector<u8>& frame)
{
    msgb* msg = bssgp_msgb_alloc();
    std::memcpy(msgb_put(msg, frame.size()), frame.data(), frame.size());
    msgb_tlli(msg) = tlli;
    msgb_bvci(msg) = kBvci;
    msgb_nsei(msg) = kNsei;
    bssgp_dl_ud_par dup{};
    char imsi[] = "001010123456789";
    dup.imsi = imsi;
    ASSERT_GE(bssgp_tx_dl_ud(msg, 1000, &dup), 0);
}

// ---- The firmware side: the real LLC, the double under it, recorders above ----

constexpr sxs_TaskCfg_t kTasks[] = {
    sxs_StackTask(SXS_TASK_RR, gb_double::kRrTask),     sxs_StackTask(SXS_TASK_RLU, gb_double::kRluTask),
    sxs_StackTask(SXS_TASK_LLC, llc_TaskParse),         sxs_StackTask(SXS_TASK_MM, task_bench::kRecorder<kMmMbx>),
    sxs_StackTask(SXS_TASK_SNDCP, task_bench::kRecorder<kSndMbx>), sxs_StackTask(SXS_TASK_API, task_bench::kRecorder<kApiMbx>),
};

// A UI frame of SAPI 1 as the network sends it, with its check sequence (TS 44.064 6.4.2.3).
std::vector<u8> NetworkUi(u16 nu, const std::vector<u8>& info)
{
    std::vector<u8> f{0x41, static_cast<u8>(0xC0 | nu >> 6), static_cast<u8>((nu & 0x3F) << 2 | 1)};
    f.insert(f.end(), info.begin(), info.end());
    u8 fcs[3];
    sxr_ComputeFcs(static_cast<u32>(f.size()), f.data(), fcs);
    f.insert(f.end(), fcs, fcs + 3);
    return f;
}

// What GMM does: the TLLI to RR and LLC, then a GMM message into LLC's SAPI-1 queue.
void GmmSends(u8 sapi1Queue, const std::vector<u8>& l3, u8 action)
{
    task_bench::Post(3, 0x00030421u, 0, {0x34, 0x12, 0x00, 0xC0});   // MAC_NEWTLLI_IND
    task_bench::Post(LLC_MBX, LLC_TLLI_IND, 0, {0x34, 0x12, 0x00, 0xC0, 0, 0, 0, 0});
    const llc_UnitDataReq_t hdr{LLC_CAUSE_MM_SIGNALLING, 1, 9, 1, 3, action, 0x21};
    std::vector<u8> h(sizeof hdr);
    std::memcpy(h.data(), &hdr, sizeof hdr);
    void* msg = task_bench::NewMessage(LLC_UNITDATA_REQ, 0, il_BodyBytes(h, l3, 41));
    ASSERT_TRUE(_sxr_QueueLast(msg, sapi1Queue, TRUE));
    u32 evt[4] = {LLC_QUEUEDATA_REQ, 1, 0, 0};
    sxr_Send(evt, LLC_MBX, SXR_SEND_EVT);
}

TEST(GbDouble, CarriesLlcFramesToAndFromALibosmogbSgsn)
{
    mm_double::Reset();   // LLC asks whether the SIM is a test SIM: it is not
    task_bench::RunOnNewChip({.stack = kTasks, .scenario = [] {
        // Ports of this process, so that tests running side by side do not meet.
        const u16 pcuPort = static_cast<u16>(24000 + (getpid() % 4000) * 2);
        ASSERT_TRUE(BindSgsn(static_cast<u16>(pcuPort + 1)));
        gb_double::Config cfg;
        cfg.localPort = pcuPort;
        cfg.sgsnPort = static_cast<u16>(pcuPort + 1);
        cfg.nsei = kNsei;
        cfg.bvci = kBvci;
        cfg.lac = 0x0001;
        cfg.rac = 0;
        cfg.cellId = 0x0007;
        ASSERT_TRUE(gb_double::Start(cfg));
        ASSERT_TRUE(ConnectSgsn(pcuPort));
        ASSERT_TRUE(gb_double::PumpUntil(gb_double::BvcsUp, 5000)) << gb_double::Stage();
        // The SGSN knows the cell from the BVC reset.
        const bssgp_bvc_ctx* bvc = btsctx_by_bvci_nsei(kBvci, kNsei);
        ASSERT_NE(bvc, nullptr);
        EXPECT_EQ(bvc->cell_id, 0x0007);
        EXPECT_EQ(bvc->ra_id.lac, 0x0001);

        const auto queues = task_bench::Take(task_bench::Message(LLC_QUEUECREATE_IND, 0));
        std::optional<u8> sapi1;
        for (const auto& q : queues) {
            if (q.At(0) == 1) { sapi1 = q.At(1); }
        }
        ASSERT_TRUE(sapi1.has_value());
        const std::vector<u8> status{0x08, 0x20, 0x61};   // GMM STATUS, cause 97
        GmmSends(*sapi1, status, 0x0D);                    // report asked
        ASSERT_TRUE(gb_double::PumpUntil([] { return !g_ul.empty(); }, 5000));
        EXPECT_EQ(gb_double::Tlli(0), kTlli);
        EXPECT_EQ(g_ul[0].tlli, kTlli);
        EXPECT_EQ(g_ul[0].cellId, 0x0007);
        EXPECT_EQ(g_ul[0].ra.lac, 0x0001);
        const std::vector<u8>& f = g_ul[0].llc;
        ASSERT_EQ(f.size(), 3 + status.size() + 3);
        EXPECT_EQ(f[0] & 0x0F, 1) << "SAPI 1";
        EXPECT_EQ(std::vector<u8>(f.begin() + 3, f.end() - 3), status);
        u8 fcs[3];
        sxr_ComputeFcs(static_cast<u32>(f.size() - 3), f.data(), fcs);
        EXPECT_EQ(std::vector<u8>(f.end() - 3, f.end()), std::vector<u8>(fcs, fcs + 3));
        const auto synch = task_bench::WaitFor(task_bench::Message(RLU_SYNCH_IND, 0), 1000);
        ASSERT_TRUE(synch.has_value());
        EXPECT_EQ(synch->At(0), 0x21);

        const std::vector<u8> info{0x08, 0x21, 0x00};   // a GMM message from the network
        SendDownlink(kTlli, NetworkUi(0, info));
        ASSERT_TRUE(gb_double::PumpUntil([] { return gb_double::DownlinkCount() == 1; }, 5000));
        const auto ind = task_bench::WaitFor(task_bench::Message(LLC_UNITDATA_IND, 0), 1000);
        ASSERT_TRUE(ind.has_value());
        EXPECT_EQ(ind->mbx, kMmMbx);
        EXPECT_EQ(il_WindowOf(ind->body).data, info);
        gb_double::Stop();
        gprs_ns2_free(g_sgsn);
        g_sgsn = nullptr;
        task_bench::Take([](const task_bench::Got&) { return true; });
    }});
}

}  // namespace

// The SGSN's BSSGP hands its users what it received: the UL-UNITDATA is recorded.
extern "C" int bssgp_prim_cb(osmo_prim_hdr* oph, void*)
{
    auto* bp = reinterpret_cast<osmo_bssgp_prim*>(oph);
    if (oph->sap == SAP_BSSGP_LL && oph->primitive == PRIM_BSSGP_UL_UD) {
        UlUnitData u{bp->tlli, 0, {}, {}};
        if (TLVP_PRESENT(bp->tp, BSSGP_IE_CELL_ID)) { u.cellId = bssgp_parse_cell_id(&u.ra, TLVP_VAL(bp->tp, BSSGP_IE_CELL_ID)); }
        if (TLVP_PRESENT(bp->tp, BSSGP_IE_LLC_PDU)) {
            const u8* v = TLVP_VAL(bp->tp, BSSGP_IE_LLC_PDU);
            u.llc.assign(v, v + TLVP_LEN(bp->tp, BSSGP_IE_LLC_PDU));
        }
        g_ul.push_back(std::move(u));
    }
    return 0;
}
