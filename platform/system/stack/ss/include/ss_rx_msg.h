// Decoding of the SS messages the network sends (REGISTER, FACILITY, RELEASE COMPLETE of
// TS 24.080) and of the BER components in their Facility IE. The decoder never refuses a
// message: what it cannot read ends the decoding with the invalid values in the routing
// summary, which the transaction procedures answer. It reads no octet outside the message.
#pragma once

#include "ss_api.h"

enum ss_MessageType_t : UINT32 {
    ss_ReleaseCompleteMessageType = 42,
    ss_FacilityMessageType = 58,
    ss_RegisterMessageType = 59,
    ss_InvalidSSMessageType = 60,
};

enum ss_IEITag_t : UINT32 {
    CauseIEI_Tag = 8,
    FacilityIEI_Tag = 28,
    SSVersionIEI_Tag = 127,
    ss_InvalidSSIE = 128,
};

enum ss_ComponentTag_t : UINT32 {
    InvokeComponent_Tag = 161,
    ReturnResultComponent_Tag = 162,
    ReturnErrorComponent_Tag = 163,
    RejectComponent_Tag = 164,
    ss_InvalidSSComponent = 165,
};

// Guidance of the network's password request (ss_OperationInfo).
enum ss_CallBarringPasswordRI_t : UINT8 {
    ss_Invoke_GetPassword_EnterPw_Present = 0,
    ss_Invoke_GetPassword_EnterNewPw_Present = 1,
    ss_Invoke_GetPassword_EnterNewPwAgain_Present = 2,
};

// What the transaction procedures act on.
struct ss_RxMessageRoutingInfo_t {
    UINT32 ss_RxMessageType;   // ss_MessageType_t
    UINT32 ss_RxIEIType;       // ss_IEITag_t: the last IE read
    UINT32 ss_RxComponentType; // ss_ComponentTag_t
    UINT32 ss_OperationType;   // api_SsOperation_t, 127 none
    UINT8 ss_OperationInfo;    // ss_CallBarringPasswordRI_t
    UINT32 ss_Code;            // api_SsCode_t of the transaction
    UINT8 ss_InvokeID;         // 255 none
};

struct ss_RxMsgHdr_t {
    UINT8 transactionID;  // TI and TI flag of octet 1 (bits 5 to 8)
    UINT8 invokeID;
};

struct ss_RxComponent_t {
    struct {
        UINT8 problemCodeTag;
        UINT8 problemCodeLength;
        UINT8 problemCode;
    } reject;
    struct {
        UINT8 errorCodeTag;
        UINT8 errorCodeLength;
        UINT8 errorCode;
    } returnError;
    api_SsReturnResultComponent_t returnResult;  // also the arguments of a USSD invoke
};

struct ss_CauseIE_t {
    UINT8 CodingStandard;
    UINT8 Location;
    UINT8 Cause;
};

struct ss_RxMsgInfo_t {
    ss_RxMsgHdr_t MsgHdr;
    ss_RxComponent_t Component;
    ss_CauseIE_t causeIE;
};

// The transaction a received message belongs to: what it asked for (to read a return
// result), and what the decoder fills or changes (a network REGISTER sets code, operation and
// invoke identifier).
struct ss_RxTransaction_t {
    UINT32 ss_Code;       // api_SsCode_t
    UINT32 ss_Operation;  // api_SsOperation_t
    UINT8 InvokeID;
    ss_RxMsgInfo_t rxMsgInfo;
};

// message: the SS message from its PD/TI octet; length: its octets.
ss_RxMessageRoutingInfo_t ss_DecodeRxMsg(const UINT8* message, UINT32 length, ss_RxTransaction_t* transaction);
