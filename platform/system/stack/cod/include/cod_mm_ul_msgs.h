// Records and encoders of the mobility-management and GPRS mobility-management messages the
// MM task sends (TS 24.008 9.2 and 9.4), and of the RR PAGING RESPONSE it builds (TS 44.018
// 9.1.25). ENCODE_c_ writes the header (protocol discriminator with skip indicator 0, then the
// message type with send sequence number 0) and the body from BitOffset; L3_ENCODE_c_ with a
// Mode other than 0 writes the body alone. Result: bits written, or -1 when a variable-length
// member's usedBits is negative, not whole octets or beyond its value array (the trace names
// the member; what was written so far stays). The buffer must hold the message: at most
// COD_MM_UL_MAX_OCTETS octets from BitOffset.
#pragma once

#include "cod_mm_csn.h"
#include "cod_octet_string.h"
#include "cs_types.h"

// The bound depends on the array sizes below: the radio access capability alone can take 51 octets
// of value and the network capability 8. Enlarging such a member means checking this number again,
// since the encoders are given no buffer size to test against.
constexpr int COD_MM_UL_MAX_OCTETS = 96;  // ROUTING AREA UPDATE REQUEST with every IE

// Update type, 10.5.5.18: follow-on request and 3-bit type.
struct c_RAUTypeIE {
    // FOR takes the high bit of the half octet: FOR 1 with type 1 (combined update) gives 1001.
    // Type 0 is a plain routing area update and 3 a periodic one.
    UINT8 FOR;
    UINT8 RAUType;
};
// Attach type, 10.5.5.2.
struct c_AttachTypeIE {
    // Laid out as in c_RAUTypeIE but with other codes: 1 is a GPRS attach and 3 a combined one, so
    // FOR 0 with type 3 gives 0011.
    UINT8 FOR;
    UINT8 AttachType;
};
// Location updating type, 10.5.3.5.
struct c_LocUpReqType {
    // Type 0 is a normal update, 1 periodic and 2 IMSI attach; FOR 1 with type 2 gives 1010.
    UINT8 FOR;
    UINT8 LocUpType;
};
// DRX parameter, 10.5.5.6.
struct c_DRXParamIE {
    // The members fill two octets in this order: 8 bits here, then 4, 1 and 3 bits, 16 in all. A
    // value wider than its field cannot be represented in the message.
    UINT8 SplitPGCycle;
    UINT8 CNSpeciDRXCoef;
    UINT8 SplitOnCCCH;
    UINT8 NonDRXTim;
};

struct c_TMSI_REALLOCATION_COMPLETE {
    // Nothing from this member belongs in the message, which consists of its header alone.
    INT32 __Dummy_Field__;
};

struct c_CM_SERVICE_ABORT {
    INT32 __Dummy_Field__;
};

using c_AUTH_FAILURE_PARA = c_OctetString<14>;
// The parameter is the 14-octet AUTS, which goes with the synchronisation failure cause. Set the
// flag, the octets and usedBits (112) together, as the length octet comes from usedBits.
struct c_AUTHENTICATION_FAILURE {
    UINT8 Cause;
    bool AuthFailure_Para_Present;
    c_AUTH_FAILURE_PARA AuthFailure_Para;
};

using c_IMSI_DETACH_INDICATION_MobileId = c_OctetString<8>;
// The identity may be a TMSI, five octets with usedBits 40, or an IMSI of up to eight octets with
// usedBits 64.
struct c_IMSI_DETACH_INDICATION {
    UINT8 MsClassmark1;
    c_IMSI_DETACH_INDICATION_MobileId MobileId;
};

using c_IDENTITY_RESPONSE_MobileId = c_OctetString<9>;
// Needs nine octets, one more than most identity members: the first octet holds the type and one
// digit, and the other 15 digits of an IMEISV take eight more. An IMSI of 15 digits ends at eight.
struct c_IDENTITY_RESPONSE {
    c_IDENTITY_RESPONSE_MobileId MobileId;
};

using c_CM_SERVICE_REQUEST_MobileId = c_OctetString<8>;
struct c_CM_SERVICE_REQUEST {
    UINT8 MsClassmark2[3];
    UINT8 ServiceType;
    // The value 7 tells the network that no key is available; 0 to 6 name a stored key.
    UINT8 CKSN;
    c_CM_SERVICE_REQUEST_MobileId MobileId;
};

