/*
 * Replaces the physical layer and the neighbour synchronisation under layer 1's task, turning
 * calls into text entries and counters that a test can read back. The task installs its frame
 * handler through the vector setter, and the global initialisation then starts the TCU, whose
 * frame interrupt reaches that handler through a relay. Synchronisation requests are logged and
 * freed, while the job bodies log their start and then wait forever. All the logs are shared
 * process-wide state, so they carry over between tests unless reset.
 */
#include "l1_doubles.h"

#include "hal_tcu.h"
#include "l1.h"
#include "pal_frame.h"
#include "pal_init.h"
#include "pal_mailbox.h"
#include "sxr_mem.h"
#include "sys_irq.h"
#include "tcu.h"

namespace l1_test {

u32 g_frameStarts;
u32 g_frameEnds;

std::vector<std::string>& PalCalls()
{
    static std::vector<std::string> calls;
    return calls;
}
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

// Clears the records only: the installed frame handler stays in place and the TCU keeps running.
void ResetDoubles()
{
    PalCalls().clear();
    SynchCalls().clear();
    JobStarts().clear();
    g_frameStarts = g_frameEnds = 0;
}

namespace {
constexpr u32 kFintLine = 2;
PAL_USR_HANDLER_T g_fint;
// The null check covers a frame interrupt that arrives before a handler is installed.
void Relay() { if (g_fint != nullptr) { g_fint(1); } }
void Note(const std::string& s) { PalCalls().push_back(s); }
void Synch(void* msg, const char* what)
{
    // SimId is read before the free below, since the message is gone afterwards.
    SynchCalls().push_back(std::string(what) + " " + std::to_string(static_cast<MsgHead_t*>(msg)->SimId));
    _sxr_HFree(&msg);
}
}  // namespace

}  // namespace l1_test

using namespace l1_test;

extern "C" {

// The global initialisation starts the frame clock: the TCU wraps every frame.
void pal_Initialisation(PAL_INIT_T type, UINT8 BandMap)
{
    Note("init " + std::to_string(type) + " " + std::to_string(BandMap));
    // Other types are only recorded, so they neither rearm the interrupt nor restart the frame
    // count.
    if (type != PAL_INIT_GLOBAL) { return; }
    // The relay goes in before the line is unmasked, and the wrap is set before the counter
    // starts.
    hal_FintIrqSetHandler(Relay);
    hwp_sysIrq->maskSet = 1u << kFintLine;
    hal_FintIrqSetMask(TRUE);
    hal_TcuSetWrap(TCU_GSM_FRAME_WRAP);
    hal_TcuStart(0);
}
void pal_RfWakeUp(void) {}
void pal_SetUsrVector(UINT8 id, PAL_USR_HANDLER_T handler)
{
    if (id == PAL_FINT_IRQ) { g_fint = handler; }
}
void pal_SetUsrVectorMsk(UINT8 id, UINT32 mask) { Note("mask " + std::to_string(id) + " " + std::to_string(mask)); }
void pal_FintResume(void) { Note("resume"); }
void pal_FintSuspend(UINT16 frames) {}
UINT16 pal_GetElapsedTime(void) { return 1; }   // no low-power synchroniser: nothing skipped
void pal_SetPcsFlag(BOOL pcs) { Note("pcs " + std::to_string(pcs)); }
void pal_FrameStart(void) { ++g_frameStarts; }
void pal_FrameEnd(void) { ++g_frameEnds; }
void pal_UpdateAfcDacValue(INT16) {}
PAL_DUMMY_PCH_RESULT_T pal_GetDummyPchDetection(void) { return PAL_DUMMY_PCH_NO_RESULT; }

void l1a_SynchReq(Msg_t* Msg) { Synch(Msg, "synch"); }
void l1a_StopSynchReq(Msg_t* Msg) { Synch(Msg, "stop synch"); }
void l1a_SynchUpdateReq(Msg_t* Msg) { Synch(Msg, "synch update"); }
void l1s_NearTimer(u8 ReSchedule) { SynchCalls().push_back("near timer " + std::to_string(ReSchedule)); }

// Jobs that only wait, frame after frame.
void l1s_NearJob(void*)
{
    JobStarts().push_back("near");
    for (;;) { sxr_WaitJDuration(2); }
}
void l1s_ExitNearJob(void*, u8, u8) {}
void l1s_MonitoringJob(void* Data)
{
    // Data carries the SIM number itself, not an address: a value of 1 logs "monitoring 1".
    JobStarts().push_back("monitoring " + std::to_string(reinterpret_cast<uintptr_t>(Data)));
    for (;;) { sxr_WaitJDuration(1); }
}
void l1s_ExitMonitoringA(void*, u8, u8) {}
void l1s_ExitMonitoringB(void*, u8, u8) {}

}
