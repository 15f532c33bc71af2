// Call-control messages from the network (TS 24.008 9.3). DISCONNECT is read without the
// allowed actions, SETUP without the backup bearer capability and MODIFY without the
// immediate modification indicator: such IEs are passed over like any unknown IE.
#include "cod_cc_msgs.h"
#include "l3_body.h"

#include <cstddef>

namespace {

using namespace l3;
// The message decoder: the body behind the header, then the transaction identifier.
template <typename M, long (*Body)(const UINT8*, long, M*, long)>
long WithTransaction(const UINT8* buffer, long offset, M* message, long length)
{
    // The result is passed on unchanged: negative for a failure, otherwise what was consumed.
    const long consumed = WithL3Header<M, Body>(buffer, offset, message, length);
    if (consumed >= 0) {
        // The transaction identifier shares the first octet with the protocol discriminator. For
        // 0x93, binary 1001 0011, the flag is 1, the value is 1 and the low nibble is
        // discriminator 3. After a failed decode neither member is written here.
        message->TI_Flag = static_cast<UINT8>(EDBitsToInt(buffer, offset, 1));
        message->TI_Value = static_cast<UINT8>(EDBitsToInt(buffer, offset + 1, 3));
    }
    return consumed;
}

// Rows that many messages share, under the same member names.
template <typename M>
constexpr OptionalIe FacilityRow(UINT16 maxOctets)
{
    // The upper limit is a parameter because the messages differ: 247 octets in ALERTING and
    // CONNECT, 244 in CALL PROCEEDING and DISCONNECT, 241 in RELEASE, RELEASE COMPLETE and SETUP.
    return Tlv("Facility", 0x1C, 0, maxOctets, offsetof(M, Facility_Present), Ie<DECODE_c_Facility_IE, &M::Facility>);
}
template <typename M>
constexpr OptionalIe ProgressRow()
{
    // Minimum and maximum are equal, as the contents are always two octets. As in the other rows,
    // the limits leave out the tag and the length octet.
    return Tlv("ProgressInd", 0x1E, 2, 2, offsetof(M, ProgressInd_Present), Array<&M::ProgressInd>);
}
template <typename M>
constexpr OptionalIe UserUserRow(UINT16 maxOctets)
{
    // SETUP passes 33 as the limit, the other messages that use this row 129.
    return Tlv("UserUser", 0x7E, 1, maxOctets, offsetof(M, UserUser_Present), Octets<&M::UserUser>);
}
template <typename M>
constexpr OptionalIe CauseRow()
{
    // The contents limits 2 to 30 stand for a whole IE of 4 to 32 octets, with tag and length
    // octet counted.
    return Tlv("Cause", 0x08, 2, 30, offsetof(M, Cause_Present), Octets<&M::Cause>);
}
// The mandatory form of the cause has the same limits but neither tag nor presence flag: its
// position alone identifies it, so its place in a field list matters.
template <typename M>
constexpr MandatoryField kCauseField = Lv("Cause", Octets<&M::Cause>, 2, 30);

// ALERTING
using Al = c_ALERTING_MT;
// Each row ties a tag to the presence flag and the member of this message's own struct, which is
// why the shared rows are templates: the offsets differ from struct to struct.
constexpr OptionalIe kAlertingIes[] = {FacilityRow<Al>(247), ProgressRow<Al>(), UserUserRow<Al>(129)};
// Worked out at compile time from the rows themselves, so a change to the rows carries over. The
// stops need a named constant because the body table keeps only a pointer to them.
constexpr auto kAlertingStops = StopsFor(std::to_array(kAlertingIes), false);
// The parts are a number, the mandatory fields, the optional rows and their stops. ALERTING has no
// mandatory field, hence the empty braces. The numbers run from 60000 here to 79000 for USER
// INFORMATION, 1000 apart.
constexpr BodyTable kAlerting{60000, {}, kAlertingIes, kAlertingStops.data()};

// CALL PROCEEDING
using Cp = c_CALL_PROCEEDING;
// Both bearer capabilities have tag 0x04, so only the row order tells the first from the second.
// RepeatInd is a half-octet IE: 0xD1 is tag 0xD0 with value 1. Unlike in SETUP, it is not tied to
// BearerCap2. PriorityGranted has no reader, so its presence flag is its only trace in the
// message.
constexpr OptionalIe kCallProceedingIes[] = {
    HalfTv("RepeatInd", 0xD0, offsetof(Cp, RepeatInd_Present), Value<&Cp::RepeatInd>),
    Tlv("BearerCap1", 0x04, 1, 14, offsetof(Cp, BearerCap1_Present), Octets<&Cp::BearerCap1>),
    Tlv("BearerCap2", 0x04, 1, 14, offsetof(Cp, BearerCap2_Present), Octets<&Cp::BearerCap2>),
    FacilityRow<Cp>(244),
    ProgressRow<Cp>(),
    HalfTv("PriorityGranted", 0x80, offsetof(Cp, PriorityGranted_Present), nullptr),
    Tlv("NwkCCCap", 0x2F, 1, 1, offsetof(Cp, NwkCCCap_Present), Value<&Cp::NwkCCCap>),
};
constexpr auto kCallProceedingStops = StopsFor(std::to_array(kCallProceedingIes), false);
constexpr BodyTable kCallProceeding{61000, {}, kCallProceedingIes, kCallProceedingStops.data()};

// CONGESTION CONTROL: congestion level in the low nibble, a spare high nibble.
using Cg = c_CONGESTION_CONTROL;
// The two rows together account for one octet. Spare has no reader and is stored nowhere, but its
// row is needed to cover the high nibble ahead of the optional IEs.
constexpr MandatoryField kCongestionFields[] = {
    LowNibble("CongLevel", Value<&Cg::CongLevel>),
    HighNibble("Spare", nullptr),
};
constexpr OptionalIe kCongestionIes[] = {CauseRow<Cg>()};
constexpr auto kCongestionStops = StopsFor(std::to_array(kCongestionIes), false);
constexpr BodyTable kCongestion{62000, kCongestionFields, kCongestionIes, kCongestionStops.data()};

// CONNECT
using Cn = c_CONNECT_MT;
// ConnectedSubAdd may be empty, with a minimum of 0, while ConnectedNber needs at least one octet.
constexpr OptionalIe kConnectIes[] = {
    FacilityRow<Cn>(247),
    ProgressRow<Cn>(),
    Tlv("ConnectedNber", 0x4C, 1, 12, offsetof(Cn, ConnectedNber_Present), Octets<&Cn::ConnectedNber>),
    Tlv("ConnectedSubAdd", 0x4D, 0, 21, offsetof(Cn, ConnectedSubAdd_Present), Octets<&Cn::ConnectedSubAdd>),
    UserUserRow<Cn>(129),
};
constexpr auto kConnectStops = StopsFor(std::to_array(kConnectIes), false);
constexpr BodyTable kConnect{63000, {}, kConnectIes, kConnectStops.data()};

// DISCONNECT
using Dc = c_DISCONNECT_MT;
// The cause is mandatory here, so it comes without a tag ahead of the optional IEs. In RELEASE and
// RELEASE COMPLETE it is an optional, tagged IE.
constexpr MandatoryField kDisconnectFields[] = {kCauseField<Dc>};
constexpr OptionalIe kDisconnectIes[] = {FacilityRow<Dc>(244), ProgressRow<Dc>(), UserUserRow<Dc>(129)};
constexpr auto kDisconnectStops = StopsFor(std::to_array(kDisconnectIes), false);
constexpr BodyTable kDisconnect{64000, kDisconnectFields, kDisconnectIes, kDisconnectStops.data()};

// FACILITY: the IE is the message; contents it does not take whole fail the message.
constexpr MandatoryField kFacilityFields[] = {
    Lv("Facility", Ie<DECODE_c_Facility_IE, &c_FACILITY::Facility>, 0, 248),
};
// Without optional rows there are no stops to point to, so the empty braces and the null pointer
// go together. The other tables without optional IEs do the same.
constexpr BodyTable kFacility{65000, kFacilityFields, {}, nullptr};

// HOLD REJECT, RETRIEVE REJECT, START DTMF REJECT
constexpr MandatoryField kHoldRejectFields[] = {kCauseField<c_HOLD_REJECTED>};
constexpr BodyTable kHoldReject{66000, kHoldRejectFields, {}, nullptr};
constexpr MandatoryField kRetrieveRejectFields[] = {kCauseField<c_RETRIEVE_REJECTED>};
constexpr BodyTable kRetrieveReject{67000, kRetrieveRejectFields, {}, nullptr};
constexpr MandatoryField kDtmfRejectFields[] = {kCauseField<c_START_DTMF_REJ>};
constexpr BodyTable kDtmfReject{68000, kDtmfRejectFields, {}, nullptr};

// MODIFY, MODIFY COMPLETE
template <typename M>
constexpr MandatoryField kBearerField[] = {Lv("BearerCap", Octets<&M::BearerCap>, 1, 14)};
// MODIFY and MODIFY COMPLETE have the same layout in different structs, so the rows are written
// once and instantiated for each. RvrsCallSetupDir is a bare tag: it has no contents, and its
// presence flag is the whole information.
template <typename M>
constexpr OptionalIe kModifyIes[] = {
    Tlv("LLC", 0x7C, 0, 16, offsetof(M, LLC_Present), Octets<&M::LLC>),
    Tlv("HLC", 0x7D, 0, 3, offsetof(M, HLC_Present), Octets<&M::HLC>),
    T("RvrsCallSetupDir", 0xA3, offsetof(M, RvrsCallSetupDir_Present)),
};
template <typename M>
constexpr auto kModifyStops = StopsFor(std::to_array(kModifyIes<M>), false);
constexpr BodyTable kModify{69000, kBearerField<c_MODIFY>, kModifyIes<c_MODIFY>, kModifyStops<c_MODIFY>.data()};
constexpr BodyTable kModifyComplete{70000, kBearerField<c_MODIFY_COMPLETE>, kModifyIes<c_MODIFY_COMPLETE>,
                                   kModifyStops<c_MODIFY_COMPLETE>.data()};

// MODIFY REJECT
using Mr = c_MODIFY_REJECT;
// The order is the order on the wire. Neither field has a tag, so swapping them would read the
// cause as the bearer capability.
constexpr MandatoryField kModifyRejectFields[] = {Lv("BearerCap", Octets<&Mr::BearerCap>, 1, 14), kCauseField<Mr>};
// This message has no RvrsCallSetupDir, so it cannot use the rows that MODIFY and MODIFY COMPLETE
// share.
constexpr OptionalIe kModifyRejectIes[] = {
    Tlv("LLC", 0x7C, 0, 16, offsetof(Mr, LLC_Present), Octets<&Mr::LLC>),
    Tlv("HLC", 0x7D, 0, 3, offsetof(Mr, HLC_Present), Octets<&Mr::HLC>),
};
constexpr auto kModifyRejectStops = StopsFor(std::to_array(kModifyRejectIes), false);
constexpr BodyTable kModifyReject{71000, kModifyRejectFields, kModifyRejectIes, kModifyRejectStops.data()};

// NOTIFY
constexpr MandatoryField kNotifyFields[] = {Fixed("NotifInd", Value<&c_NOTIFY::NotifInd>, 8)};
// The one field is a bare octet, with neither tag nor length octet.
constexpr BodyTable kNotify{72000, kNotifyFields, {}, nullptr};

// PROGRESS
using Pg = c_PROGRESS;
// Here the progress indicator is the mandatory content, so it has a length octet but no tag or
// presence flag, unlike the shared optional row.
constexpr MandatoryField kProgressFields[] = {Lv("ProgressInd", Array<&Pg::ProgressInd>, 2, 2)};
constexpr OptionalIe kProgressIes[] = {UserUserRow<Pg>(129)};
constexpr auto kProgressStops = StopsFor(std::to_array(kProgressIes), false);
constexpr BodyTable kProgress{73000, kProgressFields, kProgressIes, kProgressStops.data()};

// RELEASE
using Rl = c_RELEASE_MT;
// Both causes have tag 0x08. Cause must stay ahead of SecondCause, as nothing but the order of
// arrival tells them apart.
constexpr OptionalIe kReleaseIes[] = {
    CauseRow<Rl>(),
    Tlv("SecondCause", 0x08, 2, 30, offsetof(Rl, SecondCause_Present), Octets<&Rl::SecondCause>),
    FacilityRow<Rl>(241),
    UserUserRow<Rl>(129),
};
constexpr auto kReleaseStops = StopsFor(std::to_array(kReleaseIes), false);
constexpr BodyTable kRelease{74000, {}, kReleaseIes, kReleaseStops.data()};

// RELEASE COMPLETE
using Rc = c_RELEASE_COMPLETE_MT;
// There is no second cause here, so tag 0x08 has a single row, unlike in RELEASE.
constexpr OptionalIe kReleaseCompleteIes[] = {CauseRow<Rc>(), FacilityRow<Rc>(241), UserUserRow<Rc>(129)};
constexpr auto kReleaseCompleteStops = StopsFor(std::to_array(kReleaseCompleteIes), false);
constexpr BodyTable kReleaseComplete{75000, {}, kReleaseCompleteIes, kReleaseCompleteStops.data()};

// SETUP: the repeat indicators come exactly with the second bearer capability, LLC and HLC.
using Su = c_SETUP_MT;
template <UINT8 Su::*Flag>
bool Present(const void* m)
{
    // The condition sees the message as an untyped pointer, so it may be used only in rows of
    // SETUP. It reads the flag as it stands at the time of the call, which makes the result depend
    // on how far decoding has come.
    return static_cast<const Su*>(m)->*Flag != 0;
}
// Tag 0xD0 appears three times, and 0x04, 0x7C and 0x7D twice each, so the row order decides which
// member an IE belongs to. The conditions point in different directions: BCRepeatInd depends on
// BearerCap2, which comes after it, so it can be judged only once that row has been dealt with.
// LLC2 and HLC2 depend on repeat indicators that come before them.
constexpr OptionalIe kSetupIes[] = {
    Conditional(HalfTv("BCRepeatInd", 0xD0, offsetof(Su, BCRepeatInd_Present), Value<&Su::BCRepeatInd>),
                Present<&Su::BearerCap2_Present>),
    Tlv("BearerCap1", 0x04, 1, 14, offsetof(Su, BearerCap1_Present), Octets<&Su::BearerCap1>),
    Tlv("BearerCap2", 0x04, 1, 14, offsetof(Su, BearerCap2_Present), Octets<&Su::BearerCap2>),
    FacilityRow<Su>(241),
    ProgressRow<Su>(),
    Tv("Signal", 0x34, 1, offsetof(Su, Signal_Present), Value<&Su::Signal>),
    Tlv("CallingPartyBCD", 0x5C, 1, 12, offsetof(Su, CallingPartyBCD_Present), Octets<&Su::CallingPartyBCD>),
    Tlv("CallingPartySubAdd", 0x5D, 0, 21, offsetof(Su, CallingPartySubAdd_Present), Octets<&Su::CallingPartySubAdd>),
    Tlv("CalledPartyBCD", 0x5E, 1, 17, offsetof(Su, CalledPartyBCD_Present), Octets<&Su::CalledPartyBCD>),
    Tlv("CalledPartySubAdd", 0x6D, 0, 21, offsetof(Su, CalledPartySubAdd_Present), Octets<&Su::CalledPartySubAdd>),
    Tlv("RedirectPartyBCD", 0x74, 1, 17, offsetof(Su, RedirectPartyBCD_Present), Octets<&Su::RedirectPartyBCD>),
    Tlv("RedirectPartySubAdd", 0x75, 0, 21, offsetof(Su, RedirectPartySubAdd_Present),
        Octets<&Su::RedirectPartySubAdd>),
    HalfTv("LLCRepeatInd", 0xD0, offsetof(Su, LLCRepeatInd_Present), Value<&Su::LLCRepeatInd>),
    Tlv("LLC1", 0x7C, 0, 16, offsetof(Su, LLC1_Present), Octets<&Su::LLC1>),
    Conditional(Tlv("LLC2", 0x7C, 0, 16, offsetof(Su, LLC2_Present), Octets<&Su::LLC2>),
                Present<&Su::LLCRepeatInd_Present>),
    HalfTv("HLCRepeatInd", 0xD0, offsetof(Su, HLCRepeatInd_Present), Value<&Su::HLCRepeatInd>),
    Tlv("HLC1", 0x7D, 0, 3, offsetof(Su, HLC1_Present), Octets<&Su::HLC1>),
    Conditional(Tlv("HLC2", 0x7D, 0, 3, offsetof(Su, HLC2_Present), Octets<&Su::HLC2>),
                Present<&Su::HLCRepeatInd_Present>),
    UserUserRow<Su>(33),
    HalfTv("Priority", 0x80, offsetof(Su, Priority_Present), Value<&Su::Priority>),
    Tlv("Alert", 0x19, 1, 1, offsetof(Su, Alert_Present), Value<&Su::Alert>),
    Tlv("NwkCCCap", 0x2F, 1, 1, offsetof(Su, NwkCCCap_Present), Value<&Su::NwkCCCap>),
    Tlv("CauseNoCLI", 0x3A, 1, 1, offsetof(Su, CauseNoCLI_Present), Value<&Su::CauseNoCLI>),
};
constexpr auto kSetupStops = StopsFor(std::to_array(kSetupIes), false);
constexpr BodyTable kSetup{76000, {}, kSetupIes, kSetupStops.data()};

// START DTMF ACKNOWLEDGE: the keypad facility, TV with IEI 0x2C.
long Keypad(const UINT8* buffer, long offset, void* message, long bits)
{
    // A mandatory field is found by position, so its tag is not matched by a row; the reader
    // checks it itself. Any other octet fails the message through the negative result.
    if (EDBitsToInt(buffer, offset, 8) != 0x2C) {
        return -1;
    }
    // The value follows the tag directly, without a length octet: 0x2C 0x35 gives 0x35.
    static_cast<c_START_DTMF_ACK*>(message)->KeypadFacility = static_cast<UINT8>(EDBitsToInt(buffer, offset + 8, 8));
    return bits;
}
// The 16 bits cover the tag octet and the value octet.
constexpr MandatoryField kDtmfAckFields[] = {Fixed("KeypadFacility", Keypad, 16)};
constexpr BodyTable kDtmfAck{77000, kDtmfAckFields, {}, nullptr};

// STATUS
using St = c_STATUS;
// CallState has no fixed place, as the cause before it varies in length. With a cause of 2 octets,
// the length octet and contents take 3, and CallState is the fourth octet of the body.
constexpr MandatoryField kStatusFields[] = {kCauseField<St>, Fixed("CallState", Value<&St::CallState>, 8)};
constexpr OptionalIe kStatusIes[] = {
    Tlv("AuxState", 0x24, 1, 1, offsetof(St, AuxState_Present), Value<&St::AuxState>),
};
constexpr auto kStatusStops = StopsFor(std::to_array(kStatusIes), false);
constexpr BodyTable kStatus{78000, kStatusFields, kStatusIes, kStatusStops.data()};

// USER INFORMATION
using Ui = c_USER_INFO;
// The same contents as in the optional user-user row, but mandatory and so untagged. MoreData
// below is a bare tag that only sets its flag.
constexpr MandatoryField kUserInfoFields[] = {Lv("UserUser", Octets<&Ui::UserUser>, 1, 129)};
constexpr OptionalIe kUserInfoIes[] = {T("MoreData", 0xA0, offsetof(Ui, MoreData_Present))};
constexpr auto kUserInfoStops = StopsFor(std::to_array(kUserInfoIes), false);
constexpr BodyTable kUserInfo{79000, kUserInfoFields, kUserInfoIes, kUserInfoStops.data()};

}  // namespace

