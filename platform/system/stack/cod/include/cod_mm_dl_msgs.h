// Records and decoders of the mobility-management (PD 5), GPRS mobility-management (PD 8) and
// GPRS test-mode (PD 15) messages the MM task receives (TS 24.008 9.2 and 9.4, TS 44.014).
// Each DECODE_c_ decoder reads the whole message from BitOffset and returns the bits
// consumed, or a negative coder result (cod_results.h). Optional IEs of later releases are
// passed over; a message is decoded up to its last IE these records hold.
#pragma once

#include "cod_mm_csn.h"
#include "cod_octet_string.h"
#include "cs_types.h"

// GPRS timer, 10.5.7.3: unit (3 bits) and value (5 bits).
struct c_GPRSTimerIE {
    // The octet is kept split and is not turned into a time: 0x49 is 010 01001, so Unit is 2 and
    // Value is 9, which in steps of six minutes makes 54 minutes. Unit 7 means the timer is
    // deactivated, so test Unit before multiplying.
    UINT8 Unit;
    UINT8 Value;
};

// Ciphering algorithm, 10.5.5.3, and IMEISV request, 10.5.5.10: 3 bits of a half octet.
struct c_CiphAlgoIE {
    // Ranges from 0 to 7; 0 means that ciphering is not used, not that the value is missing.
    UINT8 AlgoType;
};
// Only the value 1 asks for the IMEISV and the other values count as no request, so compare with 1
// rather than test for nonzero.
struct c_IMEISVRequest {
    UINT8 IMEISVRequestValue;
};

// The network information IEs of MM INFORMATION and GMM INFORMATION (9.2.15a, 9.4.19).
using c_InformationIE_t_NwkFullName = c_OctetString<247>;
using c_InformationIE_t_NwkShortName = c_OctetString<247>;
using c_InformationIE_t_LSAId = c_OctetString<3>;
// One record serves both c_GMM_INFORMATION and c_MM_INFORMATION. The IEs are taken in ascending
// order of identifier, which is not the order of these members: when 0x47 (universal time) comes
// before 0x46 (local zone), the time is taken and the later 0x46 is passed over.
struct c_InformationIE_t {
    // Each date and time octet has its tens digit in the low half, so 0x54 in the minute place
    // reads 45.
    UINT8 UniversalTime[7];  // year, month, day, hour, minute, second, zone in semi-octets
    // Each IE of this record is optional, so a value counts only when its own _Present flag is
    // set.
    UINT8 NwkFullName_Present;
    UINT8 NwkShortName_Present;
    // Counts quarters of an hour in swapped digits, with bit 0x08 as the sign: 0x80 is 8 quarters,
    // two hours ahead of UTC, and 0x88 is two hours behind.
    UINT8 LocalTimeZone;
    UINT8 LocalTimeZone_Present;
    UINT8 UniversalTime_Present;
    UINT8 LSAId_Present;
    UINT8 NwkDaylightSavingTime;
    UINT8 NwkDaylightSavingTime_Present;
    // The value part starts with an octet that gives the coding scheme and the number of spare
    // bits, and the coded text follows it, so the name must be unpacked before display. usedBits
    // limits what may be read, at most 247 * 8 = 1976 bits.
    c_InformationIE_t_NwkFullName NwkFullName;
    c_InformationIE_t_NwkShortName NwkShortName;
    c_InformationIE_t_LSAId LSAId;
};

// ---- GMM --------------------------------------------------------------------------------

using c_ATTACH_ACCEPT_MSId = c_OctetString<8>;
using c_ATTACH_ACCEPT_EquivalentPLMN = c_OctetString<45>;
// Members without a _Present flag (RAI, AttachResult, ForceToStdby, RadPrioSMS, RAUpdTimer) are
// mandatory in the message; the others are to be read only after their flag.
struct c_ATTACH_ACCEPT {
    UINT8 RAI[6];
    // Octet 0 carries the identity type, so the four octets of the P-TMSI itself are at indexes 1
    // to 4.
    UINT8 AllocPTMSI[5];  // the whole value of the mobile identity
    UINT8 PTMSISign[3];
    // 1 means attached for GPRS only and 3 means a combined attach. These codes differ from those
    // of UpdateResult in c_RAU_ACCEPT, so the two cannot share a test.
    UINT8 AttachResult;
    UINT8 ForceToStdby;
    UINT8 RadPrioSMS;
    UINT8 PTMSISign_Present;
    UINT8 NegReadyTimerVal_Present;
    UINT8 AllocPTMSI_Present;
    UINT8 MSId_Present;
    // An accept can carry a cause too: when a combined attach succeeds for GPRS only, it tells why
    // the non-GPRS part was refused.
    UINT8 GMMCause;
    UINT8 GMMCause_Present;
    UINT8 T3302Val_Present;
    // This IE has an identifier but no value, so the flag is all there is to keep.
    UINT8 CellNotif_Present;
    UINT8 EquivalentPLMN_Present;
    c_GPRSTimerIE RAUpdTimer;
    c_GPRSTimerIE NegReadyTimerVal;
    // Holds the identity for non-GPRS services. Eight octets fit an IMSI of 15 digits, while a
    // TMSI takes five (usedBits 40), so usedBits must be consulted before the octets are used.
    c_ATTACH_ACCEPT_MSId MSId;
    c_GPRSTimerIE T3302Val;
    // A PLMN takes three octets, so 45 octets hold 15 entries; the number received is usedBits /
    // 24.
    c_ATTACH_ACCEPT_EquivalentPLMN EquivalentPLMN;
};

