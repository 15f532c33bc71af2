// Records, decoders and encoders of the call-control messages (TS 24.008 9.3). Every record
// holds the transaction identifier of octet 1 (TI_Value 0 to 7, TI_Flag 1 for a transaction
// the network started). Decoders (DECODE_c_) read the whole message and store the TI only
// when they succeed; encoders (ENCODE_c_) write TI, protocol discriminator 3 and the message
// type, then the IEs. Results as for every coder (cod_results.h).
#pragma once

#include "cod_facility.h"
#include "cod_octet_string.h"
#include "cs_types.h"

using c_CC_BearerCap = c_OctetString<14>;
using c_CC_Cause = c_OctetString<30>;
using c_CC_UserUser = c_OctetString<129>;
using c_CC_SubAddress = c_OctetString<21>;
using c_CC_LLC = c_OctetString<16>;
using c_CC_HLC = c_OctetString<3>;
using c_CC_SSVersion = c_OctetString<247>;
using c_CC_SupportedCodecs = c_OctetString<247>;

// ---- Network to mobile ----------------------------------------------------------------------

struct c_ALERTING_MT {
    // Two octets of contents without identifier or length. The IE is optional in this message, so
    // read them only when ProgressInd_Present is set. Members are grouped as flags and small
    // values first, larger parts after, so their order says nothing about the order of the IEs on
    // the air.
    UINT8 ProgressInd[2];
    UINT8 TI_Value;
    UINT8 TI_Flag;
    UINT8 Facility_Present;
    UINT8 ProgressInd_Present;
    UINT8 UserUser_Present;
    // Facility_Present alone does not mean a component was understood. Check
    // Ie_Manda_Error_Present inside the record too, because when it is set nothing else in
    // Facility is filled.
    c_Facility_IE Facility;
    c_CC_UserUser UserUser;
};

// Several optional IEs share one pattern here: a value member that is meaningful only while its
// _Present flag is set.
struct c_CALL_PROCEEDING {
    UINT8 ProgressInd[2];
    UINT8 TI_Value;
    UINT8 TI_Flag;
    // Says how BearerCap1 and BearerCap2 relate, for example as alternatives or for a change
    // during the call. It has meaning only when both capabilities are present.
    UINT8 RepeatInd;
    UINT8 RepeatInd_Present;
    UINT8 BearerCap1_Present;
    UINT8 BearerCap2_Present;
    UINT8 Facility_Present;
    UINT8 ProgressInd_Present;
    // A flag without a value member: the record tells that a priority was granted, but does not
    // keep the level.
    UINT8 PriorityGranted_Present;
    UINT8 NwkCCCap;
    UINT8 NwkCCCap_Present;
    c_CC_BearerCap BearerCap1;
    c_CC_BearerCap BearerCap2;
    c_Facility_IE Facility;
};

struct c_CONGESTION_CONTROL {
    UINT8 TI_Value;
    UINT8 TI_Flag;
    // Mandatory, so it has no flag. The IE is half an octet wide, giving a range of 0 to 15, where
    // 0 means the receiver is ready and 15 that it is not.
    UINT8 CongLevel;
    UINT8 Cause_Present;
    c_CC_Cause Cause;
};

using c_CONNECT_MT_ConnectedNber = c_OctetString<12>;
// The connected number and subaddress describe the party that answered, which after a diversion
// need not be the one dialled. Each has its own flag, so one can arrive without the other.
struct c_CONNECT_MT {
    UINT8 ProgressInd[2];
    UINT8 TI_Value;
    UINT8 TI_Flag;
    UINT8 Facility_Present;
    UINT8 ProgressInd_Present;
    UINT8 ConnectedNber_Present;
    UINT8 ConnectedSubAdd_Present;
    UINT8 UserUser_Present;
    c_Facility_IE Facility;
    // Twelve octets are the largest contents the IE allows: the number type and plan, an optional
    // presentation octet, then BCD digits packed two to an octet.
    c_CONNECT_MT_ConnectedNber ConnectedNber;
    c_CC_SubAddress ConnectedSubAdd;
    c_CC_UserUser UserUser;
};