// The names given here match the decoders listed in kCcDl, so a new message needs a line here as
// well as a row there. Each decoder is bound to WithTransaction, which fills in the transaction
// identifier.
L3_DEFINE_DECODERS(ALERTING_MT, kAlerting, WithTransaction)
L3_DEFINE_DECODERS(CALL_PROCEEDING, kCallProceeding, WithTransaction)
L3_DEFINE_DECODERS(CONGESTION_CONTROL, kCongestion, WithTransaction)
L3_DEFINE_DECODERS(CONNECT_MT, kConnect, WithTransaction)
L3_DEFINE_DECODERS(DISCONNECT_MT, kDisconnect, WithTransaction)
L3_DEFINE_DECODERS(FACILITY, kFacility, WithTransaction)
L3_DEFINE_DECODERS(HOLD_REJECTED, kHoldReject, WithTransaction)
L3_DEFINE_DECODERS(MODIFY, kModify, WithTransaction)
L3_DEFINE_DECODERS(MODIFY_COMPLETE, kModifyComplete, WithTransaction)
L3_DEFINE_DECODERS(MODIFY_REJECT, kModifyReject, WithTransaction)
L3_DEFINE_DECODERS(NOTIFY, kNotify, WithTransaction)
L3_DEFINE_DECODERS(PROGRESS, kProgress, WithTransaction)
L3_DEFINE_DECODERS(RELEASE_MT, kRelease, WithTransaction)
L3_DEFINE_DECODERS(RELEASE_COMPLETE_MT, kReleaseComplete, WithTransaction)
L3_DEFINE_DECODERS(RETRIEVE_REJECTED, kRetrieveReject, WithTransaction)
L3_DEFINE_DECODERS(SETUP_MT, kSetup, WithTransaction)
L3_DEFINE_DECODERS(START_DTMF_ACK, kDtmfAck, WithTransaction)
L3_DEFINE_DECODERS(START_DTMF_REJ, kDtmfReject, WithTransaction)
L3_DEFINE_DECODERS(STATUS, kStatus, WithTransaction)
L3_DEFINE_DECODERS(USER_INFO, kUserInfo, WithTransaction)