using c_CM_REESTABLISHMENT_REQUEST_MobileId = c_OctetString<8>;
struct c_CM_REESTABLISHMENT_REQUEST {
    UINT8 LAI[5];
    UINT8 MsClassmark2[3];
    UINT8 CKSN;
    // The LAI is needed when MobileId is a TMSI, because a TMSI identifies the mobile only within
    // its location area.
    UINT8 LAI_Present;
    c_CM_REESTABLISHMENT_REQUEST_MobileId MobileId;
};

using c_AUTH_RSP_AuthParam_Ext = c_OctetString<12>;
// A UMTS response is split: the first four octets go in AuthParam and the rest in AuthParam_Ext,
// so 4 + 12 = 16 octets is the longest. A response of 8 octets leaves 4 for the extension, with
// usedBits 32. A GSM answer has no extension.
struct c_AUTHENTICATION_RESPONSE {
    UINT8 AuthParam[4];  // SRES
    UINT8 AuthParam_ext_present;
    c_AUTH_RSP_AuthParam_Ext AuthParam_Ext;
};

using c_LOCATION_UPDATE_REQUEST_MobileId = c_OctetString<8>;
struct c_LOCATION_UPDATE_REQUEST {
    // This is the stored area from the last update, not the cell's current one, so that the
    // network can find where the TMSI was assigned.
    UINT8 LAI[5];
    UINT8 CKSN;
    UINT8 MsClassmark1;
    c_LocUpReqType LocUpRequestType;
    c_LOCATION_UPDATE_REQUEST_MobileId MobileId;
};

using c_AUTH_AND_CIPH_FAILURE_PARA = c_OctetString<14>;
// Mirrors c_AUTHENTICATION_FAILURE for GPRS, with the same 14-octet limit; the flag here is a BOOL
// rather than a bool.
struct c_AUTHENTICATION_AND_CIPHERING_FAILURE {
    UINT8 GmmCause;
    BOOL Para_Present;
    c_AUTH_AND_CIPH_FAILURE_PARA AuthCiphFailure_Para;
};

// The P-TMSI and its signature have separate flags, so clearing one does not drop the other.
struct c_DETACH_REQUEST_MO {
    UINT8 PTMSI[5];
    UINT8 PTMSISign[3];
    UINT8 DetachType;
    UINT8 PTMSI_Present;
    UINT8 PTMSISign_Present;
};

using c_PIDENTITY_RESPONSE_MSId = c_OctetString<9>;
struct c_PIDENTITY_RESPONSE {
    c_PIDENTITY_RESPONSE_MSId MSId;
};

using c_AUTHENTICATION_AND_CIPHERING_RSP_Auth_Ext = c_OctetString<12>;
// The extension continues AuthParamResp just as in c_AUTHENTICATION_RESPONSE, so it has a meaning
// only beside it. IMEISV is a fixed array of nine octets and has no usedBits to set.
struct c_AUTHENTICATION_AND_CIPHERING_RESPONSE {
    UINT8 AuthParamResp_Ext_Present;
    UINT8 AuthParamResp_Present;
    UINT8 IMEISV_Present;
    UINT8 IMEISV[9];
    UINT8 AuthParamResp[4];
    c_AUTHENTICATION_AND_CIPHERING_RSP_Auth_Ext AuthParamResp_Ext;
    // Copy this from ACReferenceNumber of the request being answered.
    UINT8 ACReferencNumber;
};

struct c_RAU_COMPLETE {
    UINT8 RxNPDUNumberList_Present;
    c_RxNpduNumList RxNPDUNumberList;
};

using c_RAU_REQUEST_MsRACap = c_OctetString<51>;
using c_RAU_REQUEST_MsNwkCapability = c_OctetString<8>;
// OldRAI, GprsCKSN, UpdateType and MsRACap are mandatory and have no flag; the remaining values
// are each governed by one.
struct c_RAU_REQUEST {
    UINT8 OldRAI[6];
    UINT8 PTMSI[5];
    UINT8 OldPTMSISign[3];
    UINT8 PDPContextStatus[2];
    UINT8 GprsCKSN;
    UINT8 OldPTMSISign_Present;
    // One whole timer octet, not split as in c_GPRSTimerIE: unit 0 with value 22 is packed as
    // 0x16, which means 22 steps of two seconds, or 44 seconds.
    UINT8 ReqReadyTimerVal;
    UINT8 ReqReadyTimerVal_Present;
    UINT8 DRXParam_Present;
    // 0 says that the mobile has no valid TMSI, so the value alone cannot show whether the IE is
    // to be sent.
    UINT8 TMSIStatus;
    UINT8 TMSIStatus_Present;
    UINT8 PTMSI_Present;
    UINT8 MsNwkCapability_Present;
    UINT8 PDPContextStatus_Present;
    c_RAUTypeIE UpdateType;
    c_RAU_REQUEST_MsRACap MsRACap;
    c_DRXParamIE DRXParam;
    c_RAU_REQUEST_MsNwkCapability MsNwkCapability;
};

