// GPRS mobility-management messages from the network (TS 24.008 9.4) and the GPRS test-mode
// command (TS 44.014 8.7).
#include "cod_mm_dl_msgs.h"
#include "l3_body.h"

#include <cstddef>

namespace {

using namespace l3;

// An IE decoder that takes no length (the half-octet IEs).
template <auto Decoder, auto... Path>
long HalfOctet(const UINT8* buffer, long offset, void* message, long)
{
    // The unnamed last parameter is the length. It is dropped here so that a decoder without one
    // still fits the signature the table rows use. The message arrives as void*, so its type comes
    // from Path alone.
    return Decoder(buffer, offset, &cod::MemberOf<Path...>(message));
}

// ATTACH ACCEPT (9.4.2), up to the equivalent PLMNs.
using Aa = c_ATTACH_ACCEPT;
// Rows stand in message order, and a low and a high nibble row share one octet: 0x01 gives 1 to
// AttachResult and 0 to ForceToStdby. RadPrioTOM8 has no decoder but keeps its row, as it fills
// the upper half of its octet. The part totals 9 octets: one for each nibble pair, one for the
// timer and six (48 bits) for the RAI.
constexpr MandatoryField kAttachAcceptFields[] = {
    LowNibble("AttachResult", Value<&Aa::AttachResult>),
    HighNibble("ForceToStdby", Value<&Aa::ForceToStdby>),
    Fixed("RAUpdTimer", Ie<DECODE_c_GPRSTimerIE, &Aa::RAUpdTimer>, 8),
    LowNibble("RadPrioSMS", Value<&Aa::RadPrioSMS>),
    HighNibble("RadPrioTOM8", nullptr),
    Fixed("RAI", Array<&Aa::RAI>, 48),
};
// Rows follow the order of the IEs in the message, not that of their tags. The presence flag is
// given as a byte offset, a plain number, so a row copied from another message still compiles with
// the old struct in offsetof and would then point at the wrong byte. Change the struct in both the
// offset and the member path. The 45 octets of EquivalentPLMN are 15 PLMNs of 3 octets.
constexpr OptionalIe kAttachAcceptIes[] = {
    Tv("PTMSISign", 0x19, 3, offsetof(Aa, PTMSISign_Present), Array<&Aa::PTMSISign>),
    Tv("NegReadyTimerVal", 0x17, 1, offsetof(Aa, NegReadyTimerVal_Present),
       Ie<DECODE_c_GPRSTimerIE, &Aa::NegReadyTimerVal>),
    Tlv("AllocPTMSI", 0x18, 5, 5, offsetof(Aa, AllocPTMSI_Present), Array<&Aa::AllocPTMSI>),
    Tlv("MSId", 0x23, 5, 8, offsetof(Aa, MSId_Present), Octets<&Aa::MSId>),
    Tv("GMMCause", 0x25, 1, offsetof(Aa, GMMCause_Present), Value<&Aa::GMMCause>),
    Tlv("T3302Val", 0x2A, 1, 1, offsetof(Aa, T3302Val_Present), Ie<DECODE_c_GPRSTimerIE, &Aa::T3302Val>),
    T("CellNotif", 0x8C, offsetof(Aa, CellNotif_Present)),
    Tlv("EquivalentPLMN", 0x4A, 3, 45, offsetof(Aa, EquivalentPLMN_Present), Octets<&Aa::EquivalentPLMN>),
};
// Built at compile time from the IE table itself, so a row added or removed there is taken into
// account without a second edit here.
constexpr auto kAttachAcceptStops = StopsFor(std::to_array(kAttachAcceptIes), false);
// The table takes a bare pointer to the stops, so they have to be a named constant with static
// storage; a temporary array would be gone after this line.
constexpr BodyTable kAttachAccept{21000, kAttachAcceptFields, kAttachAcceptIes, kAttachAcceptStops.data()};

// ATTACH REJECT (9.4.4)
using Ar = c_ATTACH_REJECT;
// One octet is the whole mandatory part.
constexpr MandatoryField kAttachRejectFields[] = {Fixed("GMMCause", Value<&Ar::GMMCause>, 8)};
// T3302 has the same tag and length in three messages, but the rows cannot be shared: the flag
// offset and the member path belong to one struct.
constexpr OptionalIe kT3302Ie[] = {
    Tlv("T3302Val", 0x2A, 1, 1, offsetof(Ar, T3302Val_Present), Ie<DECODE_c_GPRSTimerIE, &Ar::T3302Val>),
};
constexpr auto kT3302Stops = StopsFor(std::to_array(kT3302Ie), false);
constexpr BodyTable kAttachReject{22000, kAttachRejectFields, kT3302Ie, kT3302Stops.data()};

// DETACH REQUEST, network to mobile (9.4.5.1)
using Drq = c_DETACH_REQUEST_MT;
// Both values sit in a single octet, so 0x12 gives 2 to DetachType and 1 to ForceToStdby.
constexpr MandatoryField kDetachRequestFields[] = {
    LowNibble("DetachType", Value<&Drq::DetachType>),
    HighNibble("ForceToStdby", Value<&Drq::ForceToStdby>),
};
// The cause is a tag and one value octet with no length octet between them, hence Tv and not Tlv.
constexpr OptionalIe kDetachRequestIes[] = {
    Tv("GMMCause", 0x25, 1, offsetof(Drq, GMMCause_Present), Value<&Drq::GMMCause>),
};
constexpr auto kDetachRequestStops = StopsFor(std::to_array(kDetachRequestIes), false);
constexpr BodyTable kDetachRequest{23000, kDetachRequestFields, kDetachRequestIes, kDetachRequestStops.data()};

// DETACH ACCEPT, network to mobile (9.4.6.2)
constexpr MandatoryField kDetachAcceptFields[] = {
    LowNibble("ForceToStdby", Value<&c_DETACH_ACCEPT::ForceToStdby>),
    HighNibble("Spare", nullptr),
};
// With no optional IEs there is nothing to derive stops from, so the list is empty and the pointer
// null.
constexpr BodyTable kDetachAccept{24000, kDetachAcceptFields, {}, nullptr};

// P-TMSI REALLOCATION COMMAND (9.4.7)
using Prc = c_PTMSI_REALLOCATION_COMMAND;
// The P-TMSI is mandatory here, so it has a length octet but no tag, unlike the 0x18 element of
// the accept messages. Its 5 octets are the identity type octet and the 4 of the P-TMSI. The
// mandatory part is 13 octets: 6, then 6 for the RAI, then 1.
constexpr MandatoryField kPtmsiReallocationFields[] = {
    Lv("AllocPTMSI", Array<&Prc::AllocPTMSI>, 5, 5),
    Fixed("RAI", Array<&Prc::RAI>, 48),
    LowNibble("ForceToStdby", Value<&Prc::ForceToStdby>),
    HighNibble("Spare", nullptr),
};
// The signature has a fixed 3-octet value, so 4 octets with its tag.
constexpr OptionalIe kPtmsiReallocationIes[] = {
    Tv("PTMSISign", 0x19, 3, offsetof(Prc, PTMSISign_Present), Array<&Prc::PTMSISign>),
};
constexpr auto kPtmsiReallocationStops = StopsFor(std::to_array(kPtmsiReallocationIes), false);
constexpr BodyTable kPtmsiReallocation{25000, kPtmsiReallocationFields, kPtmsiReallocationIes,
                                      kPtmsiReallocationStops.data()};

// AUTHENTICATION AND CIPHERING REQUEST (9.4.9), up to the AUTN. The GPRS key sequence
// number comes exactly with a RAND; a cut AUTN fails the message.
using Acr = c_AUTHENTICATION_AND_CIPHERING_REQUEST;
// Two octets in all. The first pair goes through HalfOctet because those two decoders take no
// length.
constexpr MandatoryField kAuthCiphRequestFields[] = {
    LowNibble("CipheringAlgorithm", HalfOctet<DECODE_c_CiphAlgoIE, &Acr::CipheringAlgorithm>),
    HighNibble("IMEISVRequest", HalfOctet<DECODE_c_IMEISVRequest, &Acr::IMEISVRequest>),
    LowNibble("ForceToStdby", Value<&Acr::ForceToStdby>),
    HighNibble("ACReferenceNumber", Value<&Acr::ACReferenceNumber>),
};
// The key sequence condition reads the RAND's presence flag from the message being filled, so the
// RAND row has to stay ahead of it. The key sequence is a single octet, tag 0x8 in the upper half
// and value in the lower. RAND and AUTN are both 16 octets, but only AUTN carries a length octet.
constexpr OptionalIe kAuthCiphRequestIes[] = {
    Tv("AuthenticationParameterRAND", 0x21, 16, offsetof(Acr, AuthenticationParameterRAND_Present),
       Array<&Acr::AuthenticationParameterRAND>),
    Conditional(HalfTv("GPRSCipheringKeySequence", 0x80, offsetof(Acr, GPRSCipheringKeySequence_Present),
                       Value<&Acr::GPRSCipheringKeySequence>),
                [](const void* m) { return static_cast<const Acr*>(m)->AuthenticationParameterRAND_Present != 0; }),
    FailsWhenCut(Tlv("AuthenticationParameterAUTN", 0x28, 16, 16, offsetof(Acr, AuthenticationParameterAUTN_Present),
                     Array<&Acr::AuthenticationParameterAUTN>),
                 COD_ERR_COND_IE_BAD),
};
constexpr auto kAuthCiphRequestStops = StopsFor(std::to_array(kAuthCiphRequestIes), false);
constexpr BodyTable kAuthCiphRequest{26000, kAuthCiphRequestFields, kAuthCiphRequestIes,
                                    kAuthCiphRequestStops.data()};

// AUTHENTICATION AND CIPHERING REJECT (9.4.11): no content.
constexpr BodyTable kNoContent{27000, {}, {}, nullptr};

// IDENTITY REQUEST (9.4.12)
constexpr MandatoryField kIdentityRequestFields[] = {
    LowNibble("IdType", Value<&c_PIDENTITY_REQUEST::IdType>),
    HighNibble("ForceToStdby", Value<&c_PIDENTITY_REQUEST::ForceToStdby>),
};
// The mandatory part is one octet, with the identity type in its lower half.
constexpr BodyTable kIdentityRequest{28000, kIdentityRequestFields, {}, nullptr};

// ROUTING AREA UPDATE ACCEPT (9.4.15), up to the PDP context status.
using Ra = c_RAU_ACCEPT;
// The nibbles are the other way round from ATTACH ACCEPT: ForceToStdby is the low one and the
// result the high one, so 0x10 means UpdateResult 1. The part is 8 octets.
constexpr MandatoryField kRauAcceptFields[] = {
    LowNibble("ForceToStdby", Value<&Ra::ForceToStdby>),
    HighNibble("UpdateResult", Value<&Ra::UpdateResult>),
    Fixed("RAUpdTimer", Ie<DECODE_c_GPRSTimerIE, &Ra::RAUpdTimer>, 8),
    Fixed("RAI", Array<&Ra::RAI>, 48),
};
// The order differs from ATTACH ACCEPT, with the ready timer after the N-PDU list, so the two
// tables are not interchangeable. An N-PDU entry takes 12 bits, 4 for the NSAPI and 8 for the
// number: 11 entries make 132 bits, rounded up to 17 octets, and a single entry needs the minimum
// of 2.
constexpr OptionalIe kRauAcceptIes[] = {
    Tv("PTMSISign", 0x19, 3, offsetof(Ra, PTMSISign_Present), Array<&Ra::PTMSISign>),
    Tlv("AllocPTMSI", 0x18, 5, 5, offsetof(Ra, AllocPTMSI_Present), Array<&Ra::AllocPTMSI>),
    Tlv("MSId", 0x23, 5, 8, offsetof(Ra, MSId_Present), Octets<&Ra::MSId>),
    // 17 octets hold the 11 entries of the list.
    Tlv("RxNPDUNumberList", 0x26, 2, 17, offsetof(Ra, RxNPDUNumberList_Present),
        Ie<DECODE_c_RxNpduNumList, &Ra::RxNPDUNumberList>),
    Tv("NegReadyTimerVal", 0x17, 1, offsetof(Ra, NegReadyTimerVal_Present),
       Ie<DECODE_c_GPRSTimerIE, &Ra::NegReadyTimerVal>),
    Tv("GMMCause", 0x25, 1, offsetof(Ra, GMMCause_Present), Value<&Ra::GMMCause>),
    Tlv("T3302Val", 0x2A, 1, 1, offsetof(Ra, T3302Val_Present), Ie<DECODE_c_GPRSTimerIE, &Ra::T3302Val>),
    T("CellNotif", 0x8C, offsetof(Ra, CellNotif_Present)),
    Tlv("EquivalentPLMN", 0x4A, 3, 45, offsetof(Ra, EquivalentPLMN_Present), Octets<&Ra::EquivalentPLMN>),
    Tlv("PDPContextStatus", 0x32, 2, 2, offsetof(Ra, PDPContextStatus_Present), Octets<&Ra::PDPContextStatus>),
};
constexpr auto kRauAcceptStops = StopsFor(std::to_array(kRauAcceptIes), false);
constexpr BodyTable kRauAccept{29000, kRauAcceptFields, kRauAcceptIes, kRauAcceptStops.data()};

// ROUTING AREA UPDATE REJECT (9.4.17)
using Rr = c_RAU_REJECT;
// The cause fills the first octet and the nibble pair the second; the upper nibble has no decoder.
constexpr MandatoryField kRauRejectFields[] = {
    Fixed("GMMCause", Value<&Rr::GMMCause>, 8),
    LowNibble("ForceToStdby", Value<&Rr::ForceToStdby>),
    HighNibble("Spare", nullptr),
};
constexpr OptionalIe kRauRejectIes[] = {
    Tlv("T3302Val", 0x2A, 1, 1, offsetof(Rr, T3302Val_Present), Ie<DECODE_c_GPRSTimerIE, &Rr::T3302Val>),
};
constexpr auto kRauRejectStops = StopsFor(std::to_array(kRauRejectIes), false);
constexpr BodyTable kRauReject{30000, kRauRejectFields, kRauRejectIes, kRauRejectStops.data()};

// GMM STATUS (9.4.18)
constexpr MandatoryField kStatusFields[] = {Fixed("GMMCause", Value<&c_PSTATUS::GMMCause>, 8)};
constexpr BodyTable kStatus{31000, kStatusFields, {}, nullptr};

// GMM INFORMATION (9.4.19): the information IEs fill the rest of the message.
constexpr MandatoryField kGmmInformationFields[] = {
    Rest("InformationIE", Ie<DECODE_c_InformationIE_t, &c_GMM_INFORMATION::InformationIE>),
};
// The optional list stays empty because the tagged elements are left to DECODE_c_InformationIE_t,
// which gets the body as one field.
constexpr BodyTable kGmmInformation{32000, kGmmInformationFields, {}, nullptr};

// GPRS TEST MODE CMD (TS 44.014 8.7): PDU description and mode flag.
constexpr MandatoryField kTestModeFields[] = {
    Fixed("PduDesc", Array<&c_GPRS_TEST_MODE_CMD::PduDesc>, 16),
    Fixed("ModeFlag", Value<&c_GPRS_TEST_MODE_CMD::ModeFlag>, 8),
};
// The mandatory part is 24 bits: two octets of description and one of mode flag.
constexpr BodyTable kTestMode{33000, kTestModeFields, {}, nullptr};

}  // namespace

