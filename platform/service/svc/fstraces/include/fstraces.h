// The host-trace stream for the trace-to-file writer: what the trace link holds, read out while
// its transmission is off, instead of sent to the host.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Copies at most data_len pending bytes of the stream into data: the number copied, 0 when
// nothing is pending or the link is transmitting.
UINT16 fstraces_Read(UINT8* data, UINT16 data_len);
// The writer stops reading (nothing to release).
void fstraces_Close(void);

#ifdef __cplusplus
}
#endif
