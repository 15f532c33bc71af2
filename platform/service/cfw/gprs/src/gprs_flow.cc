// Uplink flow control from the stack, and UART 1's RTS line that follows it.
#include "cfw_notify.h"
#include "gprs_internal.h"
#include "gprs_proc_body.h"
#include "hal_uart.h"
#include "itf_api.h"

using namespace gprs;

namespace {

// The RTS line exists only while the application has UART 1 open; a closed port has none to set.
void SetRts(BOOL ready)
{
    if (!g_halUartPropArray[HAL_UART_1 - 1].opened) {
        sxs_fprintf(kTrace, "GPRS: UART 1 closed, RTS left alone");
        return;
    }
    hal_UartSetRts(HAL_UART_1, ready);
}

}  // namespace

extern "C" void processFlowControl(HAO hAo, CFW_EV* pEvent, CFW_SIM_ID nSimID)
{
    if (pEvent == nullptr || nSimID >= CFW_SIM_COUNT) { return; }
    const UINT8 status = BodyOf<UINT8>(*pEvent);
    if (pEvent->nEventId == API_PS_ULCONGEST_IND) {
        sxs_fprintf(kTrace, "EventID = API_PS_ULCONGEST_IND, psInMsg->status = %d", status);
        return;
    }
    if (pEvent->nEventId != API_SYS_CTR_IND) { return; }
    sxs_fprintf(kTrace, "EventID = API_SYS_CTR_IND, psInMsg->status = %d", status);
    g.flowCtrl[nSimID] = status;
    if (status != CFW_GPRS_FLOW_RELEASED) {
        SetRts(FALSE);
        sxs_fprintf(kTrace, "Enable UartFlowControl");
        return;
    }
    SetRts(TRUE);
    sxs_fprintf(kTrace, "Disable UartFlowControl ");
    UINT32 word = 0;
    (void)CFW_GetUTI(hAo, &word);
    const UINT32 trans = (word & 0x00FFFF00u) | static_cast<UINT32>(nSimID) << 24;
    // The network procedure's callback, when it has one, is not this service's to know: the
    // release goes to the glue and the default task.
    (void)CFW_PostGPRSNotifyEvent(EV_CFW_GPRS_CTRL_RELEASE_IND, CFW_GPRS_FLOW_RELEASED, nSimID, trans, 0, nullptr);
    sxs_fprintf(kTrace, "Send EV_CFW_GPRS_CTRL_RELEASE_IND ...");
}
