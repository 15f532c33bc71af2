// The AT port over USB: a CDC-ACM function (a control interface with its notification endpoint,
// the functional descriptors, a data interface with a bulk pair) whose data the AT module takes
// through a hook; without one, the port answers every reception with a short text.
#pragma once

#include "uctls_m.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const UCTLS_SERVICE_CALLBACK_T g_uatCallback;
extern const UAT_CONTROL_CALLBACK_T g_uatctrolCallback;
extern const UAT_TRANSPORT_CALLBACK_T g_uattransportCallback;

// The AT module's hook: direction 1 with the bytes received in g_UsbBulkOut (the module then
// owns the data and re-arms reception), direction 0 with 0xFFFF when a send ended.
typedef void (*UAT_TRANS_CALLBACK_T)(UINT8 direction, UINT16 length);
extern UAT_TRANS_CALLBACK_T g_uat_stran_callbck;

#define UAT_NO_MBX 0xFFu
#define UAT_RECV_SIZE 4096u
#define UAT_FUNCTIONAL_BYTES 19u

typedef enum {
    UAT_BO_TRANSPORT_STATE_IDLE = 0,
    UAT_BO_TRANSPORT_STATE_DATA = 1,
} UAT_BO_TRANSPORT_STATE_T;

extern UINT8 g_uatTaskMbx;
extern UINT8 g_uatTaskId;
extern UINT8 g_uatIntrEp;
extern UINT8 g_uatBoInEp;
extern UINT8 g_uatBoOutEp;
extern BOOL g_uat_send_finished;
extern UAT_BO_TRANSPORT_STATE_T g_uatBoState;

// No task, no mailbox, no AT hook, as at each start (a restart of the host build keeps the
// previous start's ids, which name nothing in the new kernel).
void uat_ResetState(void);
HAL_USB_INTERFACE_DESCRIPTOR_T** uat_Open(const UCTLS_SERVICE_CFG_T* cfg);
void uat_Close(void);
HAL_USB_INTERFACE_DESCRIPTOR_T* uat_ControlOpen(const UAT_CONTROL_PARAMETERS_T* params);
void uat_ControlClose(void);
HAL_USB_INTERFACE_DESCRIPTOR_T* uat_transportOpen(const UAT_TRANSPORT_PARAMETERS_T* params);
void uat_transportClose(void);

#ifdef __cplusplus
}
#endif
