// The SMS service's PDU coders: the records its callers see, the composer of outgoing
// SMS-SUBMIT (and stored SMS-DELIVER) TPDUs, the splitter of a caller's PDU, and the decoders of
// stored records. TPDU layouts are those of TS 23.040; the stored-message record is one record of
// the SIM's EF SMS (176 octets: status, SC address, TPDU, filler).
#pragma once

#include "cfw_types.h"
#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SMS_RECORD_SIZE 176u
#define SMS_MAX_SEND_TPDU 164u

// Framework message statuses, one bit each (SIM record bytes in brackets).
#define CFW_SMS_STORED_STATUS_UNREAD              0x01u  // (0x03)
#define CFW_SMS_STORED_STATUS_READ                0x02u  // (0x01)
#define CFW_SMS_STORED_STATUS_UNSENT              0x04u  // (0x07)
#define CFW_SMS_STORED_STATUS_SENT_NOT_SR_REQ     0x08u  // (0x05)
#define CFW_SMS_STORED_STATUS_SENT_SR_REQ_NOT_RECV 0x10u // (0x0D)
#define CFW_SMS_STORED_STATUS_SENT_SR_REQ_NOT_STORE 0x20u // (0x15)
#define CFW_SMS_STORED_STATUS_SENT_SR_REQ_RECV_STORE 0x40u // (0x1D)
#define CFW_SMS_STORED_STATUS_STORED_ALL          0x80u  // (0xA0), a selector in requests

// Results of the coders beyond the framework's error codes.
#define SMS_CODER_REFUSED          4u
#define SMS_CODER_NO_MEMORY        16u
#define SMS_ERR_PDU_INVALID        0x101001F5u
#define SMS_ERR_NEEDS_CONCAT       0x10000008u
#define SMS_ERR_UDL_TOO_LONG       0x10100206u
#define SMS_ERR_BAD_SIM_INDEX      0x10000001u

// Classes of a caller's PDU by its user-data header (CFW_TypeOfSMS).
#define SMS_PDU_CLASS_CONCAT       128u
#define SMS_PDU_CLASS_SECURED      129u
#define SMS_PDU_CLASS_OTHER        143u

typedef struct {
    UINT16 uYear;             // the full year
    UINT8 uMonth;
    UINT8 uDay;
    UINT8 uHour;
    UINT8 uMinute;
    UINT8 uSecond;
    INT8 iZone;               // hours, negative west of Greenwich
} TM_SMS_TIME_STAMP;

typedef struct {
    UINT8 id;                 // reference (its low octet for a 16-bit one), or another element's IEI
    UINT8 count;
    UINT8 current;
} CFW_SMS_MULTIPART_INFO;

// The send procedure's context as far as the coders use it.
typedef struct {
    HAO hAo;
    CFW_DIALNUMBER sNumber;
    UINT8* pData;             // the text (text mode) or the caller's whole PDU (PDU mode)
    UINT16 nDataSize;
    UINT16 nUTI_UserInput;
    UINT16 nUTI_Internal;
    UINT8 nFormat;            // 1 text, 0 PDU
    UINT8 nMR;
    UINT8* pTmpData;
    UINT32* pTmpPara;
    UINT8* pTmpData_Addr;
    UINT32* pTmpPara_Addr;
    UINT8* pSendSmsReq;       // the single body, or the first-part template of a split PDU
    UINT8 isLongerMsg;
    UINT8 nLongerMsgID;
    UINT8 nLongerMsgCount;
    UINT8 nLongerMsgCurrent;
    UINT8 nDCS;
    UINT8 nLongerEachPartSize;      // TPDU octets of a full part
    UINT16 nLongerLastUserDataSize; // header plus data octets of the last part
    UINT8 nLongerIndexOffset;       // TPDU octets up to and including TP-UDL
    UINT8 nLongerLastUdl;           // TP-UDL of the last part
    UINT8 nResendCnt;
} CFW_SMS_MO_INFO;

// Message node: allocated in one block with its record; pNode points at the record.
typedef struct {
    PVOID pNode;
    UINT16 nStorage;
    UINT16 nStatus;
    UINT16 nConcatPrevIndex;
    UINT16 nConcatNextIndex;
    UINT16 nConcatCurrentIndex;
    UINT8 nType;
} CFW_SMS_NODE;

typedef struct {
    UINT8 oa[21];
    UINT8 oa_size;
    TM_SMS_TIME_STAMP scts;
    UINT8 stat;
    UINT8 tooa;
    UINT16 length;
    UINT8 data[1];
} CFW_SMS_TXT_DELIVERED_NO_HRD_INFO;

typedef struct {
    UINT8 oa[21];
    UINT8 oa_size;
    UINT8 sca[21];
    UINT8 sca_size;
    TM_SMS_TIME_STAMP scts;
    UINT8 tooa;
    UINT8 tosca;
    UINT8 stat;
    UINT8 fo;
    UINT8 pid;
    UINT8 dcs;
    UINT16 length;
    UINT8 data[1];
} CFW_SMS_TXT_DELIVERED_WITH_HRD_INFO;

