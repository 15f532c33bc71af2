// The AT port's data interface: the task "UAT transport" hands received bytes to the AT
// module's hook, or answers with a text saying there is none.
#include <cstring>

#include "hal_usb.h"
#include "sxr_sbx.h"
#include "sxr_tksd.h"
#include "sxs_io.h"
#include "uat_m.h"

UAT_TRANS_CALLBACK_T g_uat_stran_callbck;
UINT8 g_uatTaskMbx = UAT_NO_MBX;
UINT8 g_uatTaskId = SXR_NO_TASK;
UINT8 g_uatIntrEp;
UINT8 g_uatBoInEp;
UINT8 g_uatBoOutEp;
// TRUE while g_UsbBulkIn is free for the text: the task clears it before sending, the transmit-end
// interrupt sets it.
BOOL g_uat_send_finished = TRUE;
UAT_BO_TRANSPORT_STATE_T g_uatBoState;

namespace {

constexpr UINT32 kTrace = SXS_TRC_MODULE(20) | SXS_TRC_LEVEL(0);
enum : UINT32 { kEvtReceiveEnd = 2, kEvtTransmitEnd = 3 };
constexpr UINT8 kDataInterfaceIdx = 1;
constexpr char kNoModule[] = "\n NO AT moudle,register the  function (g_uat_stran_callbck)! Reference usb_uart_init()\n";
static_assert(sizeof kNoModule == 88, "the text goes out with its terminating zero");

sxr_TaskDesc_t g_uatTaskDesc;
// One event buffer per direction, so a transmit end does not overwrite the code of a receive end.
UINT32 g_uatBoMsg[SXR_EVT_MBX_SIZE];
UINT32 g_uatBiMsg[SXR_EVT_MBX_SIZE];

void Post(UINT32* msg, UINT32 code)
{
    // Without a mailbox the event is dropped; nothing is queued for a later open.
    if (g_uatTaskMbx == UAT_NO_MBX) { return; }
    msg[2] = code;
    sxr_Send(msg, g_uatTaskMbx, SXR_SEND_EVT);
}

// Called when the interface is enabled and after a reception the port handled itself. With a hook,
// re-arming is left to the AT module.
void ArmReception()
{
    g_uatBoState = UAT_BO_TRANSPORT_STATE_IDLE;
    (void)hal_UsbRecv(g_uatBoOutEp, g_UsbBulkOut, UAT_RECV_SIZE, 0);
}

void Received()
{
    const UINT16 size = hal_UsbEpRxTransferedSize(g_uatBoOutEp);
    if (g_uat_stran_callbck != nullptr) {
        // Returns before the clearing below, which would wipe bytes the hook's module may still be
        // using.
        g_uat_stran_callbck(1, size);
        return;
    }
    // The text goes out of the IN buffer: the OUT buffer is cleared and receives again at once,
    // which would overwrite the text while the controller still sends it. A text still on its
    // way (the host does not read) is not overwritten either.
    if (g_uat_send_finished) {
        std::memcpy(g_UsbBulkIn, kNoModule, sizeof kNoModule);
        // Cleared before the send, because the transmit end may interrupt before hal_UsbSend
        // returns; clearing it afterwards would undo the interrupt's TRUE and hold back later
        // texts.
        g_uat_send_finished = FALSE;
        // A failed send frees the buffer again, or later receptions would find it taken and go
        // unanswered.
        if (hal_UsbSend(g_uatBoInEp, g_UsbBulkIn, sizeof kNoModule, 0) < 0) { g_uat_send_finished = TRUE; }
    }
    std::memset(g_UsbBulkOut, 0, UAT_RECV_SIZE);
    ArmReception();
}

void uat_transportTask(void*)
{
    for (;;) {
        UINT32 evt[SXR_EVT_MBX_SIZE] = {};
        if (sxr_Wait(evt, g_uatTaskMbx) != nullptr) { continue; }   // messages are not for this task
        switch (evt[2]) {
        case kEvtReceiveEnd:
            Received();
            break;
        case kEvtTransmitEnd:
            if (g_uat_stran_callbck != nullptr) { g_uat_stran_callbck(0, 0xFFFF); }
            break;
        default:
            sxs_fprintf(kTrace, "UAT unknown evt:%x:%x:%x:%x", static_cast<unsigned>(evt[0]), static_cast<unsigned>(evt[1]),
                        static_cast<unsigned>(evt[2]), static_cast<unsigned>(evt[3]));
            break;
        }
    }
}

// In the driver's interrupt context.
HAL_USB_CALLBACK_RETURN_T atCallbackEp(HAL_USB_CALLBACK_EP_TYPE_T type, HAL_USB_SETUP_T*)
{
    if (type == HAL_USB_CALLBACK_TYPE_RECEIVE_END) { Post(g_uatBoMsg, kEvtReceiveEnd); }
    if (type == HAL_USB_CALLBACK_TYPE_TRANSMIT_END) {
        // Set here and not in the task, so the buffer is freed even if Post drops the event.
        g_uat_send_finished = TRUE;
        Post(g_uatBiMsg, kEvtTransmitEnd);
    }
    return HAL_USB_CALLBACK_RETURN_OK;
}

HAL_USB_CALLBACK_RETURN_T uatStreamCallback(HAL_USB_CALLBACK_EP_TYPE_T type, HAL_USB_SETUP_T*)
{
    if (type == HAL_USB_CALLBACK_TYPE_ENABLE) { ArmReception(); }
    return HAL_USB_CALLBACK_RETURN_KO;
}

}  // namespace