// The cause is mandatory; T3302Val replaces the timer value in use only when its flag is set.
struct c_ATTACH_REJECT {
    UINT8 GMMCause;
    UINT8 T3302Val_Present;
    c_GPRSTimerIE T3302Val;
};

struct c_DETACH_REQUEST_MT {
    // These codes belong to the network's direction: 1 asks for a new attach, 2 does not, and 3 is
    // an IMSI detach. They do not match the codes the mobile sends in c_DETACH_REQUEST_MO.
    UINT8 DetachType;
    UINT8 ForceToStdby;
    UINT8 GMMCause;
    UINT8 GMMCause_Present;
};

struct c_DETACH_ACCEPT {
    UINT8 ForceToStdby;
};

// AllocPTMSI has no flag here because the command always carries it, unlike in the two accept
// messages. The signature stays optional.
struct c_PTMSI_REALLOCATION_COMMAND {
    UINT8 RAI[6];
    UINT8 AllocPTMSI[5];
    UINT8 PTMSISign[3];
    UINT8 ForceToStdby;
    UINT8 PTMSISign_Present;
};

// RAND may be absent: the message then sets the ciphering algorithm or asks for the IMEISV without
// a challenge. AUTN accompanies RAND only in a UMTS challenge, so the two flags are tested
// separately.
struct c_AUTHENTICATION_AND_CIPHERING_REQUEST {
    UINT8 AuthenticationParameterRAND[16];
    UINT8 AuthenticationParameterAUTN[16];
    UINT8 ForceToStdby;
    // The answer must return this number in ACReferencNumber of
    // c_AUTHENTICATION_AND_CIPHERING_RESPONSE, which lets the network match it to the request.
    UINT8 ACReferenceNumber;
    UINT8 AuthenticationParameterRAND_Present;
    UINT8 AuthenticationParameterAUTN_Present;
    // Names the key set that the challenge creates, so it belongs with RAND and has its own flag.
    UINT8 GPRSCipheringKeySequence;
    UINT8 GPRSCipheringKeySequence_Present;
    c_CiphAlgoIE CipheringAlgorithm;
    c_IMEISVRequest IMEISVRequest;
};

struct c_AUTHENTICATION_AND_CIPHERING_REJECT {
    // The message ends after its header, so no part of it maps to this member.
    INT32 __Dummy_Field__;
};

struct c_PIDENTITY_REQUEST {
    // 1 asks for the IMSI, 2 for the IMEI and 3 for the IMEISV; the identity goes back in
    // c_PIDENTITY_RESPONSE.
    UINT8 IdType;
    UINT8 ForceToStdby;
};

