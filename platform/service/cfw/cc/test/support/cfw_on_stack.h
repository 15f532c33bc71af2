// The framework over the stack's real tasks: the "CFW" task and the real stack interface task
// "API" above whichever stack tasks a test names (real, or recorders), on the task bench. The
// framework starts as its power-on starts it, with the call and USSD services, but without the SIM
// start and the network service's stack start, which the scenario plays on the stack itself; the
// application's events are kept as the default task receives them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cfw_types.h"
#include "sxs_task.h"

namespace cfw_on_stack {

// The stack interface task as the image runs it; every message it receives is also kept in
// task_bench::Received(), as a recorder would keep it, so the tests still read them.
extern const sxs_TaskParse_t kApiTask;

// The framework's heaps and the NV record's defaults, without an application task yet.
void StartHeapsAndNv();
// The framework's heaps, the NV record's defaults and the application's default task, which keeps
// the events it receives; for a run that powers the framework on as the image does.
void StartApplicationSide();
// The bench's `before`: the framework's heaps, the NV record's defaults, the application's
// default task and the framework's start.
void StartFramework();

// An event as the application's default task received it.
struct Event {
    UINT32 id, p1, p2;
    UINT16 uti;
    UINT8 type, sim;
};
// The events received and not taken, oldest first, and those of one id.
std::vector<Event> Events();
std::vector<Event> Events(UINT32 id);
// The first event of `id` within `limitMs` (waiting in simulated time); taken out of the list.
bool AwaitEvent(UINT32 id, u32 limitMs, Event* got = nullptr);
// The ids of every event received in this run, for a failure's message.
std::string History();
// The ids of the messages the stack interface task received in this run, in hex.
std::string ApiHistory();

}  // namespace cfw_on_stack
