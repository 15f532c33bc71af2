// MM's exchanges with the "Sim" task. The reads wait for the answer, bounded in time (MM's other
// input waits in its mailbox meanwhile); a write does not, its confirmation comes to MM's mailbox.
#pragma once

#include "cs_types.h"
#include "sim_exchange.h"

// SIM_STATUS_ERROR_IND causes MM reports to the stack interface task.
#define MM_SIM_ERR_FILE 16
#define MM_SIM_ERR_AUTH 17

extern "C" {

// Creates the mailbox the exchanges wait in; by the task's start.
void mm_SimIoInit(void);

// sim_Exchange for the current SIM.
void* mm_SimExchange(u32 Id, const void* Body, u16 Size, u32 Answer);

// sim_ExReadBinary for the current SIM: a SIM_EX_READ_ result.
u8 _mm_ReadFileSim(u8 SimFile, u8* Buffer, u16 Offset, u8 Length);
// The same, with SIM_STATUS_ERROR_IND 16 on any failure; TRUE on success.
bool mm_ReadFileSim(u8 SimFile, u8* Buffer, u16 Offset, u8 Length);
// The same for an optional file: a missing file is no error (no indication); the raw result.
u8 mm_ReadFileSimOpt(u8 SimFile, u8* Buffer, u16 Offset, u8 Length);
// The first 10 octets of the file's status; SIM_STATUS_ERROR_IND 16 and FALSE on failure.
bool mm_ReadFileStatusSim(u8 SimFile, u8* Buffer);
// Writes Length octets at Offset; the confirmation comes to MM's mailbox.
void mm_WriteFileSim(u8 SimFile, const u8* Data, u8 Length, u16 Offset);
// SIM_STATUS_ERROR_IND {cause} for the current SIM to the stack interface task.
void mm_SndSimErrInd(u8 Cause);

}