struct c_DISCONNECT_MT {
    UINT8 ProgressInd[2];
    UINT8 TI_Value;
    UINT8 TI_Flag;
    UINT8 Facility_Present;
    UINT8 ProgressInd_Present;
    UINT8 UserUser_Present;
    // There is no flag because a cause is mandatory in DISCONNECT. The RELEASE and RELEASE
    // COMPLETE records do have Cause_Present, so code shared between the clearing messages must
    // treat the two cases differently.
    c_CC_Cause Cause;
    c_Facility_IE Facility;
    c_CC_UserUser UserUser;
};

struct c_FACILITY {
    UINT8 TI_Value;
    UINT8 TI_Flag;
    // The IE is mandatory here and has no flag. An empty one is still possible and shows up as
    // Ie_Manda_Error_Present within Facility.
    c_Facility_IE Facility;
};

// HOLD REJECT, RETRIEVE REJECT, START DTMF REJECT: a cause.
struct c_CC_CauseMessage {
    // The three message names are aliases of this one type, so the compiler will not object when a
    // record decoded from one reject is handled as another. The caller has to remember which
    // message it came from.
    UINT8 TI_Value;
    UINT8 TI_Flag;
    c_CC_Cause Cause;
};
using c_HOLD_REJECTED = c_CC_CauseMessage;
using c_RETRIEVE_REJECTED = c_CC_CauseMessage;
using c_START_DTMF_REJ = c_CC_CauseMessage;

// MODIFY and MODIFY COMPLETE, in both directions.
struct c_CC_ModifyMessage {
    // One type serves four jobs, decoding and encoding both MODIFY and MODIFY COMPLETE. A change
    // to a member therefore affects both directions and both messages.
    UINT8 TI_Value;
    UINT8 TI_Flag;
    UINT8 LLC_Present;
    UINT8 HLC_Present;
    // The IE consists of its identifier only, so this flag is all the information there is and no
    // value member goes with it.
    UINT8 RvrsCallSetupDir_Present;
    // Mandatory, hence no flag: it names the bearer being changed to, or the one now in use.
    c_CC_BearerCap BearerCap;
    c_CC_LLC LLC;
    c_CC_HLC HLC;
};
using c_MODIFY = c_CC_ModifyMessage;
using c_MODIFY_COMPLETE = c_CC_ModifyMessage;
// Kept apart from c_CC_ModifyMessage because it adds a mandatory Cause and has no reverse call
// setup direction. The two types cannot be assigned to each other.
struct c_MODIFY_REJECT {
    UINT8 TI_Value;
    UINT8 TI_Flag;
    UINT8 LLC_Present;
    UINT8 HLC_Present;
    c_CC_BearerCap BearerCap;
    c_CC_Cause Cause;
    c_CC_LLC LLC;
    c_CC_HLC HLC;
};

struct c_NOTIFY {
    UINT8 TI_Value;
    UINT8 TI_Flag;
    // Bit 8 is the extension bit and is normally 1, so a notification description of 1 is held as
    // 0x81. Mask with 0x7F before comparing with a bare description value.
    UINT8 NotifInd;  // the whole octet
};

struct c_PROGRESS {
    // Unlike in ALERTING, CONNECT or SETUP, the progress indicator is mandatory here, so there is
    // no ProgressInd_Present to test.
    UINT8 ProgressInd[2];
    UINT8 TI_Value;
    UINT8 TI_Flag;
    UINT8 UserUser_Present;
    c_CC_UserUser UserUser;
};

struct c_RELEASE_MT {
    UINT8 TI_Value;
    UINT8 TI_Flag;
    // Both causes are optional, and SecondCause has a flag of its own. Test the flags rather than
    // the contents to learn whether a reason was given.
    UINT8 Cause_Present;
    UINT8 SecondCause_Present;
    UINT8 Facility_Present;
    UINT8 UserUser_Present;
    c_CC_Cause Cause;
    c_CC_Cause SecondCause;
    c_Facility_IE Facility;
    c_CC_UserUser UserUser;
};

