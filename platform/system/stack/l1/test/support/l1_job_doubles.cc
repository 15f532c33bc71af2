// Doubles of the synchronisation handlers, the neighbour timer and the near and monitoring jobs,
// and of the measurement requests' handlers (they free the request).
#include "l1_doubles.h"

#include "l1.h"
#include "l1_dedicated.h"
#include "l1_monitor.h"
#include "sxr_mem.h"

namespace l1_test {

// Namespace-level so that a test can change the near job's pace.
u16 g_nearWait = 2;

std::vector<std::string>& SynchCalls()
{
    static std::vector<std::string> calls;
    return calls;
}
std::vector<std::string>& JobStarts()
{
    static std::vector<std::string> starts;
    return starts;
}

// Restores the wait as well as clearing the logs, so one test's pace does not leak into the next.
void ResetJobDoubles()
{
    SynchCalls().clear();
    JobStarts().clear();
    g_nearWait = 2;
}

namespace {
// Takes ownership of the request: it logs the SIM number first, then frees the message. A stop
// request with SimId 1 leaves "stop synch 1".
void Synch(void* msg, const char* what)
{
    SynchCalls().push_back(std::string(what) + " " + std::to_string(static_cast<MsgHead_t*>(msg)->SimId));
    _sxr_HFree(&msg);
}
}  // namespace

}  // namespace l1_test

using namespace l1_test;

extern "C" {

void l1a_SynchReq(Msg_t* Msg) { Synch(Msg, "synch"); }
void l1a_StopSynchReq(Msg_t* Msg) { Synch(Msg, "stop synch"); }
void l1a_SynchUpdateReq(Msg_t* Msg) { Synch(Msg, "synch update"); }
void l1s_NearTimer(u8 ReSchedule) { SynchCalls().push_back("near timer " + std::to_string(ReSchedule)); }

// Jobs that only wait, frame after frame.
void l1s_NearJob(void*)
{
    JobStarts().push_back("near");
    // The wait is read again on each pass, so a new value applies from the next wait, not the one
    // in progress.
    for (;;) { sxr_WaitJDuration(g_nearWait); }
}
void l1s_ExitNearJob(void*, u8, u8) {}
void l1s_MonitoringJob(void* Data)
{
    JobStarts().push_back("monitoring " + std::to_string(reinterpret_cast<uintptr_t>(Data)));
    for (;;) { sxr_WaitJDuration(1); }
}
void l1s_ExitMonitoringA(void*, u8, u8) {}
void l1s_ExitMonitoringB(void*, u8, u8) {}

// Whatever the arguments, the caller gets no target cell.
l1_Cell_t* l1s_StartBlindHo(u16, u32) { return nullptr; }
void l1s_ConfirmHoTarget(l1_Cell_t*) {}

// This handler and its siblings below own the message they are given, so each must free it. The
// cast gives the free function the address of the local parameter, which leaves the caller's own
// pointer unchanged.
void l1a_PowerReq(Msg_t* Msg) { _sxr_HFree(reinterpret_cast<void**>(&Msg)); }
void l1a_MonitorReq(Msg_t* Msg) { _sxr_HFree(reinterpret_cast<void**>(&Msg)); }
void l1a_ExtdMonitorReq(Msg_t* Msg) { _sxr_HFree(reinterpret_cast<void**>(&Msg)); }
// Receives no message, so there is nothing to free.
void l1a_ReapplyMonitorReq(u32) {}
void l1a_NcMonitorReq(Msg_t* Msg) { _sxr_HFree(reinterpret_cast<void**>(&Msg)); }
void l1a_PMeasCtrlReq(Msg_t* Msg) { _sxr_HFree(reinterpret_cast<void**>(&Msg)); }
void l1a_NcStateChange(u8, u16, u32) {}
void l1s_MeasReport(u32) {}
void l1s_ChangePMeasCtrl(u8, u32) {}

}
