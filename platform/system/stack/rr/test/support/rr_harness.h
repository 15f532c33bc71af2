// The "RR" task in the booted kernel, beside the "Sim" task, with recording doubles of the
// mailboxes of layer 1, LAPDm, MM, CC, the stack interface task and RLU. The harness gives RR's
// machines state lists of its own whose every transition records the event it took (machine,
// SIM, event, ARFCN); a test of a built machine gives that machine its real list back.
#pragma once

#include <functional>
#include <initializer_list>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cs_types.h"
#include "sim/models/sim_card.h"
#include "task_bench.h"

namespace rr_test {

using Bytes = std::vector<u8>;

// A message that reached a double's mailbox.
using Got = task_bench::Got;
// An event one of RR's machines took.
struct Ran {
    std::string machine;
    std::string event;
    u32 sim;
    u16 arfcn;
    bool operator==(const Ran&) const = default;
    friend void PrintTo(const Ran& r, std::ostream* os)
    {
        *os << r.machine << " " << r.event << " SIM " << r.sim << " ARFCN " << r.arfcn;
    }
};

// The events run and the events the machines leave unhandled. What the doubles saw is
// task_bench::Received().
extern std::vector<Ran> g_ran;
extern std::set<u32> g_unhandled;

// The machines' behaviour beyond recording: an event they defer once, and an event on which
// they change state and take the deferred ones back.
extern u32 g_saveOnce;
extern u32 g_retrieveOn;
// What the machines do with the event before recording it, in the RR task.
extern std::function<void()> g_onRun;

// Boots RR and the doubles (and the Sim task with `cards` in slots 0 and 1) and runs `scenario`
// in the start-up task, once RR has started and its machines are the recording ones. Checks
// that every block is back in the pools at the end unless `leakCheck` is false.
void RunRr(const std::function<void()>& scenario, std::vector<sim::SimCardDescription> cards = {}, bool leakCheck = true);

// Gives RR's machines the recording state lists again (after a change of g_unhandled): every
// event but those of g_unhandled is taken in any state.
void InstallMachines();

// Cell records (background-scan candidates) on these ARFCNs for both SIMs, freed at the end of
// the run; at most 8.
void AddCells(std::initializer_list<u16> arfcns);

// Lets RR and the doubles run for `ms` of simulated time.
void Sleep(u32 ms);
// Posts a message {id, sim, body} to a mailbox.
void Post(u8 mbx, u32 id, u32 sim, const Bytes& body);
// An IlBody_t: the 16-octet parameter header, then the payload at DataOffset `offset`.
Bytes Il(const Bytes& header, const Bytes& payload, u8 offset = 2);
// Posts a timer event {id, data, 0, 0} to RR.
void PostTimer(u32 id, u32 data);

// The messages a double's mailbox received (taken out of g_got), and the events run.
std::vector<Got> Take(u8 mbx);
std::vector<Ran> TakeRan();

// The first message `id` for `sim` to reach a double within `limitMs`; id 0 when none came.
Got WaitFor(u32 id, u32 sim = 0, u32 limitMs = 60000);

// RR stopped as the stack's stop leaves it, the layer-1 stand-in's clock with it: the system goes
// quiet (for programs on the stand-in, scripted or live).
void StopOnStandin();

}  // namespace rr_test
