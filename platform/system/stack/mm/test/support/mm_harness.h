// The "MM" task in the booted kernel, beside the "Sim" task and its card model, with recording
// doubles at the mailboxes of RR, CC, SS, SMS, the stack interface task, LLC, SM and SNDCP. The
// harness gives MM's two machines state lists of its own whose every transition records the
// event it took (machine, SIM, event) and runs the test's hook; a test of the real CS machine
// gives it its own list back.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cs_types.h"
#include "sim/models/sim_card.h"
#include "task_bench.h"

namespace mm_test {

using Bytes = std::vector<u8>;
using Got = task_bench::Got;

struct Ran {
    std::string machine;
    u32 sim;
    std::string event;
    bool operator==(const Ran&) const = default;
    friend void PrintTo(const Ran& r, std::ostream* os) { *os << r.machine << " SIM " << r.sim << " " << r.event; }
};

// The events the machines took, in order.
extern std::vector<Ran> g_ran;
// Runs in the MM task before each recorded transition; its result is the transition's (the next
// state, 0 to stay). The context is pMMCtx, the machine taking the event g_fsm.
extern std::function<u8()> g_onRun;
extern const char* g_fsmName;

// Boots MM and its neighbours (the Sim task with `cards` in slots 0 and 1) and runs `scenario`
// in the start-up task once MM has started with the recording machines. Checks that every block
// is back in the pools at the end (what MM keeps across events, the decoded-message records and
// the queued items, is freed first).
void RunMm(const std::function<void()>& scenario, std::vector<sim::SimCardDescription> cards = {});

void Sleep(u32 ms);
void Post(u8 mbx, u32 id, u32 sim, const Bytes& body);
// A timer expiry {id with the SIM bits, 0, 0, 0} to MM.
void PostTimer(u32 id, u32 sim);
// An IlBody_t: the 16-octet parameter header, then the payload at DataOffset `offset`.
Bytes Il(const Bytes& payload, u8 offset = 3);
std::vector<Got> Take(u8 mbx);
std::vector<Ran> TakeRan();
// The first message `id` for `sim` to reach a double within `limitMs`; id 0 when none came.
Got WaitFor(u32 id, u32 sim = 0, u32 limitMs = 10000);
// The layer-3 payload of a recorded IL message.
Bytes PayloadOf(const Got& g);

// Puts a SIM's CS machine in a state byte (e.g. 0x83 for WRRCX) and its busy bits, as the real
// machines' entry functions would, from the test task.
void SetState(u32 sim, u8 csStateByte, u8 actif);

// The card of the kit: IMSI 001 01 0000000001 unless edited (JSON text replaced).
sim::SimCardDescription Card(std::initializer_list<std::pair<std::string, std::string>> edits = {});
// What the stack interface task does before SIM open: the card reset and PIN 1 given.
void OpenCard(u32 slot, bool usim);

}  // namespace mm_test
