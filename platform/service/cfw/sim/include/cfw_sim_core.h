// Inside the SIM service: the per-SIM records its procedures share, the request builders every
// SIM procedure uses towards the stack interface task, the translation of status words, the PIN
// state derivations, the stack's file numbers and the USIM PIN counters.
#pragma once

#include "api_sim.h"
#include "cfw_cfg.h"
#include "cfw_sim.h"
#include "cfw_sim_params.h"
#include "cfw_types.h"
#include "sim_usim_dec.h"

// nFunID: the card function a builder asked for last.
#define CFW_SIM_FUN_READ_BINARY     2u
#define CFW_SIM_FUN_UPDATE_BINARY   3u
#define CFW_SIM_FUN_READ_RECORD     4u
#define CFW_SIM_FUN_UPDATE_RECORD   5u
#define CFW_SIM_FUN_SEEK            8u
#define CFW_SIM_FUN_VERIFY_CHV      9u
#define CFW_SIM_FUN_UNBLOCK_CHV     13u
#define CFW_SIM_FUN_REHABILITATE    15u
#define CFW_SIM_FUN_UNKNOWN         0xFFu

// nCHVAuthen, also the first parameter of the PIN-state reports.
#define CFW_SIM_AUTH_PIN1READY      1u
#define CFW_SIM_AUTH_PIN1REQ        2u
#define CFW_SIM_AUTH_PUK1REQ        3u
#define CFW_SIM_AUTH_PIN2REQ        7u
#define CFW_SIM_AUTH_PUK2REQ        8u
#define CFW_SIM_AUTH_PIN1BLOCK      18u
#define CFW_SIM_AUTH_PIN2BLOCK      19u
#define CFW_SIM_AUTH_PIN1DISABLE    20u
#define CFW_SIM_AUTH_UNKNOWN        255u

// nPin1Status, nPin2Status.
#define CFW_SIM_PIN_NOT_INITIALISED 0u
#define CFW_SIM_PIN_ENABLED         1u
#define CFW_SIM_PIN_VERIFIED        2u
#define CFW_SIM_PIN_DISABLED        3u
#define CFW_SIM_PIN_UNKNOWN         7u
// nPuk1Status, nPuk2Status.
#define CFW_SIM_PUK_NOT_INITIALISED 0u
#define CFW_SIM_PUK_INITIALISED     5u
#define CFW_SIM_PUK_UNKNOWN         7u

// EV_CFW_SIM_STATUS_IND codes of the start-up, the stages and the recovery (besides the PIN
// states above).
#define CFW_SIM_STATUS_NO_MEMORY    16u
#define CFW_SIM_STATUS_NO_CARD      17u
#define CFW_SIM_STATUS_RESET_OK     21u
#define CFW_SIM_STATUS_STAGE1_DONE  22u
#define CFW_SIM_STATUS_FILE_MISSING 24u
#define CFW_SIM_STATUS_UNUSABLE     25u
#define CFW_SIM_STATUS_TEST_CARD    26u
#define CFW_SIM_STATUS_NORMAL_CARD  27u
#define CFW_SIM_STATUS_REMOVED      28u

// The failure code of a status pair no row names.
#define CFW_SIM_SW_UNKNOWN          50u
// An IMSI whose length byte is wrong, or that could not be compared with the stored one.
#define ERR_CME_SIM_IMSI_FAILURE    0x10080065u

// Stack file numbers outside the stack's file table (the MF's files a USIM reaches by identifier).
#define CFW_SIM_FILE_UNKNOWN        0xFFFFu

// The transaction word of every event to the power-on shell.
#define CFW_SIM_SHELL_TRANS(sim)    (0x00010000u | ((UINT32)(sim) << 24))

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    UINT16 EFID;
    UINT8 RecordSize;
    UINT8 MaxRecords;
} SimADNInfo;

// ---- Per-SIM state of the service ---------------------------------------------------------

extern CFW_SIM_STATUS gSimStatus[CFW_SIM_COUNT];
extern CFW_SIMSTATUS g_cfw_sim_status[CFW_SIM_COUNT];
extern UINT8 nICCID[CFW_SIM_COUNT][10];
extern CFW_SPN_INFO gSPNInfo[CFW_SIM_COUNT];
extern UINT8 gMNCLen[CFW_SIM_COUNT];
extern UINT8 gTestSim[CFW_SIM_COUNT];
extern UINT8 g_cfw_sim_adn_status[CFW_SIM_COUNT];   // 0 global, 1 application phonebook, 2 EF ADN
extern SimADNInfo ADNInfo[CFW_SIM_COUNT][2];
extern BOOL gSimDropInd[CFW_SIM_COUNT];
extern BOOL gSimStage3Finish[CFW_SIM_COUNT];
extern BOOL g_GETIMSI[CFW_SIM_COUNT];

// The SIM's PIN record and miscellaneous record (never NULL for SIM 0 or 1).
SIM_CHV_PARAM* CFW_SimChv(CFW_SIM_ID nSimID);
SIM_MISC_PARAM* CFW_SimMisc(CFW_SIM_ID nSimID);
SIM_PBK_PARAM* CFW_SimPbk(CFW_SIM_ID nSimID);

// Everything the service keeps of both SIMs back to its power-on values (framework start).
void CFW_SimForgetAll(void);

// ---- Request builders: 0, the sending error, or 16 without message memory ------------------

