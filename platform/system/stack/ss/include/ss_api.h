// What the SS layer reports to the framework of a component the network sent: the codes and
// operations, and the decoded result (return result, or the arguments of a USSD invoke).
#pragma once

#include "cs_types.h"

enum api_SsOperation_t : UINT32 {
    ss_Register = 10,
    ss_Erasure = 11,
    ss_Activate = 12,
    ss_Deactivate = 13,
    ss_Interrogate = 14,
    ss_RegisterPassword = 17,
    ss_GetCallBarringPassword = 18,
    ss_ProcessUnstructuredSSData = 19,
    ss_ProcessUnstructuredSSRequest = 59,
    ss_UnstructuredSSRequest = 60,
    ss_UnstructuredSSNotify = 61,
    ss_InvalidOperation = 127,
};

enum api_SsCode_t : UINT32 {
    ss_CLIP = 17,
    ss_CLIR = 18,
    ss_COLP = 19,
    ss_COLR = 20,
    ss_CNAP = 25,
    ss_CFA = 32,
    ss_CFU = 33,
    ss_CFC = 40,
    ss_CFB = 41,
    ss_CFNRY = 42,
    ss_CFNRC = 43,
    ss_CW = 65,
    ss_AllBarringSS = 144,
    ss_BarringOfOutgoingCalls = 145,
    ss_BAOC = 146,
    ss_BOIC = 147,
    ss_BOIC_ExHC = 148,
    ss_BarringOfIncomingCalls = 153,
    ss_BAIC = 154,
    ss_BIC_ROAM = 155,
    ss_USSD_V2 = 256,
    ss_USSD_V1 = 257,
    ss_InvalidSSCode = 258,
};

enum api_SsUSSDComponentType_t : UINT32 {
    ss_USSDInvoke = 0,
    ss_USSDReturnResult = 1,
    ss_USSDReturnError = 2,
    ss_USSDReturnReject = 3,
    ss_USSDNoComponentPresent = 4,
};

enum api_SsRetRsltInfoPresence_t : UINT8 {
    ss_NoRetRsltInfoPresent = 0,
    ss_InterrogateResultsPresent = 1,
    ss_ForwardingInfoPresent = 2,
    ss_CallBarringInfoPresent = 3,
    ss_SSDataPresent = 4,
    ss_USSDV2ResultsPresent = 5,
    ss_USSDV1ResultsPresent = 6,
};

enum api_SsIntRsltInfoPresent_t : UINT8 {
    ss_NoIntRsltChoicesPresent = 0,
    ss_BasicServiceGroupListPresent = 1,
    ss_GenericServiceInfoPresent = 2,
    ss_ForwardingFeatureListPresent = 3,
    ss_StatusInfoPresent = 4,
};

constexpr int API_SS_LIST_SIZE = 13;           // basic services, forwarding and barring features
constexpr int API_SS_CCBS_LIST_SIZE = 5;
constexpr int API_SS_NUMBER_SIZE = 20;         // forwarded-to and B-subscriber numbers
constexpr int API_SS_SUBADDRESS_SIZE = 21;
constexpr int API_SS_USSD_STRING_SIZE = 160;   // a USSD string of phase 2 (TS 24.080 4.4.3)
constexpr int API_SS_IA5_STRING_SIZE = 200;    // phase 1 USSD data

// A basic service: its category (0x82 bearer service, 0x83 teleservice) and code.
struct api_SsBasicServiceGroupListElement_t {
    UINT8 category;
    UINT8 code;
};

struct api_SsBasicServiceGroupList_t {
    UINT8 count;
    api_SsBasicServiceGroupListElement_t elements[API_SS_LIST_SIZE];
};