// Message and table are paired by hand here. The rows reach the message through void* and byte
// offsets, so a table must go with the struct it was built for.
L3_DEFINE_DECODERS(ATTACH_ACCEPT, kAttachAccept, l3::WithL3Header)
L3_DEFINE_DECODERS(ATTACH_REJECT, kAttachReject, l3::WithL3Header)
L3_DEFINE_DECODERS(DETACH_REQUEST_MT, kDetachRequest, l3::WithL3Header)
L3_DEFINE_DECODERS(DETACH_ACCEPT, kDetachAccept, l3::WithL3Header)
L3_DEFINE_DECODERS(PTMSI_REALLOCATION_COMMAND, kPtmsiReallocation, l3::WithL3Header)
L3_DEFINE_DECODERS(AUTHENTICATION_AND_CIPHERING_REQUEST, kAuthCiphRequest, l3::WithL3Header)
L3_DEFINE_DECODERS(AUTHENTICATION_AND_CIPHERING_REJECT, kNoContent, l3::WithL3Header)
L3_DEFINE_DECODERS(PIDENTITY_REQUEST, kIdentityRequest, l3::WithL3Header)
L3_DEFINE_DECODERS(RAU_ACCEPT, kRauAccept, l3::WithL3Header)
L3_DEFINE_DECODERS(RAU_REJECT, kRauReject, l3::WithL3Header)
L3_DEFINE_DECODERS(PSTATUS, kStatus, l3::WithL3Header)
L3_DEFINE_DECODERS(GMM_INFORMATION, kGmmInformation, l3::WithL3Header)
L3_DEFINE_DECODERS(GPRS_TEST_MODE_CMD, kTestMode, l3::WithL3Header)