UINT32 SimResetReq(CFW_SIM_ID nSimID);
UINT32 SimRetryReq(CFW_SIM_ID nSimID);
UINT32 SimReadBinaryReq(UINT8 nFile, UINT16 nOffset, UINT8 nLen, CFW_SIM_ID nSimID);
UINT32 SimUpdateBinaryReq(UINT8 nFile, UINT16 nOffset, UINT8 nLen, const UINT8* pData, CFW_SIM_ID nSimID);
UINT32 SimReadRecordReq(UINT8 nFile, UINT8 nRecordNb, UINT8 nMode, UINT8 nLen, CFW_SIM_ID nSimID);
UINT32 SimUpdateRecordReq(UINT8 nFile, UINT8 nRecordNb, UINT8 nMode, UINT8 nLen, const UINT8* pData, CFW_SIM_ID nSimID);
UINT32 SimSeekReq(UINT8 nFile, UINT8 nTypeMode, UINT8 nLen, const UINT8* pData, CFW_SIM_ID nSimID);
UINT32 SimVerifyCHVReq(const UINT8* pCHVValue, UINT8 nCHVNumber, CFW_SIM_ID nSimID);
UINT32 SimUnblockCHVReq(const UINT8* pUnblockCHVValue, const UINT8* pNewCHVValue, UINT8 nCHVNumber, CFW_SIM_ID nSimID);
UINT32 SimRehabilitateReq(UINT8 nFile, CFW_SIM_ID nSimID);
UINT32 SimElemFileStatusReq(UINT8 nFile, CFW_SIM_ID nSimID);
UINT32 SimDedicFileStatusReq(UINT8 nFile, CFW_SIM_ID nSimID);
UINT32 SimSelectApplicationReq(const UINT8* AID, UINT8 AIDLength, UINT8 ChannelNum, CFW_SIM_ID nSimID);
UINT32 SimSetUsimPbk(const UINT8* Data, UINT8 DataLength, UINT8 RecordNum, UINT8 flag, CFW_SIM_ID nSimID);
// The toolkit's: TERMINAL PROFILE, TERMINAL RESPONSE and ENVELOPE carry nLen octets (at most 256,
// else ERR_CFW_INVALID_PARAMETER, nothing sent); activation and polling carry no answer.
UINT32 SimTerminalProfileReq(const UINT8* pData, UINT16 nLen, CFW_SIM_ID nSimID);
UINT32 SimTerminalResponseReq(const UINT8* pData, UINT16 nLen, CFW_SIM_ID nSimID);
UINT32 SimTerminalEnvelopeReq(const UINT8* pData, UINT16 nLen, CFW_SIM_ID nSimID);
UINT32 SimToolkitActivateReq(BOOL bActivate, CFW_SIM_ID nSimID);
UINT32 SimPollReq(UINT32 nDuration, CFW_SIM_ID nSimID);
// API_SIM_OPEN_IND with both stored PLMN lists and the card type.
UINT32 SimOpenInd(CFW_SIM_ID nSimID);

// ---- Answers ------------------------------------------------------------------------------

// 0x90 0x00 or 0x91 xx.
BOOL CFW_SimGoodSW(UINT8 SW1, UINT8 SW2);
// The framework error code of a failing status pair (nFunID of the SIM picks some rows).
UINT32 Sim_ParseSW1SW2(UINT8 SW1, UINT8 SW2, CFW_SIM_ID nSimID);
// The PIN record from a GSM STATUS answer (octets 13 and 18 to 21); the remaining-attempts word.
UINT32 SimParseDedicatedStatus(const UINT8* pDedicatedData, CFW_SIM_ID nSimID);
// nCHVAuthen from nPin1Status and the attempts left (the derivation both card kinds share).
UINT16 CFW_SimAuthenFromPin1(const SIM_CHV_PARAM* chv);
// PIN1 | PUK1 << 4 | PIN2 << 8 | PUK2 << 12.
UINT32 CFW_SimRemainWord(const SIM_CHV_PARAM* chv);
// The stack's file number of a 3GPP file identifier; CFW_SIM_FILE_UNKNOWN when none.
UINT16 CFW_GetStackSimFileID(UINT16 n3GppFileID, UINT16 EFPath, CFW_SIM_ID nSimID);

// Posts EV_CFW_SIM_STATUS_IND to the power-on shell.
void CFW_SimPostStatus(UINT32 nCode, UINT32 nParam2, UINT8 nType, CFW_SIM_ID nSimID);

// The SIM's USIM PIN objects (the decoders: sim_usim_dec.h).
UINT32 CFW_CfgUSimGetPinParam(CFW_UsimPin** pUSimPinParam, CFW_SIM_ID nSimID);

// ---- USIM PIN counters ------------------------------------------------------------------
// The counters a VERIFY or UNBLOCK answer carries (SW1 0x63 or 0x69, SW2 0xCx) into the PIN
// record, then the authentication state; the remaining-attempts word, or 0 when the answer
// carries no counter the flag asks for (nothing changed). The first query of a start also takes
// the limits and the PIN states from the application's PIN objects.
UINT32 CFW_USimInitPinStatus(api_SimVerifyCHVCnf_t* cnf, SIM_CHV_PARAM* chv, CFW_UsimPin* UsimPin, CFW_SIM_ID nSimID);
UINT32 CFW_USimParsePinStatus(api_SimVerifyCHVCnf_t* cnf, SIM_CHV_PARAM* chv, UINT8 PinFlag, CFW_SIM_ID nSimID);
UINT32 CFW_USimParsePukStatus(api_SimVerifyCHVCnf_t* cnf, SIM_CHV_PARAM* chv, UINT8 PukFlag, CFW_SIM_ID nSimID);

#ifdef __cplusplus
}
#endif
