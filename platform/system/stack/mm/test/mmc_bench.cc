// MM in the booted kernel with the real "Sim" task and recording doubles of its other peers.
// The stack interface's header goes first: MM's own names some of its identifiers again.
#include "api_msg.h"
#include "mmc_bench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "il_window.h"
#include "itf_il.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_task.h"
#include "rr_evt.h"
#include "rr_rrd.h"
#include "sim/models/sim_if_model.h"
#include "sim_task.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"
#include "sxs_task_cfg.h"

namespace mmc_bench {

// Runs a test scenario against MM on a freshly booted chip and gives it the means to play MM's
// peers. Input goes as raw octets through PostMm into MM's mailbox; what MM sends lands in the
// recorders, from which Next and LocUpReports pick it by message id. A scenario normally calls
// OpenSim, StartStack and Cell in that order before it asks for connections. Many of the sending
// helpers sleep 10 ms afterwards so that MM has run before the caller looks at State or the
// records.
const u32 kStkStopReq = STK_STOP_REQ;
// The header's extern declaration gives both constants external linkage; a plain const at
// namespace scope would be local to this file and the tests could not link to it.
const u32 kStkStopCnf = STK_STOP_CNF;

namespace {

constexpr sxs_TaskCfg_t kTasks[] = {
    sxs_StackTask(SXS_TASK_SIM, sim_TaskParse),
    sxs_StackTask(SXS_TASK_RR, task_bench::kRecorder<MM_RR_MBX>),
    sxs_StackTask(SXS_TASK_MM, mm_TaskParse),
    sxs_StackTask(SXS_TASK_CC, task_bench::kRecorder<MM_CC_MBX>),
    sxs_StackTask(SXS_TASK_SS, task_bench::kRecorder<MM_SS_MBX>),
    sxs_StackTask(SXS_TASK_SMS, task_bench::kRecorder<MM_SMS_MBX>),
    sxs_StackTask(SXS_TASK_API, task_bench::kRecorder<MM_API_MBX>),
    // The GPRS machine's peers: it reports to them even on a circuit-switched stack's stop.
    sxs_StackTask(SXS_TASK_RLU, task_bench::kRecorder<MM_RLU_MBX>),
    sxs_StackTask(SXS_TASK_LLC, task_bench::kRecorder<MM_LLC_MBX>),
    sxs_StackTask(SXS_TASK_SM, task_bench::kRecorder<MM_SM_MBX>),
    sxs_StackTask(SXS_TASK_SNDCP, task_bench::kRecorder<MM_SND_MBX>),
};

// The scenario lambda in RunMm captures nothing, so it reaches the test's function through this
// variable.
void (*g_scenario)();
// Set while a run is being prepared and cleared after it. Chip() and CardLoci dereference it
// unchecked, so they belong inside a run or after UseChip.
sim::Chip* g_chip;

// Copies the object's memory as it stands, padding included, so T must be a plain structure laid
// out as the receiver reads it.
template <typename T>
Bytes Octets(const T& body)
{
    const u8* p = reinterpret_cast<const u8*>(&body);
    return Bytes(p, p + sizeof body);
}

}  // namespace

sim::SimCardDescription Card(const char* algorithm)
{
    std::string json = sim::DefaultSimCardJson();
    if (algorithm != nullptr) {
        const std::size_t opc = json.find("\"opc\"");
        // Removes the whole line from the key to its newline: with the key at 40 and the newline
        // at 90, 90 + 1 - 40 = 51 characters go. The key must exist with its value on the same
        // line, and the erase must precede the insert below, which shifts positions.
        json.erase(opc, json.find('\n', opc) + 1 - opc);
        json.insert(json.find('{') + 1, std::string("\"algorithm\": \"") + algorithm + "\", ");
    }
    sim::SimCardDescription d;
    std::string error;
    // EXPECT, since ASSERT cannot be used in a function that returns a value; after a parse
    // failure the test goes on with d as it is.
    EXPECT_TRUE(sim::ParseSimCardDescription(json, d, error)) << error;
    return d;
}

void RunMm(void (*scenario)(), const sim::SimCardDescription& card, sim::Time limit)
{
    g_scenario = scenario;
    task_bench::RunOnNewChip({.stack = kTasks,
                              .scenario =
                                  [] {
                                      g_scenario();
                                      // The stack stops and RR releases whatever connection
                                      // the machine holds or asks for meanwhile, so that
                                      // nothing is left before the blocks are counted.
                                      PostMm(STK_STOP_REQ, {0});
                                      // More than one round, because a release can make MM ask for
                                      // a further connection, such as the one for an IMSI detach.
                                      for (int i = 0; i < 3; ++i) {
                                          task_bench::Sleep(100);
                                          ReleaseInd();
                                      }
                                      // A caller's limit has to cover this ending too: 3 × 110 ms,
                                      // 30 s and Forget's 10 ms, about 30.34 s.
                                      task_bench::Sleep(30000);
                                      Forget();
                                  },
                              .limit = limit},
                             [&](sim::Chip& chip) {
                                 g_chip = &chip;
                                 chip.Model<sim::SimIfModel>().Insert(0, card);
                             });
    g_chip = nullptr;
}

sim::Chip& Chip() { return *g_chip; }

void UseChip(sim::Chip* chip) { g_chip = chip; }

void PostMm(u32 id, const Bytes& body) { task_bench::Post(MM_MBX, id, kSim, body); }

// Needs at least 4 octets of tmsi and 5 of lai, while imsi is copied whole and must fit its field.
// A failed ASSERT leaves only this function, not the calling scenario.
void OpenSim(const Bytes& imsi, bool usim, const Bytes& lai, bool updated, const Bytes& tmsi)
{
    task_bench::Post(SIM_MBX, SIM_RESET_REQ, kSim, Octets(sim_ResetReq_t{SIM_API_MBX, static_cast<u8>(usim)}));
    ASSERT_TRUE(task_bench::WaitFor(task_bench::Message(SIM_RESET_CNF), 60000).has_value());
    task_bench::Post(SIM_MBX, SIM_VERIFY_CHV_REQ, kSim,
                     Octets(sim_VerifyCHVReq_t{SIM_API_MBX, 1, {'1', '2', '3', '4', 0xFF, 0xFF, 0xFF, 0xFF}}));
    ASSERT_TRUE(task_bench::WaitFor(task_bench::Message(SIM_VERIFY_CHV_CNF), 60000).has_value());
    // What SIM open reads from the card into MM's copy.
    mm_sim_t& s = mmCtx[kSim].mmsimIf;
    std::memcpy(s.Imsi, imsi.data(), imsi.size());
    std::memcpy(s.Tmsi, tmsi.data(), 4);
    std::memcpy(s.Lai, lai.data(), 5);
    s.LocUpStatus = updated ? MM_LOCUP_UPDATED : MM_LOCUP_NOT_UPDATED;
    // The default card is a USIM without GSM access: no EF Kc.
    s.SimStatus = static_cast<u8>(MM_SIM_VALID_CS | MM_SIM_READ | (usim ? MM_SIM_USIM | MM_SIM_NO_KC : 0));
    // Key sequence number 7 means that no ciphering key is available.
    s.CKSN = 7;
}

void StartStack()
{
    PostMm(STK_START_REQ, Octets(api_StartReq_t{}));
    task_bench::Sleep(10);
}

void Cell(const Bytes& lai, u8 service, u8 attFlag, u8 t3212, u16 arfcn, const Bytes& classmark2)
{
    rr_CellInd_t cell{};
    cell.Arfcn = arfcn;
    cell.Bsic = 7;
    cell.AttFlag = attFlag;
    cell.T3212Duration = t3212;
    std::memcpy(cell.Lai, lai.data(), 5);
    cell.NMO = 1;   // network mode II: no GPRS coordination
    // Copies no more than the field holds; a shorter classmark leaves the remaining octets zero
    // from the initialisation.
    std::copy_n(classmark2.begin(), std::min(classmark2.size(), sizeof cell.Classmark2), cell.Classmark2);
    cell.AvailableServ = service;
    // Until MM keeps the cell itself before its machines run, the test does it for it.
    if (mm_RrCellIndEvt.Func.Handler == nullptr) {
        // The previous cell must be saved before it is overwritten, or both copies would show the
        // new one.
        mmCtx[kSim].OldCellInd = mmCtx[kSim].CellInd;
        mmCtx[kSim].CellInd = cell;
    }
    PostMm(RR_CELL_IND, Octets(cell));
    task_bench::Sleep(10);
}

void Air(const Bytes& l3)
{
    PostMm(RR_DATA_IND, il_BodyBytes({}, l3, 3));
    task_bench::Sleep(10);
}

void ConnectCnf()
{
    PostMm(RR_CONNECT_CNF, {0});
    task_bench::Sleep(10);
}

void ReleaseInd(u8 cause, u8 gprsResume, u8 uplinkLost)
{
    PostMm(RR_RELEASE_IND, Octets(rr_ReleaseInd_t{cause, gprsResume, uplinkLost}));
    task_bench::Sleep(10);
}

std::optional<Got> Next(u32 id, u32 limitMs, u32 stepMs) { return task_bench::WaitFor(task_bench::Message(id), limitMs, stepMs); }

Bytes L3(const Got& g) { return il_WindowOf(g.body).data; }

// 0xFF marks a message without a header, so no octet is read from an empty vector.
u8 EstCause(const Got& g) { return il_WindowOf(g.body).hdr.empty() ? 0xFF : il_WindowOf(g.body).hdr[0]; }

std::vector<std::vector<u8>> LocUpReports()
{
    task_bench::Sleep(10);
    std::vector<std::vector<u8>> out;
    for (const Got& g : task_bench::Take(task_bench::Message(RR_LOCUP_STA))) {
        // Take has already removed every report with this id; those sent to other mailboxes are
        // dropped here.
        if (g.mbx == MM_RR_MBX) { out.push_back({g.At(offsetof(rr_LocUpSta_t, Status)), g.At(offsetof(rr_LocUpSta_t, Cause))}); }
    }
    return out;
}

// Uses up the same records as LocUpReports, so only the first of two calls in a row sees a given
// report.
std::vector<u8> LocUpStatuses()
{
    std::vector<u8> out;
    for (const std::vector<u8>& r : LocUpReports()) { out.push_back(r[0]); }
    return out;
}

void Forget()
{
    // Lets messages still on their way arrive first; otherwise they would turn up after the
    // clearing.
    task_bench::Sleep(10);
    task_bench::Received().clear();
}

u8 State() { return mmc_Fsm[kSim].CurState & FSM_STATE_MASK; }

// 0xFFFFFFFF is the answer for a timer that does not exist; the id is first made specific to this
// SIM.
bool TimerRunning(u32 id) { return sxs_ExistTimer(mm_TimerIdForSim(id, kSim)) != 0xFFFFFFFFu; }

Bytes CardLoci(bool usim)
{
    const sim::SimCardDescription& d = g_chip->Model<sim::SimIfModel>().Card(0)->Description();
    const std::uint16_t dir = usim ? 0x7FF0 : 0x7F20;
    for (const sim::SimFile& f : d.files) {
        // The file id alone is not enough, so the parent directory must match as well. A negative
        // parent is ruled out before it is used as an index.
        if (f.fid == 0x6F7E && f.parent >= 0 && d.files[static_cast<std::size_t>(f.parent)].fid == dir) { return f.data; }
    }
    return {};
}

}  // namespace mmc_bench
