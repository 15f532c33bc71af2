// A protocol task's synchronous exchanges with the "Sim" task: the request names the task's
// exchange mailbox and the task waits there for the answer, bounded in time. Another answer (a
// card gone, a late answer to an earlier request) or none at all ends the exchange as a failure,
// never as a stop; the task's other input waits in its own mailbox meanwhile.
#pragma once

#include "cs_types.h"

// Results of sim_ExReadBinary.
#define SIM_EX_READ_OK        0
#define SIM_EX_READ_NOT_FOUND 1     // the card answered 0x94 or 0x6A82: no such file, or out of its range
#define SIM_EX_READ_FAILED    255   // any other status, another answer, or none in time
// How long an exchange waits for the "Sim" task, in ticks of 1/16384 s.
#define SIM_EX_ANSWER_BOUND (16384u * 10u)
// Octets of a file's status as the file-status answer gives them after its status words.
#define SIM_EX_STATUS_OCTETS 10

// One task's exchanges. The mailbox lives for the whole run, so that an answer that comes too
// late lands in a mailbox that still exists; it is emptied before each exchange.
struct sim_Exchanger_t {
    u8 Owner;   // the task's own mailbox: names the bound's timer and the traces
    u8 Mbx;     // where the answers come
    u32 Trc;    // the task's trace
};

// Makes the exchange mailbox; by the task's start.
void sim_OpenExchanger(sim_Exchanger_t& Ex, u8 Owner, u32 Trc);

// Posts request Id with Size body octets (its first octet, the answer mailbox, is set here) for
// SIM SimId and waits for the answer Answer: its block (the caller frees it), or NULL, traced,
// after another answer or none within SIM_EX_ANSWER_BOUND.
void* sim_Exchange(const sim_Exchanger_t& Ex, u32 SimId, u32 Id, const void* Body, u16 Size, u32 Answer);

// Reads Length octets of File from Offset into Buffer; Buffer is written only on success.
u8 sim_ExReadBinary(const sim_Exchanger_t& Ex, u32 SimId, u8 File, u8* Buffer, u16 Offset, u8 Length);
// The status octets of File; Status is written only on success.
bool sim_ExFileStatus(const sim_Exchanger_t& Ex, u32 SimId, u8 File, u8 (&Status)[SIM_EX_STATUS_OCTETS]);
// The same with sim_ExReadBinary's results, which tell a card without the file from a failure.
u8 sim_ExFileStatusOf(const sim_Exchanger_t& Ex, u32 SimId, u8 File, u8 (&Status)[SIM_EX_STATUS_OCTETS]);