struct api_SsForwardingFeatureListElement_t {
    UINT8 bBasicServicePresent;
    api_SsBasicServiceGroupListElement_t basicService;
    UINT8 bStatusPresent;
    UINT8 status;
    UINT8 bForwardedToNumberPresent;
    UINT8 forwardedToNumberLength;
    UINT8 forwardedToNumber[API_SS_NUMBER_SIZE];
    UINT8 bForwardedToSubaddressPresent;
    UINT8 forwardedToSubaddressLength;
    UINT8 forwardedToSubaddress[API_SS_SUBADDRESS_SIZE];
    UINT8 bForwardingOptionsPresent;
    UINT8 forwardingOptions;
    UINT8 bNoReplyConditionTimePresent;
    UINT8 noReplyConditionTime;
};

struct api_SsForwardingFeatureList_t {
    UINT8 count;
    api_SsForwardingFeatureListElement_t elements[API_SS_LIST_SIZE];
};

struct api_SsCCBSFeatureListElement_t {
    UINT8 ccbsIndexPresent;
    UINT8 ccbsIndex;
    UINT8 bSubcriberNumberPresent;
    UINT8 numberofSubscriberNumbers;  // octets of subscriberNumber in use
    UINT8 subscriberNumber[API_SS_NUMBER_SIZE];
    UINT8 bSubscriberSubaddressPresent;
    UINT8 numberofSubscriberSubaddresses;
    UINT8 subscriberSubaddress[API_SS_SUBADDRESS_SIZE];
    UINT8 bBasicServiceGroupListElementPresent;
    api_SsBasicServiceGroupListElement_t ss_BSGLE;
};

enum api_SsCliRestrictionOption_t : UINT8 {
    Permanent = 0,
    TemporaryDefaultRestricted = 1,
    TemporaryDefaultAllowed = 2,
};

struct api_SsGenericServiceInfo_t {
    UINT8 Status;
    UINT8 bCliRestrictionOptionPresent;
    UINT8 cliRestrictionOption;
    UINT8 bMaximumEntitledPriorityPresent;
    UINT8 maximumEntitledPriority;
    UINT8 bDefaultPriorityPresent;
    UINT8 defaultPriority;
    UINT8 bCCBSFeatureListPresent;
    UINT8 numberOfCCBSFeatureListElements;
    api_SsCCBSFeatureListElement_t CCBSFeatureListElement[API_SS_CCBS_LIST_SIZE];
    UINT8 nbrSBPresent;
    UINT8 nbrSB;
    UINT8 nbrUserPresent;
    UINT8 nbrUser;
    UINT8 nbrSNPresent;
    UINT8 nbrSN;
};

struct api_SsIntRslt_t {
    UINT8 ss_IntRsltInfoPresent;  // api_SsIntRsltInfoPresent_t
    union {
        UINT8 ss_Status;
        api_SsBasicServiceGroupList_t ss_BSL;
        api_SsGenericServiceInfo_t ss_GSI;
        api_SsForwardingFeatureList_t ss_FFL;
    } ss_IntRsltChoice;
};

struct api_SsForwardingInfo_t {
    UINT8 ss_bSSCodePresent;
    UINT8 ss_code;
    UINT8 ss_bForwardingFeatureListPresent;
    api_SsForwardingFeatureList_t ss_ForwardingFeatureList;
};

struct api_SsCallBarringFeatureListElement_t {
    UINT8 bBasicServicePresent;
    api_SsBasicServiceGroupListElement_t basicService;
    UINT8 bStatusPresent;
    UINT8 status;
};

struct api_SsCallBarringInfo_t {
    UINT8 ss_bSSCodePresent;
    UINT8 ss_code;
    UINT8 ss_bCallBarringFeatureListPresent;
    UINT8 ss_CallBarringFeatureListCount;
    api_SsCallBarringFeatureListElement_t ss_CallBarringFeatureList[API_SS_LIST_SIZE];
    UINT8 ss_bNewPasswordPresent;  // the answer to a password registration
    UINT8 ss_NewPassword[4];       // four digits
};