struct c_RELEASE_COMPLETE_MT {
    UINT8 TI_Value;
    UINT8 TI_Flag;
    UINT8 Cause_Present;
    UINT8 Facility_Present;
    UINT8 UserUser_Present;
    c_CC_Cause Cause;
    c_Facility_IE Facility;
    c_CC_UserUser UserUser;
};

using c_SETUP_MT_PartyBCD = c_OctetString<17>;
using c_SETUP_MT_CallingPartyBCD = c_OctetString<12>;
using c_SETUP_MT_UserUser = c_OctetString<33>;
// An incoming call. Even the first bearer capability has a flag, because the network may leave it
// out, whereas in c_SETUP_MO it is mandatory. An answer such as c_CALL_CONFIRMED uses the same
// TI_Value and, since the network started the transaction, TI_Flag 1.
struct c_SETUP_MT {
    UINT8 ProgressInd[2];
    UINT8 TI_Value;
    UINT8 TI_Flag;
    // The repeat indicators for bearer, LLC and HLC work alike: each qualifies the pair of IEs
    // numbered 1 and 2 and says nothing useful when only one of the pair is present.
    UINT8 BCRepeatInd;
    UINT8 BCRepeatInd_Present;
    UINT8 BearerCap1_Present;
    UINT8 BearerCap2_Present;
    UINT8 Facility_Present;
    UINT8 ProgressInd_Present;
    // Zero is a valid signal value (dial tone on), so only Signal_Present can tell a received 0
    // from an absent IE. The same holds for Alert and CauseNoCLI.
    UINT8 Signal;
    UINT8 Signal_Present;
    UINT8 CallingPartyBCD_Present;
    UINT8 CallingPartySubAdd_Present;
    UINT8 CalledPartyBCD_Present;
    UINT8 CalledPartySubAdd_Present;
    UINT8 RedirectPartyBCD_Present;
    UINT8 RedirectPartySubAdd_Present;
    UINT8 LLCRepeatInd;
    UINT8 LLCRepeatInd_Present;
    UINT8 LLC1_Present;
    UINT8 LLC2_Present;
    UINT8 HLCRepeatInd;
    UINT8 HLCRepeatInd_Present;
    UINT8 HLC1_Present;
    UINT8 HLC2_Present;
    UINT8 UserUser_Present;
    UINT8 Priority;
    UINT8 Priority_Present;
    UINT8 Alert;
    UINT8 Alert_Present;
    UINT8 NwkCCCap;
    UINT8 NwkCCCap_Present;
    UINT8 CauseNoCLI;
    UINT8 CauseNoCLI_Present;
    c_CC_BearerCap BearerCap1;
    c_CC_BearerCap BearerCap2;
    c_Facility_IE Facility;
    c_SETUP_MT_CallingPartyBCD CallingPartyBCD;
    // A subaddress may legally arrive with empty contents. The flag then is set although the
    // string holds nothing, so presence must not be derived from the length. The LLC IEs behave
    // the same way.
    c_CC_SubAddress CallingPartySubAdd;
    // Of the 17 octets one holds the number type and plan, leaving 16 for BCD digits at two per
    // octet: 32 digits at most. The calling party string has only 12 octets, so the two types are
    // not interchangeable.
    c_SETUP_MT_PartyBCD CalledPartyBCD;
    c_CC_SubAddress CalledPartySubAdd;
    c_SETUP_MT_PartyBCD RedirectPartyBCD;
    c_CC_SubAddress RedirectPartySubAdd;
    c_CC_LLC LLC1;
    c_CC_LLC LLC2;
    c_CC_HLC HLC1;
    c_CC_HLC HLC2;
    c_SETUP_MT_UserUser UserUser;
};

struct c_START_DTMF_ACK {
    UINT8 TI_Value;
    UINT8 TI_Flag;
    // The digit is a character and not a number: key 5 is 0x35.
    UINT8 KeypadFacility;  // IA5 character
};

