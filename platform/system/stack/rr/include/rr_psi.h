// Packet system information read bit by bit into the cell records: PSI1, PSI2, PSI3 and the
// cell's packet options from the PBCCH or the PACCH, PSI13 handed to the SI13 reader, and the
// neighbour lists and measurement orders of PACKET CELL CHANGE ORDER and PACKET MEASUREMENT
// ORDER. Radio input never reads outside its block: lengths are taken in bits as wide as the
// longest reassembled message, and past them a field reads the block's padding.
#pragma once

#include "cs_types.h"
#include "rr_cell.h"

// The header MAC puts on a control message it hands to RR; the message's octets follow in the
// data area from Data[0], DataLen octets long, the body DataOffset bits on (MAC header and
// address part, and for PSI also the message type octet).
typedef struct {
    u16 Arfcn;
    u8 MessageType;
    u8 ChnId;
    u32 Timestamp;
} mac_CtrlDataInd_t;

// Message types of the packet system information.
#define RR_MT_PSI1  49
#define RR_MT_PSI2  50
#define RR_MT_PSI3  51
#define RR_MT_PSI3BIS 52
#define RR_MT_PSI5  54
#define RR_MT_PSI13 55

// The serving cell's freshness of its system information (30 s, the serving ARFCN as data).
#define RR_FRESH_SI_PERIOD (30u * 16384u)

#ifdef __cplusplus
extern "C" {
#endif

// The message in RecMsg for the cell in RecCell.
void rri_StorePsi(void);
void rri_StorePsi1(rr_Cell_t* Cell);
// TRUE when the PSI2 set is complete; an instance ahead of its predecessors is kept and posted
// again once they are decoded.
BOOL rri_StorePsi2(rr_Cell_t* Cell);
// The cell allocation and the waiting GPRS mobile allocations of a complete PSI2 set.
void rri_BuildGprsMas(rr_Cell_t* Cell);
BOOL rri_StorePsi3(rr_Cell_t* Cell);
// TRUE when the PSI3bis set is complete (PSI3 and PSI3bis share one set of instances).
BOOL rri_StorePsi3Bis(rr_Cell_t* Cell);
// TRUE when the PSI5 set is complete; instances are taken only in order.
BOOL rri_StorePsi5(rr_Cell_t* Cell);
void rri_StorePsi13(rr_Cell_t* Cell);
// FALSE for an order with the escape bit: nothing stored.
BOOL rri_StorePcco(void);
// TRUE for the last instance of the order (PMO_INDEX = PMO_COUNT).
BOOL rri_StorePmo(void);

#ifdef __cplusplus
}
#endif
