// Mobility-management and GPRS mobility-management messages to the network (TS 24.008 9.2,
// 9.4) and the PAGING RESPONSE (TS 44.018 9.1.25). Optional IEs of later releases are never
// written.
#include "cod_mm_ul_msgs.h"
#include "l3_writer.h"

namespace {

using namespace l3;

// Protocol discriminator with skip indicator 0, message type with send sequence number 0.
template <UINT8 Pd, UINT8 Type>
long Header(UINT8* buffer, long offset, const void*)
{
    // Pd is written as a whole octet, so a value such as 0x05 also puts the zero skip indicator in
    // the upper half. Header<0x05, 0x1B> therefore produces the octets 05 1B.
    EDIntToBits(buffer, offset, Pd, 8);
    EDIntToBits(buffer, offset + 8, Type, 8);
    // The result is the number of bits written, as with the ENCODE functions below. The record is
    // not read, because both octets are fixed by the template arguments.
    return 16;
}
// Fills the half octet next to a 4-bit field that has no partner, so that the fields after it
// start on an octet boundary.
constexpr auto kSpare = Constant<4, 0>;

// TMSI REALLOCATION COMPLETE, CM SERVICE ABORT: the header alone.
constexpr MessageOut kTmsiReallocationComplete{50000, Header<0x05, 0x1B>, {}};
// The empty field list means that these two messages end after the 16 header bits.
constexpr MessageOut kCmServiceAbort{50100, Header<0x05, 0x23>, {}};

using Af = c_AUTHENTICATION_FAILURE;
// The cause is sent without tag or length. The parameter depends on its presence flag in the
// record, so the caller must set AuthFailure_Para_Present as well as fill the string.
constexpr OutField kAuthFailure[] = {
    V("Cause", Put<8, &Af::Cause>),
    Tlv("AuthFailure_Para", 0x22, Flag<&Af::AuthFailure_Para_Present>, PutString<&Af::AuthFailure_Para>),
};

using Idi = c_IMSI_DETACH_INDICATION;
constexpr OutField kImsiDetach[] = {
    V("MsClassmark1", Put<8, &Idi::MsClassmark1>),
    Lv("MobileId", PutString<&Idi::MobileId>),
};

constexpr OutField kIdentityResponse[] = {Lv("MobileId", PutString<&c_IDENTITY_RESPONSE::MobileId>)};

using Csr = c_CM_SERVICE_REQUEST;
// The two nibble rows together make one octet and must stay adjacent. CKSN is in the upper half
// here, but in the lower half in the re-establishment request and the paging response.
constexpr OutField kCmServiceRequest[] = {
    LowNibble("ServiceType", Put<4, &Csr::ServiceType>),
    HighNibble("CKSN", Put<4, &Csr::CKSN>),
    Lv("MsClassmark2", PutArray<&Csr::MsClassmark2>),
    Lv("MobileId", PutString<&Csr::MobileId>),
};

using Cre = c_CM_REESTABLISHMENT_REQUEST;
// LAI is the only optional field here. Its Tv form has no length octet, so the receiver relies on
// the fixed size of the array.
constexpr OutField kCmReestablishment[] = {
    LowNibble("CKSN", Put<4, &Cre::CKSN>),
    HighNibble("Spare", kSpare),
    Lv("MsClassmark2", PutArray<&Cre::MsClassmark2>),
    Lv("MobileId", PutString<&Cre::MobileId>),
    Tv("LAI", 0x13, Flag<&Cre::LAI_Present>, PutArray<&Cre::LAI>),
};

using Ars = c_AUTHENTICATION_RESPONSE;
// The first part of the response goes out at fixed size without a tag; the extension is a separate
// tagged element with its own length, written under its own flag.
constexpr OutField kAuthResponse[] = {
    V("AuthParam", PutArray<&Ars::AuthParam>),
    Tlv("AuthParam_Ext", 0x21, Flag<&Ars::AuthParam_ext_present>, PutString<&Ars::AuthParam_Ext>),
};

using Lur = c_LOCATION_UPDATE_REQUEST;
// LocUpRequestType goes through its own encoder, which yields exactly 4 bits and so fits the lower
// half beside CKSN. An encoder of another width could not be used in a nibble row.
constexpr OutField kLuRequest[] = {
    LowNibble("LocUpRequestType", With<ENCODE_c_LocUpReqType, &Lur::LocUpRequestType>),
    HighNibble("CKSN", Put<4, &Lur::CKSN>),
    V("LAI", PutArray<&Lur::LAI>),
    V("MsClassmark1", Put<8, &Lur::MsClassmark1>),
    Lv("MobileId", PutString<&Lur::MobileId>),
};

using Acf = c_AUTHENTICATION_AND_CIPHERING_FAILURE;
constexpr OutField kAuthCiphFailure[] = {
    V("GmmCause", Put<8, &Acf::GmmCause>),
    Tlv("AuthCiphFailure_Para", 0x30, Flag<&Acf::Para_Present>, PutString<&Acf::AuthCiphFailure_Para>),
};

using Dmo = c_DETACH_REQUEST_MO;
// Tag 0x19 has a length octet here, while the routing area update and attach requests send 0x19 as
// Tv without one. The row forms are therefore not interchangeable between messages, even where the
// tag is the same.
constexpr OutField kDetachRequest[] = {
    LowNibble("DetachType", Put<4, &Dmo::DetachType>),
    HighNibble("Spare", kSpare),
    Tlv("PTMSI", 0x18, Flag<&Dmo::PTMSI_Present>, PutArray<&Dmo::PTMSI>),
    Tlv("PTMSISign", 0x19, Flag<&Dmo::PTMSISign_Present>, PutArray<&Dmo::PTMSISign>),
};

constexpr OutField kPIdentityResponse[] = {Lv("MSId", PutString<&c_PIDENTITY_RESPONSE::MSId>)};

using Acs = c_AUTHENTICATION_AND_CIPHERING_RESPONSE;
// Tags have meaning only within one message: 0x22 is a Tv row here but a Tlv row in the
// authentication failure. The first part of the response and its extension have separate presence
// flags.
constexpr OutField kAuthCiphResponse[] = {
    LowNibble("ACReferencNumber", Put<4, &Acs::ACReferencNumber>),
    HighNibble("Spare", kSpare),
    Tv("AuthParamResp", 0x22, Flag<&Acs::AuthParamResp_Present>, PutArray<&Acs::AuthParamResp>),
    Tlv("IMEISV", 0x23, Flag<&Acs::IMEISV_Present>, PutArray<&Acs::IMEISV>),
    Tlv("AuthParamResp_Ext", 0x29, Flag<&Acs::AuthParamResp_Ext_Present>, PutString<&Acs::AuthParamResp_Ext>),
};

// The list is encoded first; its length octet counts the octets written (padded).
using Rc = c_RAU_COMPLETE;
// One NSAPI and number pair takes 4 + 8 = 12 bits and is padded to 16, giving a length of 2; two
// pairs take 24 bits, need no padding and give a length of 3.
constexpr OutField kRauComplete[] = {
    Tlv("RxNPDUNumberList", 0x26, Flag<&Rc::RxNPDUNumberList_Present>,
        With<ENCODE_c_RxNpduNumList, &Rc::RxNPDUNumberList>),
};

using Rq = c_RAU_REQUEST;
// Rows are listed in sending order, the mandatory fields first. TMSIStatus shares one octet with
// its tag: 0x90 supplies the upper half and the 4-bit value the lower, so a status of 1 is sent as
// 0x91.
constexpr OutField kRauRequest[] = {
    LowNibble("UpdateType", With<ENCODE_c_RAUTypeIE, &Rq::UpdateType>),
    HighNibble("GprsCKSN", Put<4, &Rq::GprsCKSN>),
    V("OldRAI", PutArray<&Rq::OldRAI>),
    Lv("MsRACap", PutString<&Rq::MsRACap>),
    Tv("OldPTMSISign", 0x19, Flag<&Rq::OldPTMSISign_Present>, PutArray<&Rq::OldPTMSISign>),
    Tv("ReqReadyTimerVal", 0x17, Flag<&Rq::ReqReadyTimerVal_Present>, Put<8, &Rq::ReqReadyTimerVal>),
    Tv("DRXParam", 0x27, Flag<&Rq::DRXParam_Present>, With<ENCODE_c_DRXParamIE, &Rq::DRXParam>),
    HalfTv("TMSIStatus", 0x90, Flag<&Rq::TMSIStatus_Present>, Put<4, &Rq::TMSIStatus>),
    Tlv("PTMSI", 0x18, Flag<&Rq::PTMSI_Present>, PutArray<&Rq::PTMSI>),
    Tlv("MsNwkCapability", 0x31, Flag<&Rq::MsNwkCapability_Present>, PutString<&Rq::MsNwkCapability>),
    Tlv("PDPContextStatus", 0x32, Flag<&Rq::PDPContextStatus_Present>, PutArray<&Rq::PDPContextStatus>),
};

using Atr = c_ATTACH_REQUEST;
// The nibble pair follows a variable-length field, so its position in the message depends on the
// length of MsNwkCapability. DRXParam is mandatory here and has no tag, while the routing area
// update request sends it under 0x27 with a flag.
constexpr OutField kAttachRequest[] = {
    Lv("MsNwkCapability", PutString<&Atr::MsNwkCapability>),
    LowNibble("AttachType", With<ENCODE_c_AttachTypeIE, &Atr::AttachType>),
    HighNibble("GprsCKSN", Put<4, &Atr::GprsCKSN>),
    V("DRXParam", With<ENCODE_c_DRXParamIE, &Atr::DRXParam>),
    Lv("MobileId", PutString<&Atr::MobileId>),
    V("OldRAI", PutArray<&Atr::OldRAI>),
    Lv("MsRACap", PutString<&Atr::MsRACap>),
    Tv("OldPTMSISign", 0x19, Flag<&Atr::OldPTMSISign_Present>, PutArray<&Atr::OldPTMSISign>),
    Tv("ReqReadyTimerVal", 0x17, Flag<&Atr::ReqReadyTimerVal_Present>, Put<8, &Atr::ReqReadyTimerVal>),
    HalfTv("TMSIStatus", 0x90, Flag<&Atr::TMSIStatus_Present>, Put<4, &Atr::TMSIStatus>),
};

using Pr = c_PAGING_RESPONSE;
constexpr OutField kPagingResponse[] = {
    LowNibble("CKSN", Put<4, &Pr::CKSN>),
    HighNibble("Spare", kSpare),
    Lv("MsClassmark2", PutArray<&Pr::MsClassmark2>),
    Lv("MobileId", PutString<&Pr::MobileId>),
};

// Message types are unique only together with the discriminator: 0x1C is the authentication
// failure under 0x05 and the authentication and ciphering failure under 0x08. Both header
// arguments must be right when a message is added.
constexpr MessageOut kAuthFailureMessage{50200, Header<0x05, 0x1C>, kAuthFailure};
constexpr MessageOut kImsiDetachMessage{50300, Header<0x05, 0x01>, kImsiDetach};
constexpr MessageOut kIdentityResponseMessage{50400, Header<0x05, 0x19>, kIdentityResponse};
constexpr MessageOut kCmServiceRequestMessage{50500, Header<0x05, 0x24>, kCmServiceRequest};
constexpr MessageOut kCmReestablishmentMessage{50600, Header<0x05, 0x28>, kCmReestablishment};
constexpr MessageOut kAuthResponseMessage{50700, Header<0x05, 0x14>, kAuthResponse};
constexpr MessageOut kLuRequestMessage{50800, Header<0x05, 0x08>, kLuRequest};
constexpr MessageOut kAuthCiphFailureMessage{50900, Header<0x08, 0x1C>, kAuthCiphFailure};
constexpr MessageOut kDetachRequestMessage{51000, Header<0x08, 0x05>, kDetachRequest};
constexpr MessageOut kPIdentityResponseMessage{51100, Header<0x08, 0x16>, kPIdentityResponse};
constexpr MessageOut kAuthCiphResponseMessage{51200, Header<0x08, 0x13>, kAuthCiphResponse};
constexpr MessageOut kRauCompleteMessage{51300, Header<0x08, 0x0A>, kRauComplete};
constexpr MessageOut kRauRequestMessage{51400, Header<0x08, 0x08>, kRauRequest};
constexpr MessageOut kAttachRequestMessage{51500, Header<0x08, 0x01>, kAttachRequest};
constexpr MessageOut kPagingResponseMessage{51600, Header<0x06, 0x27>, kPagingResponse};

}  // namespace

