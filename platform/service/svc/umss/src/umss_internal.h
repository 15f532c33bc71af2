// What the Bulk-Only transport and its SCSI decoder share; both run in the transport's task.
#pragma once

#include "umss_m.h"

extern UMSS_BO_TRANSPORT_STATUS_T g_umssBoTransportStatus;
extern UINT16 g_umssScsiDataSize;   // blocks still to move
extern UINT8 g_umssScsiLun;

namespace umss {

// What a decoded command moves in its data stage.
enum class Data { None, In, Out };

struct Decoded {
    UINT32 length;   // In: bytes ready in the IN buffer; Out: bytes of the first reception
    Data data;
};

Decoded ScsiDecode(UINT8* cb);
// The next chunk of a READ(10) into the IN buffer: its bytes, 0 when nothing is left or it failed.
UINT32 ScsiSend();
// Writes `received` bytes of a WRITE(10) from the OUT buffer; the size of the next reception
// to arm, 0 when the command is done or failed.
UINT32 ScsiRecv(UINT32 received);
void ScsiReset();

}  // namespace umss
