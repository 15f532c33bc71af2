// Call-control messages to the network (TS 24.008 9.3). The repeat indicators of SETUP and
// CALL CONFIRMED go with the second bearer capability, LLC 2 and HLC 2 with their repeat
// indicators; of the two CLIR IEs neither is written when both are asked for.
#include "cod_cc_msgs.h"
#include "l3_writer.h"

namespace {

using namespace l3;

// TI flag, TI value, protocol discriminator 3, message type.
template <typename M, UINT8 Type>
long Header(UINT8* buffer, long offset, const void* message)
{
    // The caller must pass the struct that M names, since the type is lost in the untyped pointer.
    // With flag 0 and TI value 1, SETUP starts with the octets 0x13 0x05.
    const M& m = *static_cast<const M*>(message);
    EDIntToBits(buffer, offset, m.TI_Flag & 1u, 1);
    // EDIntToBits writes the low 3 bits only, so a TI value of 9 would go out as 1.
    EDIntToBits(buffer, offset + 1, m.TI_Value, 3);
    EDIntToBits(buffer, offset + 4, 0x3, 4);
    EDIntToBits(buffer, offset + 8, Type, 8);
    // The length of the header in bits: the first field starts two octets after the offset.
    return 16;
}

template <typename M>
constexpr OutField FacilityRow()
{
    // The facility contents are structured, so they go through an encoder of their own instead of
    // being copied as a string of octets.
    return Tlv("Facility", 0x1C, Flag<&M::Facility_Present>, With<ENCODE_c_Facility_IE_MO, &M::Facility>);
}
template <typename M>
constexpr OutField UserUserRow()
{
    return Tlv("UserUser", 0x7E, Flag<&M::UserUser_Present>, PutString<&M::UserUser>);
}
template <typename M>
constexpr OutField SsVersionRow()
{
    return Tlv("SSVersion", 0x7F, Flag<&M::SSVersion_Present>, PutString<&M::SSVersion>);
}
template <typename M>
constexpr OutField StreamRow()
{
    // The contents are one octet, so the member is written directly as 8 bits.
    return Tlv("SI", 0x2D, Flag<&M::SI_Present>, Put<8, &M::SI>);
}
template <typename M>
constexpr OutField CodecsRow()
{
    return Tlv("SupportedCodecs", 0x40, Flag<&M::SupportedCodecs_Present>, PutString<&M::SupportedCodecs>);
}
template <typename M>
constexpr OutField CauseRow()
{
    return Tlv("Cause", 0x08, Flag<&M::Cause_Present>, PutString<&M::Cause>);
}

using Su = c_SETUP_MO;
// The rows are in the order in which the IEs go out, which matters because 0xD0, 0x04, 0x7C and
// 0x7D are used more than once. BearerCap1 and CalledPartyBCD have no presence test, so the caller
// must have filled them in. To send LLC2 or HLC2 the caller sets the flag of its repeat indicator;
// no flag of their own is looked at.
constexpr OutField kSetup[] = {
    HalfTv("BCRepeatInd", 0xD0, Flag<&Su::BearerCap2_Present>, Put<4, &Su::BCRepeatInd>),
    Tlv("BearerCap1", 0x04, nullptr, PutString<&Su::BearerCap1>),
    Tlv("BearerCap2", 0x04, Flag<&Su::BearerCap2_Present>, PutString<&Su::BearerCap2>),
    FacilityRow<Su>(),
    Tlv("CallingPartySubAdd", 0x5D, Flag<&Su::CallingPartySubAdd_Present>, PutString<&Su::CallingPartySubAdd>),
    Tlv("CalledPartyBCD", 0x5E, nullptr, PutString<&Su::CalledPartyBCD>),
    Tlv("CalledPartySubAdd", 0x6D, Flag<&Su::CalledPartySubAdd_Present>, PutString<&Su::CalledPartySubAdd>),
    HalfTv("LLCRepeatInd", 0xD0, Flag<&Su::LLCRepeatInd_Present>, Put<4, &Su::LLCRepeatInd>),
    Tlv("LLC1", 0x7C, Flag<&Su::LLC1_Present>, PutString<&Su::LLC1>),
    Tlv("LLC2", 0x7C, Flag<&Su::LLCRepeatInd_Present>, PutString<&Su::LLC2>),
    HalfTv("HLCRepeatInd", 0xD0, Flag<&Su::HLCRepeatInd_Present>, Put<4, &Su::HLCRepeatInd>),
    Tlv("HLC1", 0x7D, Flag<&Su::HLC1_Present>, PutString<&Su::HLC1>),
    Tlv("HLC2", 0x7D, Flag<&Su::HLCRepeatInd_Present>, PutString<&Su::HLC2>),
    UserUserRow<Su>(),
    SsVersionRow<Su>(),
    T("CLIRSuppress", 0xA1, FlagWithout<&Su::CLIRSuppress_Present, &Su::CLIRInvoc_Present>),
    T("CLIRInvoc", 0xA2, FlagWithout<&Su::CLIRInvoc_Present, &Su::CLIRSuppress_Present>),
    Tlv("CCCap", 0x15, Flag<&Su::CCCap_Present>, PutArray<&Su::CCCap>),
    StreamRow<Su>(),
    CodecsRow<Su>(),
};

using Es = c_EMERGENCY_SETUP;
// The bearer capability depends on a flag here, while SETUP writes its first one without a test.
constexpr OutField kEmergencySetup[] = {
    Tlv("BearerCap", 0x04, Flag<&Es::BearerCap_Present>, PutString<&Es::BearerCap>),
    StreamRow<Es>(),
    CodecsRow<Es>(),
    Tlv("EmergCat", 0x2E, Flag<&Es::EmergCat_Present>, Put<8, &Es::EmergCat>),
};

using Cc = c_CALL_CONFIRMED;
// RepeatInd goes out on the flag of BearerCap2, so whoever sets that flag must also fill in
// RepeatInd.
constexpr OutField kCallConfirmed[] = {
    HalfTv("RepeatInd", 0xD0, Flag<&Cc::BearerCap2_Present>, Put<4, &Cc::RepeatInd>),
    Tlv("BearerCap1", 0x04, Flag<&Cc::BearerCap1_Present>, PutString<&Cc::BearerCap1>),
    Tlv("BearerCap2", 0x04, Flag<&Cc::BearerCap2_Present>, PutString<&Cc::BearerCap2>),
    CauseRow<Cc>(),
    Tlv("CCCap", 0x15, Flag<&Cc::CCCap_Present>, PutArray<&Cc::CCCap>),
    StreamRow<Cc>(),
    CodecsRow<Cc>(),
};

using Al = c_ALERTING_MO;
constexpr OutField kAlerting[] = {FacilityRow<Al>(), UserUserRow<Al>(), SsVersionRow<Al>()};

using Cn = c_CONNECT_MO;
constexpr OutField kConnect[] = {
    FacilityRow<Cn>(),
    Tlv("ConnectedSubAdd", 0x4D, Flag<&Cn::ConnectedSubAdd_Present>, PutString<&Cn::ConnectedSubAdd>),
    UserUserRow<Cn>(),
    SsVersionRow<Cn>(),
    StreamRow<Cn>(),
};

using Dc = c_DISCONNECT_MO;
// The cause has neither tag nor flag: it is part of every DISCONNECT and must stay first, as the
// receiver finds it by position.
constexpr OutField kDisconnect[] = {
    Lv("Cause", PutString<&Dc::Cause>), FacilityRow<Dc>(), UserUserRow<Dc>(), SsVersionRow<Dc>(),
};

using Rl = c_RELEASE_MO;
// The two causes have the same tag and separate flags. SecondCause is meant to follow Cause,
// because a receiver can tell them apart only by their order.
constexpr OutField kRelease[] = {
    CauseRow<Rl>(),
    Tlv("SecondCause", 0x08, Flag<&Rl::SecondCause_Present>, PutString<&Rl::SecondCause>),
    FacilityRow<Rl>(),
    UserUserRow<Rl>(),
    SsVersionRow<Rl>(),
};

using Rc = c_RELEASE_COMPLETE_MO;
constexpr OutField kReleaseComplete[] = {CauseRow<Rc>(), FacilityRow<Rc>(), UserUserRow<Rc>(), SsVersionRow<Rc>()};

// The facility is the whole body here, so it is written without tag or presence test, unlike the
// shared row.
constexpr OutField kFacility[] = {Lv("Facility", With<ENCODE_c_Facility_IE_MO, &c_FACILITY_MO::Facility>)};

// The key is written behind its tag in every message: 0x35 goes out as 0x2C 0x35.
constexpr OutField kStartDtmf[] = {Tv("KeypadFacility", 0x2C, nullptr, Put<8, &c_START_DTMF::KeypadFacility>)};

// Shared by MODIFY and MODIFY COMPLETE, which differ only in struct and message type. The downlink
// decoders use the same two structs.
template <typename M>
constexpr OutField kModify[] = {
    Lv("BearerCap", PutString<&M::BearerCap>),
    Tlv("LLC", 0x7C, Flag<&M::LLC_Present>, PutString<&M::LLC>),
    Tlv("HLC", 0x7D, Flag<&M::HLC_Present>, PutString<&M::HLC>),
    T("RvrsCallSetupDir", 0xA3, Flag<&M::RvrsCallSetupDir_Present>),
};

using Mr = c_MODIFY_REJECT;
// The two untagged fields must keep this order, which is also the order the downlink decoder reads
// them in.
constexpr OutField kModifyReject[] = {
    Lv("BearerCap", PutString<&Mr::BearerCap>),
    Lv("Cause", PutString<&Mr::Cause>),
    Tlv("LLC", 0x7C, Flag<&Mr::LLC_Present>, PutString<&Mr::LLC>),
    Tlv("HLC", 0x7D, Flag<&Mr::HLC_Present>, PutString<&Mr::HLC>),
};

using St = c_STATUS;
// CallState is a bare octet straight after the cause, whose length octet tells the receiver where
// to find it.
constexpr OutField kStatus[] = {
    Lv("Cause", PutString<&St::Cause>),
    V("CallState", Put<8, &St::CallState>),
    Tlv("AuxState", 0x24, Flag<&St::AuxState_Present>, Put<8, &St::AuxState>),
};

using Ui = c_USER_INFO;
// MoreData has no contents; its tag alone, 0xA0, goes out when the flag is set.
constexpr OutField kUserInfo[] = {
    Lv("UserUser", PutString<&Ui::UserUser>),
    T("MoreData", 0xA0, Flag<&Ui::MoreData_Present>),
};

// Joins a number, the header writer and the field rows. The header type is the low octet of the
// key that the downlink dispatcher uses for the same message: 0x05 here, 0x305 there. The numbers
// go up in steps of 100 to 81400.
constexpr MessageOut kSetupMessage{80000, Header<Su, 0x05>, kSetup};
constexpr MessageOut kEmergencySetupMessage{80100, Header<Es, 0x0E>, kEmergencySetup};
constexpr MessageOut kCallConfirmedMessage{80200, Header<Cc, 0x08>, kCallConfirmed};
constexpr MessageOut kAlertingMessage{80300, Header<Al, 0x01>, kAlerting};
constexpr MessageOut kConnectMessage{80400, Header<Cn, 0x07>, kConnect};
constexpr MessageOut kDisconnectMessage{80500, Header<Dc, 0x25>, kDisconnect};
constexpr MessageOut kReleaseMessage{80600, Header<Rl, 0x2D>, kRelease};
constexpr MessageOut kReleaseCompleteMessage{80700, Header<Rc, 0x2A>, kReleaseComplete};
constexpr MessageOut kFacilityMessage{80800, Header<c_FACILITY_MO, 0x3A>, kFacility};
constexpr MessageOut kStartDtmfMessage{80900, Header<c_START_DTMF, 0x35>, kStartDtmf};
// The struct must be the same in the header and in the rows, as both read the one untyped message.
constexpr MessageOut kModifyMessage{81000, Header<c_MODIFY, 0x17>, kModify<c_MODIFY>};
constexpr MessageOut kModifyCompleteMessage{81100, Header<c_MODIFY_COMPLETE, 0x1F>, kModify<c_MODIFY_COMPLETE>};
constexpr MessageOut kModifyRejectMessage{81200, Header<Mr, 0x13>, kModifyReject};
constexpr MessageOut kStatusMessage{81300, Header<St, 0x3D>, kStatus};
constexpr MessageOut kUserInfoMessage{81400, Header<Ui, 0x10>, kUserInfo};

}  // namespace

