// Mobility-management messages from the network (TS 24.008 9.2).
#include "cod_mm_dl_msgs.h"
#include "l3_body.h"

#include <cstddef>

namespace {

using namespace l3;

// AUTHENTICATION REJECT, CM SERVICE ACCEPT: no content.
constexpr BodyTable kNoContent{34000, {}, {}, nullptr};

// AUTHENTICATION REQUEST (9.2.2). An AUTN cut by the end fails the message.
using Aq = c_AUTHENTICATION_REQUEST;
// The row below accepts only a length of 16, so a complete element arrives with bits = 128 and
// AUTN_Length becomes 128 / 8 = 16.
long Autn(const UINT8* buffer, long offset, void* message, long bits)
{
    static_cast<Aq*>(message)->AUTN_Length = static_cast<UINT8>(bits / 8);
    return Array<&Aq::AUTN>(buffer, offset, message, bits);
}
// CKSN and the spare half share the first octet; the spare half has no store function, so its
// value is not kept. RAND follows as 128 bits, which is 16 octets.
constexpr MandatoryField kAuthRequestFields[] = {
    LowNibble("CKSN", Value<&Aq::CKSN>),
    HighNibble("Spare", nullptr),
    Fixed("RAND", Array<&Aq::RAND>, 128),
};
constexpr OptionalIe kAuthRequestIes[] = {
    FailsWhenCut(Tlv("AUTN", 0x20, 16, 16, offsetof(Aq, AUTN_Present), Autn), COD_ERR_TOO_SHORT),
};
// The stop table is derived from the same array that kAuthRequest lists as its rows, so the two
// must stay paired when a row is added or moved.
constexpr auto kAuthRequestStops = StopsFor(std::to_array(kAuthRequestIes), false);
constexpr BodyTable kAuthRequest{35000, kAuthRequestFields, kAuthRequestIes, kAuthRequestStops.data()};

// CM SERVICE REJECT (9.2.6), ABORT (9.2.8), LOCATION UPDATING REJECT (9.2.14): a reject cause.
template <typename M>
constexpr MandatoryField kRejectCause[] = {Fixed("RejectCause", Value<&M::RejectCause>, 8)};
// The three rejects differ only in record type and number; the template gives each a one-octet
// field bound to that record's own RejectCause member. With no optional IEs there is no stop table
// to pass.
constexpr BodyTable kCmServiceReject{36000, kRejectCause<c_CM_SERVICE_REJECT>, {}, nullptr};
constexpr BodyTable kAbort{37000, kRejectCause<c_ABORT>, {}, nullptr};
constexpr BodyTable kLuReject{38000, kRejectCause<c_LOCATION_UPDATE_REJECT>, {}, nullptr};

// IDENTITY REQUEST (9.2.10)
constexpr MandatoryField kIdentityRequestFields[] = {
    LowNibble("IdentityType", Value<&c_IDENTITY_REQUEST::IdentityType>),
    HighNibble("Spare", nullptr),
};
constexpr BodyTable kIdentityRequest{39000, kIdentityRequestFields, {}, nullptr};

// LOCATION UPDATING ACCEPT (9.2.13), up to the equivalent PLMNs.
using La = c_LOCATION_UPDATE_ACCEPT;
constexpr MandatoryField kLuAcceptFields[] = {Fixed("LAI", Array<&La::LAI>, 40)};
// The two T rows carry no value, so only their presence flags record them. A PLMN takes 3 octets,
// so the 3 to 45 octets of the last row hold 1 to 15 PLMNs.
constexpr OptionalIe kLuAcceptIes[] = {
    Tlv("MobileId", 0x17, 1, 8, offsetof(La, MobileId_Present), Octets<&La::MobileId>),
    T("FollowOnProceed", 0xA1, offsetof(La, FollowOnProceed_Present)),
    T("CTSPermission", 0xA2, offsetof(La, CTSPermission_Present)),
    Tlv("EquivalentPLMN", 0x4A, 3, 45, offsetof(La, EquivalentPLMN_Present), Octets<&La::EquivalentPLMN>),
};
constexpr auto kLuAcceptStops = StopsFor(std::to_array(kLuAcceptIes), false);
constexpr BodyTable kLuAccept{40000, kLuAcceptFields, kLuAcceptIes, kLuAcceptStops.data()};

// MM INFORMATION (9.2.15a): the information IEs fill the rest of the message.
constexpr MandatoryField kMmInformationFields[] = {
    Rest("InformationIE", Ie<DECODE_c_InformationIE_t, &c_MM_INFORMATION::InformationIE>),
};
// The optional table stays empty because the tags are matched inside DECODE_c_InformationIE_t,
// which has its own rows and stop table.
constexpr BodyTable kMmInformation{41000, kMmInformationFields, {}, nullptr};

// TMSI REALLOCATION COMMAND (9.2.17)
using Trc = c_TMSI_REALLOCATION_COMMAND;
// MobileId is mandatory here, so it has a length octet but no tag, unlike the 0x17 row of the
// location updating accept.
constexpr MandatoryField kTmsiReallocationFields[] = {
    Fixed("LAI", Array<&Trc::LAI>, 40),
    Lv("MobileId", Octets<&Trc::MobileId>, 1, 8),
};
constexpr BodyTable kTmsiReallocation{42000, kTmsiReallocationFields, {}, nullptr};

}  // namespace

L3_DEFINE_DECODERS(AUTHENTICATION_REJECT, kNoContent, l3::WithL3Header)
L3_DEFINE_DECODERS(AUTHENTICATION_REQUEST, kAuthRequest, l3::WithL3Header)
L3_DEFINE_DECODERS(CM_SERVICE_ACCEPT, kNoContent, l3::WithL3Header)
L3_DEFINE_DECODERS(CM_SERVICE_REJECT, kCmServiceReject, l3::WithL3Header)
L3_DEFINE_DECODERS(ABORT, kAbort, l3::WithL3Header)
L3_DEFINE_DECODERS(IDENTITY_REQUEST, kIdentityRequest, l3::WithL3Header)
L3_DEFINE_DECODERS(LOCATION_UPDATE_ACCEPT, kLuAccept, l3::WithL3Header)
L3_DEFINE_DECODERS(LOCATION_UPDATE_REJECT, kLuReject, l3::WithL3Header)
L3_DEFINE_DECODERS(MM_INFORMATION, kMmInformation, l3::WithL3Header)
L3_DEFINE_DECODERS(TMSI_REALLOCATION_COMMAND, kTmsiReallocation, l3::WithL3Header)
