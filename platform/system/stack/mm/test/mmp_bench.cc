// The GPRS machine's bench on the CS machine's: LLC's SAPI-1 queue played by the test.
#include "api_msg.h"
#include "mmp_bench.h"

#include <gtest/gtest.h>

#include <cstring>

#include "api_cap.h"
#include "il_window.h"
#include "itf_il.h"
#include "itf_rlu.h"
#include "itf_stack_cfg.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_task.h"
#include "rr_evt.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_tim.h"
#include "task_bench.h"

namespace mmp_bench {

const Bytes kPtmsi{0x0A, 0x0B, 0x0C, 0x0D};

namespace {

// 0xFF means no queue is announced; NextGmm tests for it before it asks the queue's load.
u8 g_queue = 0xFF;
// The lambda given to RunMm captures nothing, so the scenario reaches it through this variable.
void (*g_scenario)();
// Written by GprsCell and read by both accept builders. Before the first GprsCell it is empty, and
// an accept built then would lack its five LAI octets.
Bytes g_lai;


}  // namespace

void RunGmm(void (*scenario)(), sim::Time limit)
{
    g_scenario = scenario;
    mmc_bench::RunMm(
        [] {
            g_queue = 0xFF;
            g_scenario();
            // What the stop makes GMM send (a detach and its repetitions) is taken here; then
            // the queue is withdrawn, so that nothing more waits in it.
            mmc_bench::PostMm(mmc_bench::kStkStopReq, {0});
            // NextGmm gives up only after 16 s without a message, so each of the seven rounds ends
            // on such a silence. Reporting each message as sent lets GMM go on to its next step.
            for (int i = 0; i < 7; ++i) {
                while (auto up = NextGmm(16000, 100)) { Sent(*up); }
            }
            Post(LLC_QUEUECREATE_IND, {MMP_SAPI_GMM, 0xFF});
            g_queue = 0xFF;
        },
        mmc_bench::Card(), limit);
}

void Start(const Bytes& imsi, const Bytes& lai)
{
    sap_StackCfg[mmc_bench::kSim] = sap_StackCfgDefal;
    // With the automatic attach off, the attach starts when the test posts MMP_ATTACH_REQ.
    sap_StackCfg[mmc_bench::kSim].AutoGprsAttach = FALSE;
    api_BuildMsNwkCap(mmc_bench::kSim, &sap_StackCfg[mmc_bench::kSim]);
    (void)api_BuildMsRACap(mmc_bench::kSim, &sap_StackCfg[mmc_bench::kSim], API_DEFAULT_BANDS);
    mmc_bench::OpenSim(imsi, false, lai, true, {0x01, 0x02, 0x03, 0x04});
    mmc_bench::StartStack();
    g_queue = _sxr_NewQueue("test SAPI1", nullptr);
    Post(LLC_QUEUECREATE_IND, {MMP_SAPI_GMM, g_queue});
    mmc_bench::Forget();
}

void GprsCell(const Bytes& lai, u8 rac, u8 nmo, u8 serv, u16 arfcn, u8 attFlag)
{
    // Zero-initialised, because the whole struct is posted as raw octets and the fields not set
    // here go out too.
    rr_CellInd_t cell{};
    cell.Arfcn = arfcn;
    cell.Bsic = 7;
    cell.AttFlag = attFlag;
    cell.T3212Duration = 0;   // no periodic location updating either
    std::memcpy(cell.Lai, lai.data(), 5);
    cell.Rac = rac;
    cell.NMO = nmo;
    cell.PrioAccThr = 6;
    cell.AvailableServ = serv;
    g_lai = lai;
    const u8* p = reinterpret_cast<const u8*>(&cell);
    Post(RR_CELL_IND, Bytes(p, p + sizeof cell));
}

std::optional<Uplink> NextGmm(u32 limitMs, u32 stepMs)
{
    if (!task_bench::WaitUntil([] { return g_queue != 0xFF && sxr_QueueGetLoad(g_queue) != 0; }, limitMs, stepMs)) {
        return std::nullopt;
    }
    // From here the test owns the item. Its size and contents must be read before _sxr_HFree; the
    // Uplink keeps copies and outlives it.
    void* item = sxr_QueueRmvFirst(g_queue);
    Uplink up;
    const u16 size = sxr_GetMemSize(item);
    const u8* b = static_cast<const u8*>(item) + sizeof(MsgHead_t);
    const il_Window w = il_WindowOf(Bytes(b, b + (size - sizeof(MsgHead_t))));
    up.l3 = w.data;
    std::memcpy(&up.hdr, w.hdr.data(), sizeof up.hdr);
    EXPECT_EQ(static_cast<MsgHead_t*>(item)->Id, LLC_UNITDATA_REQ);
    _sxr_HFree(&item);
    return up;
}

// A message that does come is taken from the queue and lost to later calls.
bool NoGmm(u32 limitMs, u32 stepMs) { return !NextGmm(limitMs, stepMs).has_value(); }

// The reference ties the report to its message. The retransmission timer starts from this report,
// so a test that leaves it out sees no repetition.
void Sent(const Uplink& up) { Post(RLU_SYNCH_IND, {up.hdr.Ref, RLU_SYNCH_SENT}); }

void Deleted(const Uplink& up) { Post(RLU_SYNCH_IND, {up.hdr.Ref, RLU_SYNCH_DELETED}); }

void Dl(const Bytes& l3) { Post(LLC_UNITDATA_IND, il_BodyBytes({}, l3, 8)); }

void Post(u32 id, const Bytes& body)
{
    mmc_bench::PostMm(id, body);
    // Gives MM time to handle the message, so that callers can check state and queues straight
    // after.
    task_bench::Sleep(10);
}

u8 State() { return mmp_Fsm[mmc_bench::kSim].CurState & FSM_STATE_MASK; }

bool Timer(u32 id) { return mmc_bench::TimerRunning(id); }

std::vector<u8> RauStatuses()
{
    std::vector<u8> out;
    // The status is the second octet. A shorter body gives 0xFF, so the list still has one entry
    // per message.
    for (const Bytes& b : Bodies(RR_RAUPD_STA)) { out.push_back(b.size() > 1 ? b[1] : 0xFF); }
    return out;
}

std::vector<Bytes> Bodies(u32 id)
{
    task_bench::Sleep(5);
    std::vector<Bytes> out;
    for (const task_bench::Got& g : task_bench::Take(task_bench::Message(id))) { out.push_back(g.body); }
    return out;
}

size_t SignallingPurges()
{
    size_t n = 0;
    for (const Bytes& b : Bodies(RLU_PURGE_REQ)) { n += !b.empty() && b[0] == RLU_CAUSE_MM_SIGNALLING ? 1 : 0; }
    return n;
}

Bytes AttachAccept(u8 result, bool withPtmsi, const Bytes& after, const Bytes& before)
{
    // TS 24.008 9.4.2: result, T3312 (unit 1 minute: 54), radio priority 4, RAI.
    Bytes acc{0x08, 0x02, result, 0x36, 0x04};
    acc.insert(acc.end(), g_lai.begin(), g_lai.end());
    // Fixed at 1 whatever RAC the last GprsCell had: after GprsCell(kLai, 2) the accept still
    // names RAC 1, as a repeated older accept would.
    acc.push_back(0x01);   // RAC
    acc.insert(acc.end(), before.begin(), before.end());
    if (withPtmsi) {
        // Length 5 is the type octet 0xF4 plus the four P-TMSI octets.
        acc.insert(acc.end(), {0x18, 0x05, 0xF4});
        acc.insert(acc.end(), kPtmsi.begin(), kPtmsi.end());
    }
    acc.insert(acc.end(), after.begin(), after.end());
    return acc;
}

Bytes RauAccept(u8 resultAndStandby, u8 rac, const Bytes& extra)
{
    Bytes acc{0x08, 0x09, resultAndStandby, 0x21};
    acc.insert(acc.end(), g_lai.begin(), g_lai.end());
    acc.push_back(rac);
    acc.insert(acc.end(), extra.begin(), extra.end());
    return acc;
}

bool AttachSent()
{
    Start();
    GprsCell(kLai);
    Post(MMP_ATTACH_REQ, {1});
    const auto req = NextGmm();
    if (req) { Sent(*req); }
    return req.has_value();
}

// Unlike AttachSent this needs Start and GprsCell called before it. A failed ASSERT returns from
// this helper only, so the caller's test runs on unless it checks for the failure.
void AttachToReg(const Bytes& accept)
{
    Post(MMP_ATTACH_REQ, {1});
    const auto req = NextGmm();
    ASSERT_TRUE(req.has_value());
    // A message too short to hold a type counts as 0 and fails here instead of being read past its
    // end.
    ASSERT_EQ(req->l3.size() > 2 ? req->l3[1] : 0, 0x01);
    Sent(*req);
    Dl(accept.empty() ? AttachAccept() : accept);
    ASSERT_EQ(State(), MMP_REG);
    const auto complete = NextGmm();
    ASSERT_TRUE(complete.has_value());
    Sent(*complete);
}

}  // namespace mmp_bench