// FOR takes the first, most significant bit of the half octet and the type the other three: FOR 1
// with type 3 gives 1011. Only the lowest bit of FOR is used.
extern "C" long ENCODE_c_RAUTypeIE(UINT8* Buffer, long BitOffset, const c_RAUTypeIE* Source)
{
    EDIntToBits(Buffer, BitOffset, Source->FOR & 1u, 1);
    EDIntToBits(Buffer, BitOffset + 1, Source->RAUType, 3);
    return 4;
}

extern "C" long ENCODE_c_AttachTypeIE(UINT8* Buffer, long BitOffset, const c_AttachTypeIE* Source)
{
    // Any nonzero FOR is sent as 1, so the flag need not be exactly 1.
    EDIntToBits(Buffer, BitOffset, Source->FOR != 0 ? 1 : 0, 1);
    EDIntToBits(Buffer, BitOffset + 1, Source->AttachType, 3);
    return 4;
}

extern "C" long ENCODE_c_LocUpReqType(UINT8* Buffer, long BitOffset, const c_LocUpReqType* Source)
{
    EDIntToBits(Buffer, BitOffset, Source->FOR & 1u, 1);
    // The bit between FOR and the type is written explicitly as 0, so the half octet does not
    // depend on what the buffer held. FOR 1 with type 2 gives 1010.
    EDIntToBits(Buffer, BitOffset + 1, 0, 1);
    EDIntToBits(Buffer, BitOffset + 2, Source->LocUpType, 2);
    return 4;
}

