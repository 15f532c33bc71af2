// The circuit-switched machine's procedures: what its transitions call to build and send the MM
// messages, report to RR and the CM entities, and run location updating and the MM commands.
#pragma once

#include "cs_types.h"
#include "mm_ctx.h"

// RR_CONNECT_REQ establishment causes MM uses.
#define MMC_EST_EMERGENCY 0
#define MMC_EST_PAGING    3     // + channel needed (0 to 3)
#define MMC_EST_CALL      7
#define MMC_EST_CALL_HR   8
#define MMC_EST_OTHER     9     // SMS, SS, IMSI detach
#define MMC_EST_LOCUP     10
#define MMC_EST_REEST     13

// Update status in RR_LOCUP_STA.
enum : u8 {
    MMC_STA_UPDATED, MMC_STA_NOT_UPDATED, MMC_STA_SIM_INVALID, MMC_STA_ATTEMPTS_OUT, MMC_STA_PLMN_NA,
    MMC_STA_ROAMING_NA, MMC_STA_LA_NA, MMC_STA_NO_SUITABLE_CELL, MMC_STA_LA_NA_TEST_SIM,
};

// mmc_CheckEncode's Status: what to do with the message built.
enum : u8 { MMC_SEND_CONNECT, MMC_SEND_DATA, MMC_SEND_NONE };
// The longest initial message MM sends in RR_CONNECT_REQ (octets).
#define MMC_INITIAL_MSG_MAX 45

extern "C" {

// ---- Messages and reports ----
// Builds an MM message from the encoder's result Bits (negative: the encoder failed) and the
// octets at Encoded; sends it as Status says. FALSE, with the request ended as the procedure's
// failure and a trace, when it could not be built: never a stop.
bool mmc_CheckEncode(long Bits, const u8* Encoded, u8 Status, u8 Cause);
void mmc_SdMmStatus(u8 Cause);
void mmc_HandleCMAbort(void);
void mmc_BuildTmsiReallocCplt(void);
void mmc_SdLRStatus(u8 Status, u8 Change, u8 Size, const u8* PtrList);
// The same for an update the network rejected, with its reject cause.
void mmc_SdLRRefusal(u8 Status, u8 Cause, u8 Change, u8 Size, const u8* PtrList);
void mmc_SendMMEstabErr(u8 PdTi, u8 Cause);
void mmc_ReleaseCM(u8 RelCause);
void mmc_SendReleaseInd(u8 PdTi, u8 Cause);
void mmc_AddCxNb(u8 PDTI);
void mmc_ReduceCxNb(u8 PDTI);
void mmc_CleanCxNb(void);
void mmc_HandleOtherPD(void);
void mmc_SdSelfLocUp(u8 LUType);
void mmc_AbortRr(void);
void mmc_ResendInitialMsg(void);
void mmc_FreeInitialMsg(void);
// The CM entity's mailbox for a PD/TI: CC (PD 3), SMS (PD 9), SS (the others).
u8 mmc_MbxOfPdTi(u8 PdTi);

// ---- Location updating ----
// Sends LOCATION UPDATING REQUEST of Type; FALSE when nothing was sent (no valid SIM, or the
// message could not be built): the machine does not wait for a connection then.
bool mmc_LocUp(u8 Type);
u8 mmc_LocUpAcc(void);
u8 mmc_LocUpRej(void);
void mmc_LocUpFailure(bool IsReject);
void mmc_ResetLocUpParam(u8 NewStatus, bool SimCSKo);
void mmc_StopLocUp(void);
void mmc_WriteLoci(void);
void mmc_HandleT3212(void);
void mmc_AbandonFOR(void);
// Removes and frees the item the machine deferred last.
void mmc_DropOneDeferred(void);
void mmc_ReleaseSavedEstabReq(void);
bool mmc_GprsHandlesPeriodic(void);

// ---- Connections ----
void mmc_ImsiDetach(bool IsIdle);
bool mmc_PrepareCmServReq(u8 CxType, bool IsIdle);
void mmc_HandlePaging(bool AbortRR);
void mmc_ActivateCnx(void);
void mmc_SendReestabErr(void);
u8 mmc_SendApiCnf(void);
u8 mmc_SdStopCnf(void);

// ---- MM commands (WNKRSP, CNTD, WNKCMD) ----
u8 mmc_AuthReq(void);
u8 mmc_AuthRej(void);
u8 mmc_IdReq(void);
u8 mmc_TmsiRealCmd(void);
// Forgets the USIM's last RAND and RES.
void mmc_ClearUsimChallenge(void);
}