// STATUS and USER INFORMATION, in both directions.
struct c_STATUS {
    UINT8 TI_Value;
    UINT8 TI_Flag;
    // CallState and Cause are mandatory and have no flags; only AuxState, which reports hold and
    // multiparty state, may be missing.
    UINT8 CallState;
    UINT8 AuxState;
    UINT8 AuxState_Present;
    c_CC_Cause Cause;
};
struct c_USER_INFO {
    UINT8 TI_Value;
    UINT8 TI_Flag;
    // Another flag that is the whole of its IE. When set, the user information continues in a
    // further USER INFORMATION message.
    UINT8 MoreData_Present;
    c_CC_UserUser UserUser;
};

// ---- Mobile to network ----------------------------------------------------------------------

using c_SETUP_MO_CalledPartyBCD = c_OctetString<17>;
using c_SETUP_MO_UserUser = c_OctetString<33>;
using c_SETUP_MO_SSVersion = c_OctetString<241>;
// An outgoing call, so TI_Flag is 0. The members have no default values: zero the record before
// filling it, or stray _Present flags will be indeterminate. With every IE at its largest the
// message stays below 900 octets, mostly Facility (2 + 192), SSVersion (2 + 241) and
// SupportedCodecs (2 + 247), which fits COD_CC_UL_MAX_OCTETS.
struct c_SETUP_MO {
    UINT8 CCCap[2];
    UINT8 TI_Value;
    UINT8 TI_Flag;
    UINT8 BCRepeatInd;
    UINT8 BCRepeatInd_Present;
    UINT8 BearerCap2_Present;
    UINT8 Facility_Present;
    UINT8 CallingPartySubAdd_Present;
    UINT8 CalledPartySubAdd_Present;
    UINT8 LLCRepeatInd;
    UINT8 LLCRepeatInd_Present;
    UINT8 LLC1_Present;
    UINT8 LLC2_Present;
    UINT8 HLCRepeatInd;
    UINT8 HLCRepeatInd_Present;
    UINT8 HLC1_Present;
    UINT8 HLC2_Present;
    UINT8 UserUser_Present;
    UINT8 SSVersion_Present;
    // CLIRSuppress and CLIRInvoc have no contents; setting the flag is the whole request. They ask
    // for opposite things, to show or to withhold the caller's number for this call, so set at
    // most one.
    UINT8 CLIRSuppress_Present;
    UINT8 CLIRInvoc_Present;
    UINT8 CCCap_Present;
    UINT8 SI;
    UINT8 SI_Present;
    UINT8 SupportedCodecs_Present;
    // Mandatory, as is CalledPartyBCD, so neither has a flag and both must be filled before
    // encoding.
    c_CC_BearerCap BearerCap1;
    c_CC_BearerCap BearerCap2;
    // The uplink Facility type differs from the downlink one: it holds up to three invokes counted
    // by items, plus a result or error. ENCODE_c_Facility_IE_MO gives -1 for a component it cannot
    // write.
    c_Facility_IE_MO Facility;
    c_CC_SubAddress CallingPartySubAdd;
    c_SETUP_MO_CalledPartyBCD CalledPartyBCD;
    c_CC_SubAddress CalledPartySubAdd;
    c_CC_LLC LLC1;
    c_CC_LLC LLC2;
    c_CC_HLC HLC1;
    c_CC_HLC HLC2;
    c_SETUP_MO_UserUser UserUser;
    c_SETUP_MO_SSVersion SSVersion;
    c_CC_SupportedCodecs SupportedCodecs;
};

using c_EMERGENCY_SETUP_BearerCap = c_OctetString<7>;
using c_EMERGENCY_SETUP_SupportedCodecs = c_OctetString<241>;
// There is no called number in this record; the kind of service wanted can be given only through
// EmergCat. The bearer string is also shorter than elsewhere, 7 octets instead of 14, so a general
// c_CC_BearerCap cannot be assigned to it.
struct c_EMERGENCY_SETUP {
    UINT8 TI_Value;
    UINT8 TI_Flag;
    UINT8 BearerCap_Present;
    UINT8 SI;
    UINT8 SI_Present;
    UINT8 SupportedCodecs_Present;
    UINT8 EmergCat;
    UINT8 EmergCat_Present;
    c_EMERGENCY_SETUP_BearerCap BearerCap;
    c_EMERGENCY_SETUP_SupportedCodecs SupportedCodecs;
};