// The fields fill 8 + 4 + 1 + 3 = 16 bits. For example, cycle 10, coefficient 6, a nonzero
// SplitOnCCCH and timer 2 give the octets 0A 6A.
extern "C" long ENCODE_c_DRXParamIE(UINT8* Buffer, long BitOffset, const c_DRXParamIE* Source)
{
    EDIntToBits(Buffer, BitOffset, Source->SplitPGCycle, 8);
    EDIntToBits(Buffer, BitOffset + 8, Source->CNSpeciDRXCoef, 4);
    EDIntToBits(Buffer, BitOffset + 12, Source->SplitOnCCCH != 0 ? 1 : 0, 1);
    EDIntToBits(Buffer, BitOffset + 13, Source->NonDRXTim, 3);
    return 16;
}

// Each line binds a record name to its message table; a new message needs a field list, a
// MessageOut and a line here.
L3_DEFINE_ENCODERS(TMSI_REALLOCATION_COMPLETE, kTmsiReallocationComplete)
L3_DEFINE_ENCODERS(CM_SERVICE_ABORT, kCmServiceAbort)
L3_DEFINE_ENCODERS(AUTHENTICATION_FAILURE, kAuthFailureMessage)
L3_DEFINE_ENCODERS(IMSI_DETACH_INDICATION, kImsiDetachMessage)
L3_DEFINE_ENCODERS(IDENTITY_RESPONSE, kIdentityResponseMessage)
L3_DEFINE_ENCODERS(CM_SERVICE_REQUEST, kCmServiceRequestMessage)
L3_DEFINE_ENCODERS(CM_REESTABLISHMENT_REQUEST, kCmReestablishmentMessage)
L3_DEFINE_ENCODERS(AUTHENTICATION_RESPONSE, kAuthResponseMessage)
L3_DEFINE_ENCODERS(LOCATION_UPDATE_REQUEST, kLuRequestMessage)
L3_DEFINE_ENCODERS(AUTHENTICATION_AND_CIPHERING_FAILURE, kAuthCiphFailureMessage)
L3_DEFINE_ENCODERS(DETACH_REQUEST_MO, kDetachRequestMessage)
L3_DEFINE_ENCODERS(PIDENTITY_RESPONSE, kPIdentityResponseMessage)
L3_DEFINE_ENCODERS(AUTHENTICATION_AND_CIPHERING_RESPONSE, kAuthCiphResponseMessage)
L3_DEFINE_ENCODERS(RAU_COMPLETE, kRauCompleteMessage)
L3_DEFINE_ENCODERS(RAU_REQUEST, kRauRequestMessage)
L3_DEFINE_ENCODERS(ATTACH_REQUEST, kAttachRequestMessage)
L3_DEFINE_ENCODERS(PAGING_RESPONSE, kPagingResponseMessage)