typedef struct {
    UINT8 da[21];
    UINT8 da_size;
    UINT8 stat;
    UINT16 length;
    UINT8 data[1];
} CFW_SMS_TXT_SUBMITTED_NO_HRD_INFO;

typedef struct {
    UINT8 da[21];
    UINT8 da_size;
    UINT8 sca[21];
    UINT8 sca_size;
    UINT8 toda;
    UINT8 tosca;
    UINT8 stat;
    UINT8 fo;
    UINT8 pid;
    UINT8 dcs;
    UINT8 vp;
    UINT16 length;
    UINT32 nTime;
    UINT8 data[1];
} CFW_SMS_TXT_SUBMITTED_WITH_HRD_INFO;

typedef struct {
    UINT16 nTpUdl;
    UINT16 nDataSize;
    UINT8 nStatus;
    UINT8 pData[1];
} CFW_SMS_PDU_INFO;

// Record kinds (nType of a node).
enum : UINT8 {
    SMS_KIND_TXT_DELIVERED_NO_HRD = 0,
    SMS_KIND_TXT_DELIVERED_WITH_HRD = 1,
    SMS_KIND_TXT_SUBMITTED_NO_HRD = 2,
    SMS_KIND_TXT_SUBMITTED_WITH_HRD = 3,
    SMS_KIND_PDU = 7,
};

// Coding rules.
UINT8 sms_tool_StatusToSim(UINT8 nStatus);        // 0 for a value outside the table
UINT8 sms_tool_StatusFromSim(UINT8 nSimByte);     // low 5 bits; 0 for a value outside the table
void sms_tool_SMSTime_TO_SCTS(TM_SMS_TIME_STAMP SMSTime, UINT8* SCTS);
void sms_mt_SerializeTime(TM_SMS_TIME_STAMP* pTimeStamp, const UINT8* pSrc);
UINT32 sms_mt_SmsParseDCS(UINT8 nInputData, UINT8* pClassFlag, UINT8* pAlphabet, UINT8* pIsCompressed);
UINT32 sms_tool_CheckDcs(UINT8* pDcs);
UINT8 _GetRealTOOA(UINT8 nTOOA);
UINT32 SUL_UserDialNum2StackDialNum(CFW_DIALNUMBER* pNumber, UINT8* pSDN, UINT8* pSDNLen);

// Composition.
UINT32 sms_tool_ComposePDU(UINT8 Concat, UINT8 SMSStatus, UINT8* pData, UINT16 nDataSize, CFW_DIALNUMBER* pNumber,
                           CFW_SIM_ID nSimId, CFW_EV* pEvent);
UINT8 CFW_TypeOfSMS(CFW_SMS_MO_INFO* pSmsMOInfo);
UINT32 CFW_GetPduUDHI(CFW_SMS_MO_INFO* pSmsMOInfo, UINT8 nSimID);
UINT32 CFW_SetSMSConcat(BOOL bConcat, CFW_SIM_ID nSimID);
BOOL CFW_GetSMSConcat(CFW_SIM_ID nSimID);

// Splitting a caller's PDU: plans the parts into the context and builds the body of part
// `nPart` (from 1) into pBody (15 + SMS_MAX_SEND_TPDU octets). 0, SMS_ERR_PDU_INVALID for a PDU
// whose fields run past its end or whose data is too long, SMS_ERR_NEEDS_CONCAT when it needs
// parts and the SIM's concatenation flag is clear.
UINT32 sms_mo_PlanPduParts(CFW_SMS_MO_INFO* pSmsMOInfo, CFW_SIM_ID nSimId);
UINT32 sms_mo_BuildPduPart(const CFW_SMS_MO_INFO* pSmsMOInfo, UINT8 nPart, UINT8 nMR, UINT8 nPath, UINT8* pBody);

// Decomposition of stored records. pInData is a 176-octet record; for nType 4 (outgoing, with
// header fields) a module-store record of 184 octets, whose storing time lies at offset 176.
UINT32 sms_mt_UncompressedDataDecode(UINT8 nAlphabet, UINT8 nTP_UDL, const UINT8* pInputData, UINT8** pOutputData,
                                     UINT16* pDestUDL);
UINT32 sms_tool_DecomposePDU(PVOID pInData, UINT8 nType, UINT32* pOutData, UINT8* pSMSStatus,
                             CFW_SMS_MULTIPART_INFO* pLongerMsg);
UINT32 sms_mo_Parse_PDU(UINT8 nFormat, UINT8 nShow, UINT8 nStatus, UINT16 nStorage, PVOID pNode, UINT8* pType,
                        UINT32* pDecomposeOutData, CFW_SMS_MULTIPART_INFO* pLongerMsg);

#ifdef __cplusplus
}
#endif
