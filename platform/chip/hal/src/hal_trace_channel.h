// The ring buffers of the host trace link and the DMA pump that sends them, shared by the link's
// files. Callers hold a critical section: the interrupt handlers request records too.
#pragma once

#include "hal_host_trace.h"

// Reserves a frame for `length` payload bytes and writes its header; the payload pointer, or
// NULL when the frame does not fit without the writer catching up with the reader.
UINT8* hal_TraceChannelRequest(HAL_TRACE_DATA_CHANNEL_T* ch, UINT8 flowId, UINT16 length);
// Ends one request; when none is left open, everything written may be sent.
void hal_TraceChannelRequestEnd(HAL_TRACE_DATA_CHANNEL_T* ch);
// Empties the buffer and gives it `channel` (HAL_TRACE_NO_CHANNEL: none).
void hal_TraceChannelReset(HAL_TRACE_DATA_CHANNEL_T* ch, UINT8 channel);
// Nothing written and not yet sent, and no request open.
BOOL hal_TraceChannelIsEmpty(const HAL_TRACE_DATA_CHANNEL_T* ch);
// Gives the DMA the bytes from the read index to `end`.
void hal_TraceChannelStart(HAL_TRACE_DATA_CHANNEL_T* ch, UINT32 end);
// Accounts what the DMA has sent of the current buffer, starts the next transfer when the last
// one has ended, and moves to the preferred buffer once the current one is empty.
void hal_TraceDualChannelMaintain(void);
// Stops the DMA of the current buffer after accounting what it sent.
void hal_TraceDualChannelStop(void);
// The buffer whose storage holds `payload`, or NULL.
HAL_TRACE_DATA_CHANNEL_T* hal_TraceDualChannelOf(const VOID* payload);
// The end of the next stretch the reader may take (the filled end, or the wrap point while the
// writer has wrapped); wraps the read index first when it stands at the wrap point.
UINT32 hal_TraceChannelReadEnd(HAL_TRACE_DATA_CHANNEL_T* ch);