// The mobile's first answer to SETUP. Bearer capabilities are optional and follow the same pairing
// rule with RepeatInd as in SETUP, while Cause can report a condition such as user busy without
// clearing the call.
struct c_CALL_CONFIRMED {
    UINT8 CCCap[2];
    UINT8 TI_Value;
    UINT8 TI_Flag;
    UINT8 RepeatInd;
    UINT8 RepeatInd_Present;
    UINT8 BearerCap1_Present;
    UINT8 BearerCap2_Present;
    UINT8 Cause_Present;
    UINT8 CCCap_Present;
    UINT8 SI;
    UINT8 SI_Present;
    UINT8 SupportedCodecs_Present;
    c_CC_BearerCap BearerCap1;
    c_CC_BearerCap BearerCap2;
    c_CC_Cause Cause;
    c_CC_SupportedCodecs SupportedCodecs;
};

struct c_ALERTING_MO {
    UINT8 TI_Value;
    UINT8 TI_Flag;
    UINT8 Facility_Present;
    UINT8 UserUser_Present;
    UINT8 SSVersion_Present;
    c_Facility_IE_MO Facility;
    c_CC_UserUser UserUser;
    // Up to 247 octets here and in c_CONNECT_MO, but 241 in the SETUP and clearing records. These
    // are distinct types, so moving a value between them needs a copy that checks the length.
    c_CC_SSVersion SSVersion;
};

struct c_CONNECT_MO {
    UINT8 TI_Value;
    UINT8 TI_Flag;
    UINT8 Facility_Present;
    UINT8 ConnectedSubAdd_Present;
    UINT8 UserUser_Present;
    UINT8 SSVersion_Present;
    UINT8 SI;
    UINT8 SI_Present;
    c_Facility_IE_MO Facility;
    c_CC_SubAddress ConnectedSubAdd;
    c_CC_UserUser UserUser;
    c_CC_SSVersion SSVersion;
};

using c_CC_SSVersion241 = c_OctetString<241>;
struct c_DISCONNECT_MO {
    UINT8 TI_Value;
    UINT8 TI_Flag;
    UINT8 Facility_Present;
    UINT8 UserUser_Present;
    UINT8 SSVersion_Present;
    // Mandatory, as in the downlink DISCONNECT: fill it before every encode, since no flag can
    // leave it out.
    c_CC_Cause Cause;
    c_Facility_IE_MO Facility;
    c_CC_UserUser UserUser;
    c_CC_SSVersion241 SSVersion;
};

struct c_RELEASE_MO {
    UINT8 TI_Value;
    UINT8 TI_Flag;
    UINT8 Cause_Present;
    UINT8 SecondCause_Present;
    UINT8 Facility_Present;
    UINT8 UserUser_Present;
    UINT8 SSVersion_Present;
    // Optional, unlike in c_DISCONNECT_MO; the contents matter only when Cause_Present is set, and
    // SecondCause likewise depends on its own flag.
    c_CC_Cause Cause;
    c_CC_Cause SecondCause;
    c_Facility_IE_MO Facility;
    c_CC_UserUser UserUser;
    c_CC_SSVersion241 SSVersion;
};

struct c_RELEASE_COMPLETE_MO {
    UINT8 TI_Value;
    UINT8 TI_Flag;
    UINT8 Cause_Present;
    UINT8 Facility_Present;
    UINT8 UserUser_Present;
    UINT8 SSVersion_Present;
    c_CC_Cause Cause;
    c_Facility_IE_MO Facility;
    c_CC_UserUser UserUser;
    c_CC_SSVersion241 SSVersion;
};

struct c_FACILITY_MO {
    UINT8 TI_Value;
    UINT8 TI_Flag;
    // No flag exists because the IE is mandatory: a FACILITY message without it would carry
    // nothing.
    c_Facility_IE_MO Facility;
};

struct c_START_DTMF {
    UINT8 TI_Value;
    UINT8 TI_Flag;
    UINT8 KeypadFacility;  // IA5 character
};