struct api_SsData_t {
    UINT8 ss_bSSCodePresent;
    UINT8 ss_code;
    UINT8 ss_bSSStatusPresent;
    UINT8 ss_Status;
    UINT8 ss_OverrideCategoryPresentPresent;
    UINT8 ss_OverrideCategory;
    UINT8 ss_bCliRestrictionOptionPresent;
    UINT8 ss_cliRestrictionOption;
    UINT8 ss_bBasicServiceListPresent;
    api_SsBasicServiceGroupList_t ss_BasicServiceList;
    UINT8 ss_bDefaultPriorityPresent;
    UINT8 ss_defaultPriority;
    UINT8 ss_bNbrUserPresent;
    UINT8 ss_nbrUser;
};

struct api_SsUSSDInfo_t {
    UINT32 ss_USSDNetworkComponentType;  // api_SsUSSDComponentType_t
    UINT8 bUSSDResultsPresent;
    union {
        struct {
            UINT8 ss_IA5StringLength;
            UINT8 ss_IA5String[API_SS_IA5_STRING_SIZE];
        } ss_USSDUserData;  // phase 1
        struct {
            UINT8 ss_USSDDataCodingScheme;
            UINT8 ss_USSDStringLength;
            UINT8 ss_USSDString[API_SS_USSD_STRING_SIZE];
        } ss_USSDRes;  // phase 2
    } ss_USSDNetworkResult;
};

struct api_SsReturnResultComponent_t {
    UINT32 ss_RxMessageType;       // ss_MessageType_t of the message that carried it
    UINT8 ss_RetRsltInfoPresence;  // api_SsRetRsltInfoPresence_t: which member of ss_RetRslt
    union {
        api_SsIntRslt_t ss_INT;
        api_SsForwardingInfo_t ss_FI;
        api_SsCallBarringInfo_t ss_CB;
        api_SsData_t ss_D;
        api_SsUSSDInfo_t ss_USSD;
    } ss_RetRslt;
};

// ---- What the framework asks for: SS_ACTION_REQ ----

// A basic service of a request: category 0 (none), 0x82 bearer service or 0x83 teleservice.
struct api_SsCallForwardingParams_t {
    UINT8 ss_ServiceCodeCategory;
    UINT8 ss_ServiceCode;
    UINT8 ss_ForwardedToNumberLength;      // 0: none; at most API_SS_NUMBER_SIZE
    UINT8 ss_ForwardedToNumber[API_SS_NUMBER_SIZE];   // type of number octet, then BCD digits
    UINT8 ss_ForwardedToSubaddressLength;  // 0: none; at most API_SS_SUBADDRESS_SIZE
    UINT8 ss_ForwardedToSubaddress[API_SS_SUBADDRESS_SIZE];
    UINT8 ss_bNoReplyConditionTimePresent;
    UINT8 ss_NoReplyConditionTime;         // seconds, 5 to 30
};

struct api_SsCallWaitingParams_t {
    UINT8 ss_ServiceCodeCategory;
    UINT8 ss_ServiceCode;
};

// Passwords are four digits, as characters '0' to '9'.
struct api_SsCallBarringParams_t {
    UINT8 ss_ServiceCodeCategory;
    UINT8 ss_ServiceCode;
    UINT8 bPasswordPresent;
    UINT8 ss_Password[4];
    UINT8 bNewPasswordPresent;
    UINT8 ss_newPassword[4];
    UINT8 bNewPasswordAgainPresent;
    UINT8 ss_newPasswordAgain[4];
};

struct api_SsUSSDParams_t {
    UINT32 ss_USSDMessageType;    // REGISTER 59 starts, FACILITY 58 answers, RELEASE COMPLETE 42 ends
    UINT32 ss_USSDComponentType;  // api_SsUSSDComponentType_t
    UINT8 TI;                     // the dialogue of an answer (as SS_TI_IND or SS_ACTION_IND gave it)
    union {
        struct {
            UINT8 ss_USSDDataCodingScheme;
            UINT8 ss_USSDStringLength;
            UINT8 ss_USSDString[API_SS_USSD_STRING_SIZE];
        } ss_USSDArgs;  // phase 2
        struct {
            UINT8 ss_IA5StringLength;
            UINT8 ss_IA5String[API_SS_IA5_STRING_SIZE];
        } ss_USSDUserData;  // phase 1
        struct {
            UINT32 ss_USSDErrorSelector;  // 0 to 3
            UINT32 ss_USSDErrorCode;
        } ss_USSDError;
        struct {
            UINT32 ss_ProblemCodeTag;  // 0x80 to 0x83
            UINT32 ss_ProblemCode;
        } ss_ProblemCodeTagandCode;
    } ss_USSDParamSel;
};