using c_ATTACH_REQUEST_MsNwkCapability = c_OctetString<8>;
using c_ATTACH_REQUEST_MobileId = c_OctetString<8>;
using c_ATTACH_REQUEST_MsRACap = c_OctetString<51>;
// DRXParam and MsNwkCapability are mandatory here but optional in c_RAU_REQUEST, so code that
// fills both records must set the flags only for the latter. MobileId has a variable length
// because it may be a P-TMSI or an IMSI.
struct c_ATTACH_REQUEST {
    UINT8 OldRAI[6];
    UINT8 OldPTMSISign[3];
    UINT8 GprsCKSN;
    UINT8 OldPTMSISign_Present;
    UINT8 ReqReadyTimerVal;
    UINT8 ReqReadyTimerVal_Present;
    UINT8 TMSIStatus;
    UINT8 TMSIStatus_Present;
    c_ATTACH_REQUEST_MsNwkCapability MsNwkCapability;
    c_AttachTypeIE AttachType;
    c_DRXParamIE DRXParam;
    c_ATTACH_REQUEST_MobileId MobileId;
    c_ATTACH_REQUEST_MsRACap MsRACap;
};

using c_PAGING_RESPONSE_MobileId = c_OctetString<8>;
// Belongs to the RR protocol, so its header has a different protocol discriminator from those of
// the MM and GMM messages.
struct c_PAGING_RESPONSE {
    UINT8 MsClassmark2[3];
    UINT8 CKSN;
    c_PAGING_RESPONSE_MobileId MobileId;
};