// The longest message an encoder writes (SETUP with every IE at its largest).
constexpr int COD_CC_UL_MAX_OCTETS = 1024;

// Numbers the uplink records, one value for each ENCODE_ function below. These are not the message
// types sent on the air: SETUP is 5 there but 12 here, and 5 here is EMERGENCY SETUP. Zero is kept
// for no known message, so a zeroed selector picks no record.
enum TccUl_Type : INT32 {
    ID_ccUl_Unrecognized = 0,
    ID_ccUl_ALERTING_MO = 1,
    ID_ccUl_CALL_CONFIRMED = 2,
    ID_ccUl_CONNECT_MO = 3,
    ID_ccUl_DISCONNECT_MO = 4,
    ID_ccUl_EMERGENCY_SETUP = 5,
    ID_ccUl_FACILITY_MO = 6,
    ID_ccUl_MODIFY = 7,
    ID_ccUl_MODIFY_COMPLETE = 8,
    ID_ccUl_MODIFY_REJECT = 9,
    ID_ccUl_RELEASE_MO = 10,
    ID_ccUl_RELEASE_COMPLETE_MO = 11,
    ID_ccUl_SETUP_MO = 12,
    ID_ccUl_START_DTMF = 13,
    ID_ccUl_STATUS = 14,
    ID_ccUl_USER_INFO = 15,
};