using c_RAU_ACCEPT_MSId = c_OctetString<8>;
using c_RAU_ACCEPT_EquivalentPLMN = c_OctetString<45>;
using c_RAU_ACCEPT_PDPContextStatus = c_OctetString<2>;
// Unlike in c_ATTACH_ACCEPT, the P-TMSI, its signature and the N-PDU numbers are joined by a PDP
// context status, each behind its own flag.
struct c_RAU_ACCEPT {
    UINT8 RAI[6];
    UINT8 AllocPTMSI[5];
    UINT8 PTMSISign[3];
    UINT8 ForceToStdby;
    // 0 means only the routing area was updated and 1 means a combined update, whereas 1 in
    // AttachResult means GPRS only.
    UINT8 UpdateResult;
    UINT8 PTMSISign_Present;
    UINT8 AllocPTMSI_Present;
    UINT8 MSId_Present;
    UINT8 RxNPDUNumberList_Present;
    UINT8 NegReadyTimerVal_Present;
    UINT8 GMMCause;
    UINT8 GMMCause_Present;
    UINT8 T3302Val_Present;
    UINT8 CellNotif_Present;
    UINT8 EquivalentPLMN_Present;
    UINT8 PDPContextStatus_Present;
    c_GPRSTimerIE RAUpdTimer;
    c_RAU_ACCEPT_MSId MSId;
    // Has the same type as the list in c_RAU_COMPLETE, so a change to that type affects decoding
    // and encoding alike.
    c_RxNpduNumList RxNPDUNumberList;
    c_GPRSTimerIE NegReadyTimerVal;
    c_GPRSTimerIE T3302Val;
    c_RAU_ACCEPT_EquivalentPLMN EquivalentPLMN;
    // Each bit stands for one NSAPI: 0x20 in the first octet is NSAPI 5, and the second octet
    // covers 8 to 15. Check that usedBits is 16 before reading both octets.
    c_RAU_ACCEPT_PDPContextStatus PDPContextStatus;
};

// Carries ForceToStdby as a mandatory member, which c_ATTACH_REJECT does not have.
struct c_RAU_REJECT {
    UINT8 GMMCause;
    UINT8 ForceToStdby;
    UINT8 T3302Val_Present;
    c_GPRSTimerIE T3302Val;
};

struct c_PSTATUS {
    UINT8 GMMCause;
};

struct c_GMM_INFORMATION {
    c_InformationIE_t InformationIE;
};

struct c_GPRS_TEST_MODE_CMD {
    // Kept as two raw octets, so the user of the record must take the fields apart.
    UINT8 PduDesc[2];
    UINT8 ModeFlag;
};

// ---- MM ---------------------------------------------------------------------------------

struct c_AUTHENTICATION_REJECT {
    INT32 __Dummy_Field__;
};

// AUTN_Present separates a UMTS challenge from a GSM one. AUTN has room for 16 octets whatever
// AUTN_Length says, so that received length must not be used unchecked as a copy size.
struct c_AUTHENTICATION_REQUEST {
    UINT8 RAND[16];
    UINT8 CKSN;
    UINT8 AUTN_Present;
    UINT8 AUTN_Length;  // the length octet of the AUTN IE as received
    UINT8 AUTN[16];
};

struct c_CM_SERVICE_ACCEPT {
    INT32 __Dummy_Field__;
};

struct c_CM_SERVICE_REJECT {
    UINT8 RejectCause;
};

struct c_ABORT {
    UINT8 RejectCause;
};

struct c_IDENTITY_REQUEST {
    UINT8 IdentityType;
};

using c_LOCATION_UPDATE_ACCEPT_MobileId = c_OctetString<8>;
using c_LOCATION_UPDATE_ACCEPT_EquivalentPLMN = c_OctetString<45>;
struct c_LOCATION_UPDATE_ACCEPT {
    // Three octets of PLMN and two of location area code, with the PLMN digits swapped: MCC 262
    // with MNC 01 is 0x62 0xF2 0x10, where F fills the unused third MNC digit.
    UINT8 LAI[5];
    UINT8 MobileId_Present;
    // Like CTSPermission_Present, this reports an IE without a value, so there is no matching
    // member to read.
    UINT8 FollowOnProceed_Present;
    UINT8 CTSPermission_Present;
    UINT8 EquivalentPLMN_Present;
    // A TMSI here is a new one to store, while an IMSI tells the mobile to drop the TMSI it holds,
    // so look at the identity type in the first octet before storing.
    c_LOCATION_UPDATE_ACCEPT_MobileId MobileId;
    c_LOCATION_UPDATE_ACCEPT_EquivalentPLMN EquivalentPLMN;
};

struct c_LOCATION_UPDATE_REJECT {
    UINT8 RejectCause;
};

struct c_MM_INFORMATION {
    c_InformationIE_t InformationIE;
};

using c_TMSI_REALLOCATION_COMMAND_MobileId = c_OctetString<8>;
// Both members are mandatory, so neither has a flag. The LAI belongs to the new TMSI, which is
// valid only within that location area.
struct c_TMSI_REALLOCATION_COMMAND {
    UINT8 LAI[5];
    c_TMSI_REALLOCATION_COMMAND_MobileId MobileId;
};