extern "C" HAL_USB_INTERFACE_DESCRIPTOR_T* uat_transportOpen(const UAT_TRANSPORT_PARAMETERS_T* params)
{
    std::memset(g_UsbBulkOut, 0, UAT_RECV_SIZE);
    std::memset(g_UsbBulkIn, 0, UAT_RECV_SIZE);
    // The mailbox marks whether the task exists: a second open without a close keeps both. It is
    // created first because the task waits on it as soon as it runs.
    if (g_uatTaskMbx == UAT_NO_MBX) {
        g_uatTaskMbx = sxr_NewMailBox();
        g_uatTaskDesc = sxr_TaskDesc_t {.TaskBody = uat_transportTask, .TaskExit = nullptr, .Name = "UAT transport",
                                        .StackSize = 512, .Priority = 189};
        g_uatTaskId = sxr_NewTask(&g_uatTaskDesc);
        sxr_StartTask(g_uatTaskId, nullptr);
    }
    g_uat_send_finished = TRUE;
    g_uatBoInEp = HAL_USB_EP_DIRECTION_IN(params->inEpNum);
    // Clears the direction bit: 0x82 would become 0x02.
    g_uatBoOutEp = static_cast<UINT8>(params->outEpNum & 0x7Fu);
    HAL_USB_EP_DESCRIPTOR_T* eps[] = {uctls_NewBulkEpDescriptor(g_uatBoInEp, atCallbackEp),
                                      uctls_NewBulkEpDescriptor(g_uatBoOutEp, atCallbackEp)};
    return uctls_NewInterfaceDescriptor(10, 0, 0, kDataInterfaceIdx, uctls_NewEpList(eps, 2), nullptr, uatStreamCallback);
}

// Forgets the ids without stopping or freeing anything, so with the task still running
// uat_transportClose would find nothing to stop.
extern "C" void uat_ResetState(void)
{
    g_uatTaskMbx = UAT_NO_MBX;
    g_uatTaskId = SXR_NO_TASK;
    g_uat_stran_callbck = nullptr;
    g_uat_send_finished = TRUE;
    g_uatBoState = UAT_BO_TRANSPORT_STATE_IDLE;
}

// Stops the task before its mailbox goes, so it is not left waiting on a freed one. The hook stays
// registered for the next open.
extern "C" void uat_transportClose(void)
{
    if (g_uatTaskId != SXR_NO_TASK) {
        sxr_StopTask(g_uatTaskId);
        sxr_FreeTask(g_uatTaskId);
        g_uatTaskId = SXR_NO_TASK;
    }
    if (g_uatTaskMbx != UAT_NO_MBX) {
        const UINT8 mbx = g_uatTaskMbx;
        // Unset before the mailbox is freed, so that an interrupt in between finds no mailbox to
        // post to.
        g_uatTaskMbx = UAT_NO_MBX;
        sxr_FreeMailBox(mbx);
    }
}

const UAT_TRANSPORT_CALLBACK_T g_uattransportCallback = {uat_transportOpen, uat_transportClose};