// Each line ties an encoder name to its message description. MODIFY, MODIFY COMPLETE, MODIFY
// REJECT, STATUS and USER INFORMATION have the same names as in the decoder list, as one struct
// serves both directions.
L3_DEFINE_ENCODERS(SETUP_MO, kSetupMessage)
L3_DEFINE_ENCODERS(EMERGENCY_SETUP, kEmergencySetupMessage)
L3_DEFINE_ENCODERS(CALL_CONFIRMED, kCallConfirmedMessage)
L3_DEFINE_ENCODERS(ALERTING_MO, kAlertingMessage)
L3_DEFINE_ENCODERS(CONNECT_MO, kConnectMessage)
L3_DEFINE_ENCODERS(DISCONNECT_MO, kDisconnectMessage)
L3_DEFINE_ENCODERS(RELEASE_MO, kReleaseMessage)
L3_DEFINE_ENCODERS(RELEASE_COMPLETE_MO, kReleaseCompleteMessage)
L3_DEFINE_ENCODERS(FACILITY_MO, kFacilityMessage)
L3_DEFINE_ENCODERS(START_DTMF, kStartDtmfMessage)
L3_DEFINE_ENCODERS(MODIFY, kModifyMessage)
L3_DEFINE_ENCODERS(MODIFY_COMPLETE, kModifyCompleteMessage)
L3_DEFINE_ENCODERS(MODIFY_REJECT, kModifyRejectMessage)
L3_DEFINE_ENCODERS(STATUS, kStatusMessage)
L3_DEFINE_ENCODERS(USER_INFO, kUserInfoMessage)
