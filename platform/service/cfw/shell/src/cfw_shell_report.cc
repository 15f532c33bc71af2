// The shell's milestone reports of a SIM's start, posted for the application.
#include "cfw_events.h"
#include "cfw_notify.h"
#include "shell_internal.h"

void shell::Report(CFW_SIM_ID sim, UINT8 reportClass, UINT32 p1, UINT32 p2)
{
    // The milestones of a start are what a field trace is read for first.
    sxs_fprintf(kTrace, "Shell: SIM %u reports class %u, %u/%u", sim, reportClass, p1, p2);
    // The transaction word carries only the SIM: UTI 0, the application's.
    (void)CFW_PostNotifyEvent(EV_CFW_INIT_IND, p1, p2, static_cast<UINT32>(sim) << 24, reportClass);
}