union api_SsActionReqParams_t {
    api_SsCallWaitingParams_t ss_CallWaitingParams;
    api_SsCallForwardingParams_t ss_CallForwardingParams;
    api_SsCallBarringParams_t ss_CallBarringParams;
    api_SsUSSDParams_t ss_USSDParams;
};

struct api_SsActionReq_t {
    UINT32 ss_Operation;  // api_SsOperation_t
    UINT32 ss_Code;       // api_SsCode_t
    api_SsActionReqParams_t ss_Params;
};
static_assert(sizeof(api_SsActionReq_t) == 224, "the body the stack interface task fills");

// ---- What SS reports: SS_ACTION_CNF, SS_ACTION_IND, SS_TI_IND, SS_ERROR_IND ----

enum api_SsErrorSource_t : UINT32 {
    ss_LocalError = 0,
    ss_ReturnErrorComponent = 163,
    ss_RejectComponent = 164,
    ss_CauseIE = 165,
};

enum api_SsLocalErrorCodes_t : UINT32 {
    ss_NoError = 0,
    ss_InvalidOperationError = 11,
    ss_InvalidServiceCodeError = 12,
    ss_TIAllocationError = 13,
    ss_InvalidParameterError = 15,
    ss_PasswordMissingError = 16,
    ss_NewPasswordMissingError = 17,
    ss_NewPasswordAgainMissingError = 18,
    ss_MMEstablishmentError = 20,
    ss_TransactionTimeoutError = 21,
    ss_MMConnectionReleasedError = 22,
    ss_UnknownComponentReceivedError = 23,
    ss_InvalidUSSDMessageTypeError = 24,
    ss_InvalidUSSDComponentError = 25,
    ss_USSDArgumentLengthTooLong = 26,
    ss_USSDIA5StringTooLong = 27,
    ss_NoTransactionWithTI = 28,
    ss_InvalidUSSDProblemCodeTag = 29,
    ss_InvalidUSSDErrorCode = 30,
    ss_InvalidUSSDState = 31,
    ss_InvalidUSSDOperation = 32,
    ss_InvalidUSSDServiceCode = 33,
    ss_USSDBusy = 72,
};

// Transaction identifier of a report: the TI the transaction took (bit 3 set for one the
// network started), API_SS_NO_TI for a request refused before it took one.
constexpr UINT8 API_SS_NO_TI = 255;

struct api_SsActionCnf_t {
    UINT8 TI;
    UINT32 ss_Code;       // api_SsCode_t
    UINT32 ss_Operation;  // api_SsOperation_t
    api_SsReturnResultComponent_t ss_ReturnResult;
};
typedef api_SsActionCnf_t api_SsActionInd_t;

struct api_SsTIInd_t {
    UINT8 TI;
    UINT32 ss_Code;
    UINT32 ss_Operation;
};

struct api_SsErrorInd_t {
    UINT8 TI;
    UINT32 ss_Code;
    UINT32 ss_Operation;
    UINT32 ss_ErrorSource;  // api_SsErrorSource_t: which member of ss_Errors
    union {
        UINT32 ss_LocalErrorCode;   // api_SsLocalErrorCodes_t
        UINT8 ss_NetworkErrorCode;  // of a return error
        struct {
            UINT8 ss_ProblemCodeTag;
            UINT8 ss_ProblemCode;
        } ss_ProblemCodeTagandCode;
        struct {
            UINT8 ss_CauseIECodingStandard;
            UINT8 ss_CauseIELocation;
            UINT8 ss_CauseValue;
        } ss_CauseIEInfo;
    } ss_Errors;
};
