// A mobile on the network the network script runs on loopback, for the live tests of the
// circuit-switched services: the chip paced to the wall clock with the layer-1 stand-in as
// osmo-bts-trx's transceiver, the "Sim" task over the card of one of the HLR's subscribers, and the
// stack task set the test names. A scenario (the start-up task) attaches the IMSI through RR's
// connection machine and MM, uses the service and stops the stack.
#pragma once

#include <functional>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cc.h"
#include "cs_types.h"
#include "l1_standin.h"
#include "lap.h"
#include "mm_evt.h"
#include "mncc_peer.h"
#include "mm_task.h"
#include "rr_task.h"
#include "sim/time.h"
#include "sim_task.h"
#include "ss.h"
#include "standin_air.h"
#include "sxs_task.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace cs_live {

constexpr u32 kSeconds = 1000;   // in the waits' milliseconds
constexpr int kMscVty = 4254;

// A subscriber of the network's HLR (scripts/network/subscribers.txt) without keys.
struct Subscriber {
    const char* msin;     // the IMSI's digits after the network's MCC and MNC
    const char* msisdn;
};
constexpr Subscriber kFirst{"0000000001", "1001"};

// The circuit-switched stack: the real "Sim", RR, MM, CC and SS tasks, LAPDm and the stand-in at
// layer 1; SMS, the stack interface task and the packet layers are recorders.
inline constexpr sxs_TaskCfg_t kCsStack[] = {
    sxs_StackTask(SXS_TASK_SIM, sim_TaskParse),
    sxs_StackTask(SXS_TASK_L1, l1_standin::kTaskParse),
    sxs_StackTask(SXS_TASK_LAPDM, lap_TaskParse),
    sxs_StackTask(SXS_TASK_RR, rr_TaskParse),
    sxs_StackTask(SXS_TASK_MM, mm_TaskParse),
    sxs_StackTask(SXS_TASK_CC, cc_TaskParse),
    sxs_StackTask(SXS_TASK_SS, ss_TaskParse),
    sxs_StackTask(SXS_TASK_SMS, task_bench::kRecorder<MM_SMS_MBX>),
    sxs_StackTask(SXS_TASK_API, task_bench::kRecorder<MM_API_MBX>),
    sxs_StackTask(SXS_TASK_RLU, task_bench::kRecorder<MM_RLU_MBX>),
    sxs_StackTask(SXS_TASK_LLC, task_bench::kRecorder<MM_LLC_MBX>),
    sxs_StackTask(SXS_TASK_SM, task_bench::kRecorder<MM_SM_MBX>),
    sxs_StackTask(SXS_TASK_SNDCP, task_bench::kRecorder<MM_SND_MBX>),
};

// The subscriber's IMSI on the network's PLMN, as the network's elements show it.
std::string ImsiOf(const Subscriber& s);

using Bytes = std::vector<u8>;
// The network's PLMN as the network script started it (MCC-MNC): 001-01 unless started on another.
std::string NetworkPlmn();
// EF IMSI of 15 digits: length 8, the first digit beside the odd-parity identity type 9, then the
// others in pairs, low nibble first.
Bytes ImsiFile(const std::string& digits);
// The BCCH block last sent decodes to a system information message.
bool BcchDecodes(l1_standin::Air& air);
// The cell's LAI: LAC 1 on the PLMN of the IMSI's first five digits.
Bytes LaiOf(const std::string& imsi);

// Runs `scenario` on a new chip with the card of `s` in slot 0 and `stack` as the task set; false
// (with a failure) when the transceiver's sockets cannot be opened or the run did not end with
// the power off. `before` runs in the start-up task ahead of the scenario, before the kernel's
// blocks are counted for the leak check (what a layer above the stack sets up once).
bool RunOnTheLiveCell(const Subscriber& s, std::span<const sxs_TaskCfg_t> stack, const std::function<void()>& scenario,
                      sim::Time limit = sim::Seconds(180), const std::function<void()>& before = nullptr);

// In the scenario. Until the cell's BCCH decodes, the card opened and the stack started, RR
// handed the serving cell: true once the network accepted the IMSI attach (a TMSI on the card)
// and RR released the connection.
bool Attach();
// MM idle and RR without a connection.
bool Idle();
// RR's idle machine is not camped here (the test hands RR its cell), so a scenario that waits for
// the network's paging calls this often to play RR's part: whenever MM and RR become idle it asks
// layer 1 for every CCCH block of the cell, and it hands MM the network's PAGING REQUEST TYPE 1
// for the card's TMSI as RR_PAGING_IND, while MM is idle, at most once in 5 s.
void ForwardPaging();
// Whether ForwardPaging handed MM a paging in this run.
bool PagingForwarded();
// Layer 1 was asked for a TCH/F in this run (RR obeyed an ASSIGNMENT COMMAND).
bool TchConnected();
// The stack stopped (MM detaches the IMSI) and the stand-in's clock with it.
void StopStack();

// The far end of calls: the test on osmo-msc's external MNCC socket, whose path the network stage
// exports as HX_NET_MNCC (tests/network/run_network_test.sh mncc); false with a failure otherwise.
bool ConnectFarEnd(mncc_peer::Peer& peer);
// The far end's oldest message of `type` within `limitMs` of simulated time.
std::optional<mncc_peer::Message> Await(mncc_peer::Peer& peer, uint32_t type, u32 limitMs);

// How often `what` stands in the log of the network's `element` ("bsc", "msc", ...).
size_t NetworkLogCount(const std::string& element, const std::string& what);

// What the network's helper (scripts/network/hxnet.py) prints for `arguments`, run in another
// thread: a chip running meanwhile keeps its pace.
std::future<std::string> Helper(std::vector<std::string> arguments);
// The answers of an element's VTY to `commands` (enabled), asked in another thread.
std::future<std::string> Vty(int port, std::vector<std::string> commands);
// In a scenario: the helper's output for `arguments` while the chip keeps running (10 s at most).
std::string AskNetwork(std::vector<std::string> arguments);

// In a scenario: osmo-msc's VTY answers `commands` while the chip keeps running (10 s at most).
std::string AskMsc(std::vector<std::string> commands);
// osmo-msc's counts of the short messages it handed to mobiles ("delivered", counted as it sends
// them) and of those the mobiles refused with RP-ERROR, as its statistics give them after "SMS MT";
// -1 each when they do not say.
struct MscSmsMt {
    long delivered = -1, noMemory = -1, otherError = -1;
};
MscSmsMt MscSmsMtCounts();
long MscDelivered();
// osmo-msc keeps a message it could not deliver and tries again whenever the subscriber is
// reachable: what an earlier run left for `imsi` is forgotten, so that it does not mix with this
// run's.
void ForgetPendingMessages(const std::string& imsi);

}  // namespace cs_live