extern "C" {

// These four write part of an octet or a fixed field, and the number at the end of each line is
// the bits written; add it to BitOffset to place the next field.
long ENCODE_c_RAUTypeIE(UINT8* Buffer, long BitOffset, const c_RAUTypeIE* Source);        // 4
long ENCODE_c_AttachTypeIE(UINT8* Buffer, long BitOffset, const c_AttachTypeIE* Source);  // 4
long ENCODE_c_LocUpReqType(UINT8* Buffer, long BitOffset, const c_LocUpReqType* Source);  // 4
long ENCODE_c_DRXParamIE(UINT8* Buffer, long BitOffset, const c_DRXParamIE* Source);      // 16

// On a result of -1 the buffer already holds the start of a message, so it must not be sent. On
// success, divide the bits by 8 for the octet count.
long ENCODE_c_TMSI_REALLOCATION_COMPLETE(UINT8* Buffer, long BitOffset, const c_TMSI_REALLOCATION_COMPLETE* Source);
long ENCODE_c_CM_SERVICE_ABORT(UINT8* Buffer, long BitOffset, const c_CM_SERVICE_ABORT* Source);
long ENCODE_c_AUTHENTICATION_FAILURE(UINT8* Buffer, long BitOffset, const c_AUTHENTICATION_FAILURE* Source);
long ENCODE_c_IMSI_DETACH_INDICATION(UINT8* Buffer, long BitOffset, const c_IMSI_DETACH_INDICATION* Source);
long ENCODE_c_IDENTITY_RESPONSE(UINT8* Buffer, long BitOffset, const c_IDENTITY_RESPONSE* Source);
long ENCODE_c_CM_SERVICE_REQUEST(UINT8* Buffer, long BitOffset, const c_CM_SERVICE_REQUEST* Source);
long ENCODE_c_CM_REESTABLISHMENT_REQUEST(UINT8* Buffer, long BitOffset, const c_CM_REESTABLISHMENT_REQUEST* Source);
long ENCODE_c_AUTHENTICATION_RESPONSE(UINT8* Buffer, long BitOffset, const c_AUTHENTICATION_RESPONSE* Source);
long ENCODE_c_LOCATION_UPDATE_REQUEST(UINT8* Buffer, long BitOffset, const c_LOCATION_UPDATE_REQUEST* Source);
long ENCODE_c_AUTHENTICATION_AND_CIPHERING_FAILURE(UINT8* Buffer, long BitOffset,
                                                  const c_AUTHENTICATION_AND_CIPHERING_FAILURE* Source);
long ENCODE_c_DETACH_REQUEST_MO(UINT8* Buffer, long BitOffset, const c_DETACH_REQUEST_MO* Source);
long ENCODE_c_PIDENTITY_RESPONSE(UINT8* Buffer, long BitOffset, const c_PIDENTITY_RESPONSE* Source);
long ENCODE_c_AUTHENTICATION_AND_CIPHERING_RESPONSE(UINT8* Buffer, long BitOffset,
                                                   const c_AUTHENTICATION_AND_CIPHERING_RESPONSE* Source);
long ENCODE_c_RAU_COMPLETE(UINT8* Buffer, long BitOffset, const c_RAU_COMPLETE* Source);
long ENCODE_c_RAU_REQUEST(UINT8* Buffer, long BitOffset, const c_RAU_REQUEST* Source);
long ENCODE_c_ATTACH_REQUEST(UINT8* Buffer, long BitOffset, const c_ATTACH_REQUEST* Source);
long ENCODE_c_PAGING_RESPONSE(UINT8* Buffer, long BitOffset, const c_PAGING_RESPONSE* Source);

// Mode 0 gives the same layout as ENCODE_c_. With another Mode the body begins right at BitOffset,
// so a caller that needs a header must have placed it before that point.
long L3_ENCODE_c_TMSI_REALLOCATION_COMPLETE(UINT8* Buffer, long BitOffset, const c_TMSI_REALLOCATION_COMPLETE* Source,
                                            long Mode);
long L3_ENCODE_c_CM_SERVICE_ABORT(UINT8* Buffer, long BitOffset, const c_CM_SERVICE_ABORT* Source, long Mode);
long L3_ENCODE_c_AUTHENTICATION_FAILURE(UINT8* Buffer, long BitOffset, const c_AUTHENTICATION_FAILURE* Source,
                                        long Mode);
long L3_ENCODE_c_IMSI_DETACH_INDICATION(UINT8* Buffer, long BitOffset, const c_IMSI_DETACH_INDICATION* Source,
                                        long Mode);
long L3_ENCODE_c_IDENTITY_RESPONSE(UINT8* Buffer, long BitOffset, const c_IDENTITY_RESPONSE* Source, long Mode);
long L3_ENCODE_c_CM_SERVICE_REQUEST(UINT8* Buffer, long BitOffset, const c_CM_SERVICE_REQUEST* Source, long Mode);
long L3_ENCODE_c_CM_REESTABLISHMENT_REQUEST(UINT8* Buffer, long BitOffset, const c_CM_REESTABLISHMENT_REQUEST* Source,
                                            long Mode);
long L3_ENCODE_c_AUTHENTICATION_RESPONSE(UINT8* Buffer, long BitOffset, const c_AUTHENTICATION_RESPONSE* Source,
                                         long Mode);
long L3_ENCODE_c_LOCATION_UPDATE_REQUEST(UINT8* Buffer, long BitOffset, const c_LOCATION_UPDATE_REQUEST* Source,
                                         long Mode);
long L3_ENCODE_c_AUTHENTICATION_AND_CIPHERING_FAILURE(UINT8* Buffer, long BitOffset,
                                                     const c_AUTHENTICATION_AND_CIPHERING_FAILURE* Source, long Mode);
long L3_ENCODE_c_DETACH_REQUEST_MO(UINT8* Buffer, long BitOffset, const c_DETACH_REQUEST_MO* Source, long Mode);
long L3_ENCODE_c_PIDENTITY_RESPONSE(UINT8* Buffer, long BitOffset, const c_PIDENTITY_RESPONSE* Source, long Mode);
long L3_ENCODE_c_AUTHENTICATION_AND_CIPHERING_RESPONSE(UINT8* Buffer, long BitOffset,
                                                      const c_AUTHENTICATION_AND_CIPHERING_RESPONSE* Source, long Mode);
long L3_ENCODE_c_RAU_COMPLETE(UINT8* Buffer, long BitOffset, const c_RAU_COMPLETE* Source, long Mode);
long L3_ENCODE_c_RAU_REQUEST(UINT8* Buffer, long BitOffset, const c_RAU_REQUEST* Source, long Mode);
long L3_ENCODE_c_ATTACH_REQUEST(UINT8* Buffer, long BitOffset, const c_ATTACH_REQUEST* Source, long Mode);
long L3_ENCODE_c_PAGING_RESPONSE(UINT8* Buffer, long BitOffset, const c_PAGING_RESPONSE* Source, long Mode);

}  // extern "C"
