// LLC run as a task of the booted firmware, with doubles of its neighbours: an RLU that takes
// the frames from its queue as they come, and a GMM, an SNDCP, an RR and a stack interface task
// that record what reaches them. The DMA engine's FCS and GEA passes are a double too: the
// kernel's FCS tool and libosmocore's GEA3. The test-SIM rule is mobility management's double
// (no test SIM unless a scenario sets mm_double::g_testSim). A scenario runs as a start-up task:
// it acts as the layers above and the network below, sleeps in simulated time and looks at what
// arrived.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "cs_types.h"
#include "itf_llc.h"
#include "itf_rlu.h"
#include "sim/chip.h"
#include "sxs_task.h"
#include "task_bench.h"

namespace llc_test {

// A frame RLU took from LLC's queue.
struct UlFrame {
    u32 sim;
    rlu_DataReq_t hdr;
    std::vector<u8> octets;   // from the address octet to the FCS
};

// A message one of the doubles received.
struct UpMsg {
    u32 id;
    u32 sim;
    u8 mbx;
    std::vector<u8> body;   // short messages: the body octets
    std::vector<u8> hdr;    // data messages: the 16 header octets
    std::vector<u8> data;   // and DataOffset..DataLen
};

constexpr u32 kTlli = 0xC0001234u;

// With `sndcp`, that task table runs as SNDCP instead of the recording double, and SM's
// mailbox records what reaches it.
sim::RunResult Run(sim::Chip& chip, void (*scenario)(), u32 limitSeconds = 3600, const sxs_TaskParse_t* sndcp = nullptr);
// The harness's doubles, for a scenario that brings tasks of its own above LLC (the stack
// interface task and the framework, say): the RLU that announces its queue and takes LLC's frames
// as they come, and the recorders of RR, MM, SM and SNDCP, which note the queues LLC announces.
extern const sxs_TaskParse_t kRluDouble, kRrRecorder, kMmRecorder, kSmRecorder, kSndcpRecorder;
// Run with the scenario's own task table.
sim::RunResult Run(sim::Chip& chip, void (*scenario)(), std::span<const sxs_TaskCfg_t> stack, u32 limitSeconds = 3600);
// Runs the scenario on a new chip, expects the system to end quiet, and returns the frames RLU
// took that the scenario did not take itself.
std::vector<UlFrame> RunScenario(void (*scenario)(), const sxs_TaskParse_t* sndcp = nullptr);
// The layers have started and a TLLI is assigned (SIM 0).
void Start();

// ---- In the scenario ----
void Post(u32 id, const std::vector<u8>& body, u32 sim = 0);
void PostTo(u8 mbx, u32 id, const std::vector<u8>& body, u32 sim = 0);
// The framework's IP packet for SNDCP (45 octets of head room), queued with its wake-up.
void SendIp(u8 nsapi, bool ack, const std::vector<u8>& packet, u32 sim = 0);
// A data message {hdr, data} with `headRoom` octets in front of the data and 3 after.
void PostData(u32 id, const std::vector<u8>& hdr, const std::vector<u8>& data, u8 headRoom = 40, u32 sim = 0);
// Appends to the SAPI's "DataQWithL3" and posts LLC_QUEUEDATA_REQ.
void QueueUnitData(u8 sapi, const llc_UnitDataReq_t& req, const std::vector<u8>& info, u32 sim = 0);
// An N-PDU segment; `pending` counts the N-PDU's unconfirmed segments (snd_TestSndDataCnf).
void QueueData(u8 sapi, int* pending, const std::vector<u8>& segment, u32 sim = 0);
void Downlink(const std::vector<u8>& frame, u32 tlli = kTlli, u32 sim = 0);
void AssignTlli(u32 tlli = kTlli, u32 sim = 0);
void SetCiphering(const std::vector<u8>& kc, u8 algo, u32 sim = 0);
void Sleep(u32 ms);
bool WaitUplink(size_t count, u32 maxMs = 60000);
bool WaitUp(u32 id, size_t count = 1, u32 maxMs = 60000);
// The frames RLU got since the last call.
std::vector<UlFrame> TakeUplink();
// What reached the doubles, all of it, of one identifier, or what a filter selects.
std::vector<UpMsg> Up();
std::vector<UpMsg> UpOf(u32 id);
std::vector<UpMsg> UpOf(const task_bench::Filter& filter);
void Done();
// Makes the kernel's queue elements scarce (normal insertions refused) or plentiful again.
void StarveQueues(bool starve);
// RLU holds its queue untaken while set.
void HoldRlu(bool hold);

// ---- The network's frames (built here, independently of LLC) ----
std::vector<u8> AppendFcs(std::vector<u8> frame, size_t covered = SIZE_MAX);
// GEA3 keystream XOR over octets [from, end) (libosmocore).
void Gea3(std::vector<u8>& octets, size_t from, const std::vector<u8>& kc, u32 input, int direction);
// DMA passes run so far (for the benchmark).
u32 DmaPasses();
// While held, the engine answers every pass as busy (another user that never lets go).
void HoldDmaEngine(bool held);

}  // namespace llc_test
