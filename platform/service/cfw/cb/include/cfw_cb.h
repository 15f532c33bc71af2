// The cell-broadcast service: per SIM, the selection (message identifiers and languages) read from
// the card's cell-broadcast files, the request that switches reception on and off with that
// selection, and the passing on of received messages and pages to the application as
// EV_CFW_CB_MSG_IND and EV_CFW_CB_PAGE_IND.
#pragma once

#include "cfw_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CB_MID_MAX        20u
#define CB_MIR_MAX        20u
#define CB_DCS_MAX        17u
#define CB_SIM_FILE_COUNT 5u

// Results of the file chain and of the indication procedure.
#define CB_ERR_ALL_FILES_READ 14u   // CFW_CbReadFile: the chain has read its five files
#define CB_ERR_NO_RECORD      12u   // CFW_CbAoProc: no memory for the event's record

// Interface types of an activation: whole messages (EV_CFW_CB_MSG_IND) or raw pages
// (EV_CFW_CB_PAGE_IND).
#define CB_TYPE_MESSAGES 0u
#define CB_TYPE_PAGES    1u

// Result of CFW_CbSetReception: nParam1 1 reception on, 0 off; nParam2 the message identifiers
// of the selection sent with an activation (0 with a deactivation); nType 0. A request that
// could not reach the stack ends with nType 0xF0 and the error in nParam1.
#define EV_CFW_CB_SET_RECEPTION_RSP 780u

typedef struct {
    UINT16 SimFileSize;     // size of the file being read
    UINT8 CbActiveStatus;   // 1 while reception is on; indications are taken only then
    UINT8 CbType;           // interface type of the last activation
    UINT8 MidNb;            // message identifiers of EF CBMI and EF CBMID, merged
    UINT16 Mid[CB_MID_MAX];
    UINT8 MirNb;            // left 0: the stack takes no ranges
    UINT16 Mir[CB_MIR_MAX]; // range words of EF CBMIR
    UINT8 DcsNb;            // languages of EF LP and EF ELP, as data coding schemes
    UINT8 Dcs[CB_DCS_MAX];
} CB_CTX_T;

// The chain's files in reading order (stack file numbers) and the position of the next one.
typedef struct {
    UINT8 nSimIndex;
    UINT8 CbSimFileList[CB_SIM_FILE_COUNT];
} CB_READFILE;

typedef struct {
    UINT8 Mode;     // 0 read the file; 1 and 2 accepted and do nothing
    UINT8 DCS;
    UINT8 FileId;   // stack file number
} CFW_CB_SIM_READ_REQ;

typedef struct {
    UINT32 MsgId;   // API_SMSCB_ACTIVATE_REQ or API_SMSCB_DEACTIVATE_REQ; 0 for an indication
    UINT8 CbType;
} CFW_CB_ACTIVE_REQ;

// The records of EV_CFW_CB_MSG_IND and EV_CFW_CB_PAGE_IND (nParam1); the receiver frees them
// with CSW_Free. Data holds DataLen octets.
typedef struct {
    UINT16 MId;
    UINT8 DCS;
    UINT16 DataLen;
    UINT8 Data[1];
} CB_MSG_IND_STRUCT;

typedef struct {
    UINT8 DataLen;
    UINT8 Data[1];
} CB_PAGE_IND_STRUCT;

extern CB_CTX_T cbCtx[CFW_SIM_COUNT];
extern CB_READFILE gCbReadFile[CFW_SIM_COUNT];

// Framework start, for each SIM: registers the indication creator, builds the file list and
// starts reading the files.
UINT32 CFW_CbInit(CFW_SIM_ID nSimID);
// Starts the file at the current position and advances it: 0; ERR_CFW_INVALID_PARAMETER for a
// bad SIM; CB_ERR_ALL_FILES_READ once all five have been read.
UINT32 CFW_CbReadFile(CFW_SIM_ID nSimID);
// One file's read procedure (SIM service): 0; ERR_CFW_INVALID_PARAMETER for nMode above 2 or a
// bad SIM; ERR_CFW_UTI_BUSY; ERR_CFW_NOT_ENOUGH_MEMORY.
UINT32 CFW_CbSimRead(UINT8 nMode, UINT8 FileId, UINT16 nUTI, CFW_SIM_ID nSimID);
// The card's start-up knows the card type and its PIN: the selection is read again from the
// files of that type, after the chain running now (if any) has finished its file. Reception
// switched on goes on with the new selection once its last file is read.
UINT32 CFW_CbReadSimFilesAgain(CFW_SIM_ID nSimID);

// Creator of the procedure for API_SMSCB_RECEIVE_IND and API_SMSCB_PAGE_IND: none while
// reception is off, so the indication is dropped.
HAO CB_Rec_Reg(CFW_EV* pEvent);
// The cell-broadcast procedure: an activation or deactivation when started, an indication when
// created for one. 0; ERR_CFW_INVALID_PARAMETER for a NULL handle or event; CB_ERR_NO_RECORD.
UINT32 CFW_CbAoProc(HAO hAo, CFW_EV* pEvent);

// Switches cell-broadcast reception of the SIM on (bActivate TRUE, with the selection read from
// the card and nCbType CB_TYPE_MESSAGES or CB_TYPE_PAGES) or off. Asked for the other type while
// on, the stack is switched off first, which forgets the messages it had received. 0 when the
// request is taken, EV_CFW_CB_SET_RECEPTION_RSP follows for nUTI; ERR_CFW_INVALID_PARAMETER for a
// bad SIM or type; ERR_CFW_UTI_BUSY; ERR_CFW_NOT_ENOUGH_MEMORY.
UINT32 CFW_CbSetReception(BOOL bActivate, UINT8 nCbType, UINT16 nUTI, CFW_SIM_ID nSimID);

#ifdef __cplusplus
}
#endif
