// Messages MM builds: their descriptors and the small senders several handlers share.
#pragma once

#include "cs_types.h"
#include "fsm.h"

extern "C" {

extern const OutEvtDsc_t mm_OEstabErr, mm_ORrDataReq, mm_ORrConnectReq, mm_ORrCellRsp, mm_OStkSimOpenInd,
    mm_OStkStartReq, mm_OSimStatusErrorInd, mm_OLlcCiphParamInd, mm_OMmcSelfPaging, mm_OMmpSelfPaging,
    mm_OMmpGprsPending, mm_ORrAbortReq, mm_ORrLocUpSta;

// The payload of an IL message checked against its block: FALSE when the window is empty or
// lies outside the block.
bool mm_IlPayload(void* Msg, const u8*& Data, u16& Len);
// MM_ESTAB_ERR {PDTI, Cause} for the current SIM to the CM entity's mailbox.
void mm_SendEstabErr(u8 PDTI, u8 Cause, u8 Mbx);
// Sends the message being built as RR_CONNECT_REQ with establishment cause Cause, keeping a
// copy of the size of the message to send again after a cell change (not for an IMSI detach).
void mmc_AskForRrCx(u8 Cause);
// The CM entity of a PD/TI: CC for PD 3, SMS for PD 9, SS for any other.
u8 mm_CmMailbox(u8 PDTI);
// MM STATUS with Cause to the network, as RR_DATA_REQ.
void mmc_SendMmStatus(u8 Cause);
// GMM STATUS with Cause to the network through LLC's SAPI-1 queue.
void mmp_SendGmmStatus(u8 Cause);

}
