// The SDK's side of the firmware's start and of event delivery, for the firmware's bring-up and
// families (not for applications): the "API Main Task", the platform's last start step with the
// application's entry, and the one way SDK events reach the application's main task.
#pragma once

#include "api_event.h"
#include "cfw_types.h"
#include "cos.h"
#include "cs_types.h"

#define SDK_OS_EVENT_ID        1481u    // an OS-layer event carrying one API_Event_t in nParam1
#define SDK_API_TASK_PRIORITY  229u
#define SDK_API_TASK_STACK     8192u
#define SDK_PRIORITY_OFFSET    25u      // an application priority p runs at (p - 25) modulo 256

typedef struct {
    UINT16 minVoltageLimit;   // mV
    UINT32 heapSize;          // bytes of the OS-layer heap
} Platform_PowerOn_Parameters_t;

extern "C" {

// Creates "API Main Task", which also becomes the OS layer's default task for framework events.
void Platform_ApiMainTaskCreate(void);
// The application's start stub (AppMain), handed down by the image's start-up unit before
// bring-up; Platfrom_Init enters it last. None handed: traced, and no application runs.
typedef void (*Platform_AppMain_t)(HANDLE* pHandleMainTask);
void Platform_SetAppMain(Platform_AppMain_t appMain);
// The last step of bring-up: clock requests, the card's file systems, the flush and media
// tasks, then the application's start stub.
void Platfrom_Init(void);
void OnPlatform_SetDefaultValue(Platform_PowerOn_Parameters_t* para);
// The framework's heap size and the OS layer's from the start parameters: the OS layer's source
// of heap sizes (COS_SetHeapSizeSource).
void Platform_GetHeapSize(CSW_CONFIG_T* heapConfig);
// Checks the user image and calls its entry with sdk_itf, in the calling task.
void Sdk_Init(void);
// A heap copy of the event to the application's main task; FALSE (the event dropped) while none
// is named or when the copy cannot be allocated.
BOOL SendEventToAppMain(API_Event_t* event);
// A framework event as the OS layer carries it (nParam3 = UTI << 16 | type << 8 | SIM) split
// into its fields.
void CosEvent2CfwEvent(const COS_EVENT* in, CFW_EVENT* out);

// Hooks other subsystems call; they do nothing in this firmware.
BOOL _GetACLBStatus(void);
void MMIDisplayWaitingAnimation(void);

}
