// Messages MM builds: their descriptors and the small senders several handlers share.
#pragma once

#include "cs_types.h"
#include "fsm.h"

extern "C" {

// Room a CS air message is built in: an initial message must stay below 46 octets.
#define MMC_L3_MAX 45
// mmc_CheckEncode's Status: what becomes of the message.
#define MMC_ENC_CONNECT 0   // the initial message of a connection: RR_CONNECT_REQ, a copy kept
#define MMC_ENC_DATA    1   // on the connection: RR_DATA_REQ
#define MMC_ENC_KEEP    2   // left to the caller

extern const OutEvtDsc_t mm_OEstabErr, mm_ORrDataReq, mm_ORrConnectReq, mm_ORrCellRsp, mm_OStkSimOpenInd,
    mm_OStkStartReq, mm_OSimStatusErrorInd, mm_OLlcCiphParamInd, mm_OMmcSelfPaging, mm_OMmpSelfPaging,
    mm_OMmpGprsPending, mm_ORrAbortReq, mm_ORrLocUpSta;

// The payload of an IL message checked against its block: FALSE when the window is empty or
// lies outside the block.
bool mm_IlPayload(void* Msg, const u8*& Data, u16& Len);
// MM_ESTAB_ERR {PDTI, Cause} for the current SIM to the CM entity's mailbox.
void mm_SendEstabErr(u8 PDTI, u8 Cause, u8 Mbx);
// Ends a CS air message an encoder wrote into the message being built (mmc_PrepMsg with IL):
// Bits is the encoder's result (bit 15 set: it failed). A failed encoding or a message of 46
// octets or more, or more than the block holds, ends the request: MM_ESTAB_ERR {PD/TI, 5} to a
// CM requester, the updating status to RR, a trace; the message is freed and FALSE returned.
bool mmc_CheckEncode(u16 Bits, u8 Status, u8 Cause);
// Sends the message being built as RR_CONNECT_REQ with establishment cause Cause, keeping a
// copy of the size of the message to send again after a cell change (not for an IMSI detach).
void mmc_AskForRrCx(u8 Cause);
// The CM entity of a PD/TI: CC for PD 3, SMS for PD 9, SS for any other.
u8 mm_CmMailbox(u8 PDTI);
// MM STATUS with Cause to the network, as RR_DATA_REQ.
void mmc_SendMmStatus(u8 Cause);
// GMM STATUS with Cause to the network (through LLC once the GPRS machine is built: traced).
void mmp_SendGmmStatus(u8 Cause);

}