extern "C" {

// 8 bits; -1 when Length is shorter.
long DECODE_c_GPRSTimerIE(const UINT8* Buffer, long BitOffset, c_GPRSTimerIE* Destin, long Length);
// The 3 bits after the first bit of the half octet at BitOffset; 4.
long DECODE_c_CiphAlgoIE(const UINT8* Buffer, long BitOffset, c_CiphAlgoIE* Destin);
// For a half octet 1001 the result is 1 and the bits consumed are 4, so the next half octet stays
// aligned. There is no Length here or in DECODE_c_CiphAlgoIE, so the caller must first make sure
// that four bits remain.
long DECODE_c_IMEISVRequest(const UINT8* Buffer, long BitOffset, c_IMEISVRequest* Destin);
// The information IEs in the order 0x43, 0x45, 0x46, 0x47, 0x48, 0x49; IEs out of that order
// or unknown are passed over to the end. Bits consumed (Length), or a negative coder result.
long DECODE_c_InformationIE_t(const UINT8* Buffer, long BitOffset, c_InformationIE_t* Destin, long Length);

// Length counts bits, as the result does: a message of 20 octets is passed as 160. Use Destin only
// after a result of 0 or more.
long DECODE_c_ATTACH_ACCEPT(const UINT8* Buffer, long BitOffset, c_ATTACH_ACCEPT* Destin, long Length);
long DECODE_c_ATTACH_REJECT(const UINT8* Buffer, long BitOffset, c_ATTACH_REJECT* Destin, long Length);
long DECODE_c_DETACH_REQUEST_MT(const UINT8* Buffer, long BitOffset, c_DETACH_REQUEST_MT* Destin, long Length);
long DECODE_c_DETACH_ACCEPT(const UINT8* Buffer, long BitOffset, c_DETACH_ACCEPT* Destin, long Length);
long DECODE_c_PTMSI_REALLOCATION_COMMAND(const UINT8* Buffer, long BitOffset,
                                         c_PTMSI_REALLOCATION_COMMAND* Destin, long Length);
long DECODE_c_AUTHENTICATION_AND_CIPHERING_REQUEST(const UINT8* Buffer, long BitOffset,
                                                   c_AUTHENTICATION_AND_CIPHERING_REQUEST* Destin, long Length);
long DECODE_c_AUTHENTICATION_AND_CIPHERING_REJECT(const UINT8* Buffer, long BitOffset,
                                                  c_AUTHENTICATION_AND_CIPHERING_REJECT* Destin, long Length);
long DECODE_c_PIDENTITY_REQUEST(const UINT8* Buffer, long BitOffset, c_PIDENTITY_REQUEST* Destin, long Length);
long DECODE_c_RAU_ACCEPT(const UINT8* Buffer, long BitOffset, c_RAU_ACCEPT* Destin, long Length);
long DECODE_c_RAU_REJECT(const UINT8* Buffer, long BitOffset, c_RAU_REJECT* Destin, long Length);
long DECODE_c_PSTATUS(const UINT8* Buffer, long BitOffset, c_PSTATUS* Destin, long Length);
long DECODE_c_GMM_INFORMATION(const UINT8* Buffer, long BitOffset, c_GMM_INFORMATION* Destin, long Length);
long DECODE_c_GPRS_TEST_MODE_CMD(const UINT8* Buffer, long BitOffset, c_GPRS_TEST_MODE_CMD* Destin, long Length);
long DECODE_c_AUTHENTICATION_REJECT(const UINT8* Buffer, long BitOffset, c_AUTHENTICATION_REJECT* Destin, long Length);
long DECODE_c_AUTHENTICATION_REQUEST(const UINT8* Buffer, long BitOffset,
                                     c_AUTHENTICATION_REQUEST* Destin, long Length);
long DECODE_c_CM_SERVICE_ACCEPT(const UINT8* Buffer, long BitOffset, c_CM_SERVICE_ACCEPT* Destin, long Length);
long DECODE_c_CM_SERVICE_REJECT(const UINT8* Buffer, long BitOffset, c_CM_SERVICE_REJECT* Destin, long Length);
long DECODE_c_ABORT(const UINT8* Buffer, long BitOffset, c_ABORT* Destin, long Length);
long DECODE_c_IDENTITY_REQUEST(const UINT8* Buffer, long BitOffset, c_IDENTITY_REQUEST* Destin, long Length);
long DECODE_c_LOCATION_UPDATE_ACCEPT(const UINT8* Buffer, long BitOffset,
                                     c_LOCATION_UPDATE_ACCEPT* Destin, long Length);
long DECODE_c_LOCATION_UPDATE_REJECT(const UINT8* Buffer, long BitOffset,
                                     c_LOCATION_UPDATE_REJECT* Destin, long Length);
long DECODE_c_MM_INFORMATION(const UINT8* Buffer, long BitOffset, c_MM_INFORMATION* Destin, long Length);
long DECODE_c_TMSI_REALLOCATION_COMMAND(const UINT8* Buffer, long BitOffset,
                                        c_TMSI_REALLOCATION_COMMAND* Destin, long Length);

// Each message decoder above has a counterpart here with the same record and arguments, so a
// changed record layout concerns both sets.
long DECODE_BODY_c_ATTACH_ACCEPT(const UINT8* Buffer, long BitOffset, c_ATTACH_ACCEPT* Destin, long Length);
long DECODE_BODY_c_ATTACH_REJECT(const UINT8* Buffer, long BitOffset, c_ATTACH_REJECT* Destin, long Length);
long DECODE_BODY_c_DETACH_REQUEST_MT(const UINT8* Buffer, long BitOffset, c_DETACH_REQUEST_MT* Destin, long Length);
long DECODE_BODY_c_DETACH_ACCEPT(const UINT8* Buffer, long BitOffset, c_DETACH_ACCEPT* Destin, long Length);
long DECODE_BODY_c_PTMSI_REALLOCATION_COMMAND(const UINT8* Buffer, long BitOffset,
                                              c_PTMSI_REALLOCATION_COMMAND* Destin, long Length);
long DECODE_BODY_c_AUTHENTICATION_AND_CIPHERING_REQUEST(const UINT8* Buffer, long BitOffset,
                                                        c_AUTHENTICATION_AND_CIPHERING_REQUEST* Destin, long Length);
long DECODE_BODY_c_AUTHENTICATION_AND_CIPHERING_REJECT(const UINT8* Buffer, long BitOffset,
                                                       c_AUTHENTICATION_AND_CIPHERING_REJECT* Destin, long Length);
long DECODE_BODY_c_PIDENTITY_REQUEST(const UINT8* Buffer, long BitOffset, c_PIDENTITY_REQUEST* Destin, long Length);
long DECODE_BODY_c_RAU_ACCEPT(const UINT8* Buffer, long BitOffset, c_RAU_ACCEPT* Destin, long Length);
long DECODE_BODY_c_RAU_REJECT(const UINT8* Buffer, long BitOffset, c_RAU_REJECT* Destin, long Length);
long DECODE_BODY_c_PSTATUS(const UINT8* Buffer, long BitOffset, c_PSTATUS* Destin, long Length);
long DECODE_BODY_c_GMM_INFORMATION(const UINT8* Buffer, long BitOffset, c_GMM_INFORMATION* Destin, long Length);
long DECODE_BODY_c_GPRS_TEST_MODE_CMD(const UINT8* Buffer, long BitOffset, c_GPRS_TEST_MODE_CMD* Destin, long Length);
long DECODE_BODY_c_AUTHENTICATION_REJECT(const UINT8* Buffer, long BitOffset,
                                         c_AUTHENTICATION_REJECT* Destin, long Length);
long DECODE_BODY_c_AUTHENTICATION_REQUEST(const UINT8* Buffer, long BitOffset,
                                          c_AUTHENTICATION_REQUEST* Destin, long Length);
long DECODE_BODY_c_CM_SERVICE_ACCEPT(const UINT8* Buffer, long BitOffset, c_CM_SERVICE_ACCEPT* Destin, long Length);
long DECODE_BODY_c_CM_SERVICE_REJECT(const UINT8* Buffer, long BitOffset, c_CM_SERVICE_REJECT* Destin, long Length);
long DECODE_BODY_c_ABORT(const UINT8* Buffer, long BitOffset, c_ABORT* Destin, long Length);
long DECODE_BODY_c_IDENTITY_REQUEST(const UINT8* Buffer, long BitOffset, c_IDENTITY_REQUEST* Destin, long Length);
long DECODE_BODY_c_LOCATION_UPDATE_ACCEPT(const UINT8* Buffer, long BitOffset,
                                          c_LOCATION_UPDATE_ACCEPT* Destin, long Length);
long DECODE_BODY_c_LOCATION_UPDATE_REJECT(const UINT8* Buffer, long BitOffset,
                                          c_LOCATION_UPDATE_REJECT* Destin, long Length);
long DECODE_BODY_c_MM_INFORMATION(const UINT8* Buffer, long BitOffset, c_MM_INFORMATION* Destin, long Length);
long DECODE_BODY_c_TMSI_REALLOCATION_COMMAND(const UINT8* Buffer, long BitOffset,
                                             c_TMSI_REALLOCATION_COMMAND* Destin, long Length);

}  // extern "C"
