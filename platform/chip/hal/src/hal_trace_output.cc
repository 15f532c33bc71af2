/*
 * Sends a caller's record by reserving a frame, copying into it and releasing it; FALSE when no
 * frame was given.
 */
#include <cstring>

#include "hal_host_trace.h"

extern "C" BOOL hal_HstTraceOutput(UINT8 flowId, const VOID* data, UINT16 length)
{
    UINT8* payload = hal_TraceDualRequestData(flowId, length);
    if (payload == nullptr) { return FALSE; }
    if (length != 0) { std::memcpy(payload, data, length); }   // an empty record may come without data
    hal_TraceDualDataFilled(payload);
    return TRUE;
}