extern "C" {

// With C linkage functions cannot be overloaded by record type, which is why each name carries its
// record. If a decoder fails, do not use the TI in Destin, as it has not been stored from this
// message.
long DECODE_c_ALERTING_MT(const UINT8* Buffer, long BitOffset, c_ALERTING_MT* Destin, long Length);
long DECODE_c_CALL_PROCEEDING(const UINT8* Buffer, long BitOffset, c_CALL_PROCEEDING* Destin, long Length);
long DECODE_c_CONGESTION_CONTROL(const UINT8* Buffer, long BitOffset, c_CONGESTION_CONTROL* Destin, long Length);
long DECODE_c_CONNECT_MT(const UINT8* Buffer, long BitOffset, c_CONNECT_MT* Destin, long Length);
long DECODE_c_DISCONNECT_MT(const UINT8* Buffer, long BitOffset, c_DISCONNECT_MT* Destin, long Length);
long DECODE_c_FACILITY(const UINT8* Buffer, long BitOffset, c_FACILITY* Destin, long Length);
// This decoder and those for RETRIEVE REJECT and START DTMF REJECT take the same record type, so a
// mix-up between them is not caught at compile time. The MODIFY and MODIFY COMPLETE coders share
// that property.
long DECODE_c_HOLD_REJECTED(const UINT8* Buffer, long BitOffset, c_HOLD_REJECTED* Destin, long Length);
long DECODE_c_MODIFY(const UINT8* Buffer, long BitOffset, c_MODIFY* Destin, long Length);
long DECODE_c_MODIFY_COMPLETE(const UINT8* Buffer, long BitOffset, c_MODIFY_COMPLETE* Destin, long Length);
long DECODE_c_MODIFY_REJECT(const UINT8* Buffer, long BitOffset, c_MODIFY_REJECT* Destin, long Length);
long DECODE_c_NOTIFY(const UINT8* Buffer, long BitOffset, c_NOTIFY* Destin, long Length);
long DECODE_c_PROGRESS(const UINT8* Buffer, long BitOffset, c_PROGRESS* Destin, long Length);
long DECODE_c_RELEASE_MT(const UINT8* Buffer, long BitOffset, c_RELEASE_MT* Destin, long Length);
long DECODE_c_RELEASE_COMPLETE_MT(const UINT8* Buffer, long BitOffset, c_RELEASE_COMPLETE_MT* Destin, long Length);
long DECODE_c_RETRIEVE_REJECTED(const UINT8* Buffer, long BitOffset, c_RETRIEVE_REJECTED* Destin, long Length);
long DECODE_c_SETUP_MT(const UINT8* Buffer, long BitOffset, c_SETUP_MT* Destin, long Length);
long DECODE_c_START_DTMF_ACK(const UINT8* Buffer, long BitOffset, c_START_DTMF_ACK* Destin, long Length);
long DECODE_c_START_DTMF_REJ(const UINT8* Buffer, long BitOffset, c_START_DTMF_REJ* Destin, long Length);
long DECODE_c_STATUS(const UINT8* Buffer, long BitOffset, c_STATUS* Destin, long Length);
long DECODE_c_USER_INFO(const UINT8* Buffer, long BitOffset, c_USER_INFO* Destin, long Length);

// No encoder is told the size of Buffer, so the caller must provide room for COD_CC_UL_MAX_OCTETS
// octets from BitOffset. Source is const and is left unchanged.
long ENCODE_c_SETUP_MO(UINT8* Buffer, long BitOffset, const c_SETUP_MO* Source);
long ENCODE_c_EMERGENCY_SETUP(UINT8* Buffer, long BitOffset, const c_EMERGENCY_SETUP* Source);
long ENCODE_c_CALL_CONFIRMED(UINT8* Buffer, long BitOffset, const c_CALL_CONFIRMED* Source);
long ENCODE_c_ALERTING_MO(UINT8* Buffer, long BitOffset, const c_ALERTING_MO* Source);
long ENCODE_c_CONNECT_MO(UINT8* Buffer, long BitOffset, const c_CONNECT_MO* Source);
long ENCODE_c_DISCONNECT_MO(UINT8* Buffer, long BitOffset, const c_DISCONNECT_MO* Source);
long ENCODE_c_RELEASE_MO(UINT8* Buffer, long BitOffset, const c_RELEASE_MO* Source);
long ENCODE_c_RELEASE_COMPLETE_MO(UINT8* Buffer, long BitOffset, const c_RELEASE_COMPLETE_MO* Source);
long ENCODE_c_FACILITY_MO(UINT8* Buffer, long BitOffset, const c_FACILITY_MO* Source);
long ENCODE_c_START_DTMF(UINT8* Buffer, long BitOffset, const c_START_DTMF* Source);
long ENCODE_c_MODIFY(UINT8* Buffer, long BitOffset, const c_MODIFY* Source);
long ENCODE_c_MODIFY_COMPLETE(UINT8* Buffer, long BitOffset, const c_MODIFY_COMPLETE* Source);
long ENCODE_c_MODIFY_REJECT(UINT8* Buffer, long BitOffset, const c_MODIFY_REJECT* Source);
long ENCODE_c_STATUS(UINT8* Buffer, long BitOffset, const c_STATUS* Source);
long ENCODE_c_USER_INFO(UINT8* Buffer, long BitOffset, const c_USER_INFO* Source);

// One counterpart for each DECODE_ function above, with identical parameters, so calling the wrong
// one of a pair compiles without complaint.
long DECODE_BODY_c_ALERTING_MT(const UINT8* Buffer, long BitOffset, c_ALERTING_MT* Destin, long Length);
long DECODE_BODY_c_CALL_PROCEEDING(const UINT8* Buffer, long BitOffset, c_CALL_PROCEEDING* Destin, long Length);
long DECODE_BODY_c_CONGESTION_CONTROL(const UINT8* Buffer, long BitOffset, c_CONGESTION_CONTROL* Destin, long Length);
long DECODE_BODY_c_CONNECT_MT(const UINT8* Buffer, long BitOffset, c_CONNECT_MT* Destin, long Length);
long DECODE_BODY_c_DISCONNECT_MT(const UINT8* Buffer, long BitOffset, c_DISCONNECT_MT* Destin, long Length);
long DECODE_BODY_c_FACILITY(const UINT8* Buffer, long BitOffset, c_FACILITY* Destin, long Length);
long DECODE_BODY_c_HOLD_REJECTED(const UINT8* Buffer, long BitOffset, c_HOLD_REJECTED* Destin, long Length);
long DECODE_BODY_c_MODIFY(const UINT8* Buffer, long BitOffset, c_MODIFY* Destin, long Length);
long DECODE_BODY_c_MODIFY_COMPLETE(const UINT8* Buffer, long BitOffset, c_MODIFY_COMPLETE* Destin, long Length);
long DECODE_BODY_c_MODIFY_REJECT(const UINT8* Buffer, long BitOffset, c_MODIFY_REJECT* Destin, long Length);
long DECODE_BODY_c_NOTIFY(const UINT8* Buffer, long BitOffset, c_NOTIFY* Destin, long Length);
long DECODE_BODY_c_PROGRESS(const UINT8* Buffer, long BitOffset, c_PROGRESS* Destin, long Length);
long DECODE_BODY_c_RELEASE_MT(const UINT8* Buffer, long BitOffset, c_RELEASE_MT* Destin, long Length);
long DECODE_BODY_c_RELEASE_COMPLETE_MT(const UINT8* Buffer, long BitOffset, c_RELEASE_COMPLETE_MT* Destin, long Length);
long DECODE_BODY_c_RETRIEVE_REJECTED(const UINT8* Buffer, long BitOffset, c_RETRIEVE_REJECTED* Destin, long Length);
long DECODE_BODY_c_SETUP_MT(const UINT8* Buffer, long BitOffset, c_SETUP_MT* Destin, long Length);
long DECODE_BODY_c_START_DTMF_ACK(const UINT8* Buffer, long BitOffset, c_START_DTMF_ACK* Destin, long Length);
long DECODE_BODY_c_START_DTMF_REJ(const UINT8* Buffer, long BitOffset, c_START_DTMF_REJ* Destin, long Length);
long DECODE_BODY_c_STATUS(const UINT8* Buffer, long BitOffset, c_STATUS* Destin, long Length);
long DECODE_BODY_c_USER_INFO(const UINT8* Buffer, long BitOffset, c_USER_INFO* Destin, long Length);

// One counterpart for each ENCODE_ function, with the additional Mode as last argument. Like
// those, they receive no buffer size.
long L3_ENCODE_c_SETUP_MO(UINT8* Buffer, long BitOffset, const c_SETUP_MO* Source, long Mode);
long L3_ENCODE_c_EMERGENCY_SETUP(UINT8* Buffer, long BitOffset, const c_EMERGENCY_SETUP* Source, long Mode);
long L3_ENCODE_c_CALL_CONFIRMED(UINT8* Buffer, long BitOffset, const c_CALL_CONFIRMED* Source, long Mode);
long L3_ENCODE_c_ALERTING_MO(UINT8* Buffer, long BitOffset, const c_ALERTING_MO* Source, long Mode);
long L3_ENCODE_c_CONNECT_MO(UINT8* Buffer, long BitOffset, const c_CONNECT_MO* Source, long Mode);
long L3_ENCODE_c_DISCONNECT_MO(UINT8* Buffer, long BitOffset, const c_DISCONNECT_MO* Source, long Mode);
long L3_ENCODE_c_RELEASE_MO(UINT8* Buffer, long BitOffset, const c_RELEASE_MO* Source, long Mode);
long L3_ENCODE_c_RELEASE_COMPLETE_MO(UINT8* Buffer, long BitOffset, const c_RELEASE_COMPLETE_MO* Source, long Mode);
long L3_ENCODE_c_FACILITY_MO(UINT8* Buffer, long BitOffset, const c_FACILITY_MO* Source, long Mode);
long L3_ENCODE_c_START_DTMF(UINT8* Buffer, long BitOffset, const c_START_DTMF* Source, long Mode);
long L3_ENCODE_c_MODIFY(UINT8* Buffer, long BitOffset, const c_MODIFY* Source, long Mode);
long L3_ENCODE_c_MODIFY_COMPLETE(UINT8* Buffer, long BitOffset, const c_MODIFY_COMPLETE* Source, long Mode);
long L3_ENCODE_c_MODIFY_REJECT(UINT8* Buffer, long BitOffset, const c_MODIFY_REJECT* Source, long Mode);
long L3_ENCODE_c_STATUS(UINT8* Buffer, long BitOffset, const c_STATUS* Source, long Mode);
long L3_ENCODE_c_USER_INFO(UINT8* Buffer, long BitOffset, const c_USER_INFO* Source, long Mode);

}  // extern "C"
