// The Facility IE's components as CSN.1 descriptions of their BER octets (TS 24.080 3.6 and
// the NotifySS-Arg and ForwardChargeAdvice-Arg types of its ASN.1 module).
#include "cod_facility.h"
#include "csn1_dsl.h"
#include "csn1_extract.h"

#include <cstddef>

namespace {

using namespace csn1::dsl;
using csn1::Binding;
using csn1::FieldView;

enum FacilityField : INT32 {
    F_INVOKE = 1, F_INV_COMP_LEN, F_INV_ID, F_LINKED_ID, F_OP_CODE, F_OP_CODE_ERROR, F_INV_MANDA_ERROR,
    F_ARG_LEN, F_SS_CODE, F_SS_STATUS, F_SS_NOTIFICATION, F_CALL_WAITING, F_CALL_ON_HOLD, F_MPTY, F_CLIR_REJECTED,
    F_ECT, F_ECT_LEN, F_ECT_STATE, F_RDN, F_RDN_PRES_REST, F_RDN_NB_UNAV,
    F_ALLOW, F_ALLOW_LEN, F_ALLOW_NB_LEN, F_ALLOW_NB, F_ALLOW_SUB, F_ALLOW_SUB_LEN, F_ALLOW_SUB_VALUE,
    F_REST, F_REST_LEN, F_REST_NB_LEN, F_REST_NB, F_REST_SUB, F_REST_SUB_LEN, F_REST_SUB_VALUE,
    F_NAME, F_NAME_LEN, F_NAME_REST, F_NAME_UNAV,
    F_NAME_PRES, F_NAME_PRES_LEN, F_NAME_PRES_CHARS, F_NAME_PRES_STR_LEN, F_NAME_PRES_STR,
    F_NAME_PRES_REST, F_NAME_PRES_REST_LEN, F_NAME_PRES_REST_CHARS, F_NAME_PRES_REST_STR_LEN, F_NAME_PRES_REST_STR,
    F_CHARGING, F_CHARGING_LEN, F_E1, F_E1_LEN = F_E1 + 7, F_E1_VALUE = F_E1_LEN + 7,
    F_RETURN_ERROR = F_E1_VALUE + 7, F_RE_COMP_LEN, F_RE_INVOKE_ID, F_ERROR_LEN, F_ERROR_CODE, F_END2, F_END3,
    F_RETURN_RESULT, F_RR_COMP_LEN, F_RR_INVOKE_ID, F_SEQ_LEN, F_RR_OP, F_RR_OP_ERROR,
    F_REJECT, F_RJ_COMP_LEN, F_RJ_INVOKE_ID, F_PROBLEM_TAG, F_PROBLEM_CODE,
    F_IE_MANDA_ERROR,
};

// Primitive strings keep their length as a user tag for the counted contents.
constexpr INT32 kTagLength = 2001;

// ---- BER framing ------------------------------------------------------------------------

// < length > ::= 0 < short : bit (7) > | 0x81 < long : bit (8) > | 0x82 < long : bit (16) >
//              | 0x80 -- indefinite: contents end with end-of-contents
constexpr auto& kLen =
    Either<Seq<kBit0, Bits<7>>, Either<Seq<Octet<0x81>, Bits<8>>, Either<Seq<Octet<0x82>, Bits<16>>, Octet<0x80>>>>;
// < end-of-contents > ::= 0x00 0x00, which may follow an element of indefinite length.
constexpr auto& kEoc = Seq<Octet<0x00>, Octet<0x00>>;
// This is not tied to the form of the length before it: two zero octets are taken if they come
// next, otherwise nothing is read. When nested elements of indefinite length end together, each
// takes its own pair, the innermost first.
constexpr auto& kOptEoc = Either<kEoc, kNothing>;

// A primitive element's contents of one-octet definite length: < length > < octet > * length.
template <INT32 LengthId, INT32 ValueId>
constexpr auto& kString = Scoped<Seq<
    Either<CapturedFieldOf<LengthId, 8, kTagLength, Seq<kBit0, Bits<7>>>,
           Seq<Octet<0x81>, CapturedField<LengthId, 8, kTagLength>>>,
    Field<ValueId, CountedTimes<Bits<8>, kTagLength, 0>>>>;

// < Tag > 0x01 < value : octet >
template <UINT8 Tag, INT32 Id>
constexpr auto& kOctetElement = Seq<Octet<Tag>, Octet<0x01>, Field<Id, Bits<8>>>;
// < Tag > 0x00: a NULL element, recorded whole.
template <UINT8 Tag, INT32 Id>
constexpr auto& kNullElement = Field<Id, Seq<Octet<Tag>, Octet<0x00>>>;

// Body is tried first. If it fails part way, backtracking returns to the bit before it and drops
// the field records it opened, so a half-matched element leaves nothing for the setters.
template <const auto& Body>
constexpr auto& Opt = Either<Body, kNothing>;

// ---- Invoke ------------------------------------------------------------------------------

// RemotePartyNumber ::= SEQUENCE { partyNumber [0], partyNumberSubaddress [1] OPTIONAL }
template <UINT8 Tag, INT32 Id, INT32 LenId, INT32 NbLenId, INT32 NbId, INT32 SubId, INT32 SubLenId, INT32 SubValueId>
constexpr auto& kRemoteParty = Field<Id, Seq<
    Octet<Tag>, Field<LenId, kLen>,
    Octet<0x80>, kString<NbLenId, NbId>,
    Opt<Field<SubId, Seq<Octet<0x81>, kString<SubLenId, SubValueId>>>>,
    kOptEoc>>;

// ECT-Indicator ::= [19] SEQUENCE { ect-CallState [0], rdn [1] RDN OPTIONAL }
// RDN ::= CHOICE { presentationAllowedAddress [0] RemotePartyNumber, presentationRestricted
//   [1] NULL, numberNotAvailableDueToInterworking [2] NULL, presentationRestrictedAddress [3]
//   RemotePartyNumber }
constexpr auto& kRdn = Field<F_RDN, Seq<
    Octet<0xA1>, kLen,
    Either<kRemoteParty<0xA0, F_ALLOW, F_ALLOW_LEN, F_ALLOW_NB_LEN, F_ALLOW_NB, F_ALLOW_SUB, F_ALLOW_SUB_LEN,
                        F_ALLOW_SUB_VALUE>,
    Either<kNullElement<0x81, F_RDN_PRES_REST>,
    Either<kNullElement<0x82, F_RDN_NB_UNAV>,
           kRemoteParty<0xA3, F_REST, F_REST_LEN, F_REST_NB_LEN, F_REST_NB, F_REST_SUB, F_REST_SUB_LEN,
                        F_REST_SUB_VALUE>>>>,
    kOptEoc>>;
// The tag is the context-specific constructed form of 19: 0x80 + 0x20 + 19 = 0xB3. Primitive
// elements lack the 0x20, so number 14 is 0x8E. The call state is required here: without it the
// whole indicator counts as absent.
constexpr auto& kEctIndicator =
    Field<F_ECT, Seq<Octet<0xB3>, Field<F_ECT_LEN, kLen>, kOctetElement<0x80, F_ECT_STATE>, Opt<kRdn>, kOptEoc>>;

// NameSet ::= SEQUENCE { dataCodingScheme [0] (0x0F only), lengthInCharacters [1],
//   nameString [2] }
template <UINT8 Tag, INT32 Id, INT32 LenId, INT32 CharsId, INT32 StrLenId, INT32 StrId>
constexpr auto& kNameSet = Field<Id, Seq<
    Octet<Tag>, Field<LenId, kLen>,
    Octet<0x80>, Octet<0x01>, Octet<0x0F>,
    kOctetElement<0x81, CharsId>,
    Octet<0x82>, kString<StrLenId, StrId>,
    kOptEoc>>;
// Name ::= CHOICE { namePresentationAllowed [0] NameSet, presentationRestricted [1] NULL,
//   nameUnavailable [2] NULL, namePresentationRestricted [3] NameSet }
constexpr auto& kName = Either<
    kNameSet<0xA0, F_NAME_PRES, F_NAME_PRES_LEN, F_NAME_PRES_CHARS, F_NAME_PRES_STR_LEN, F_NAME_PRES_STR>,
    Either<kNullElement<0x81, F_NAME_REST>,
    Either<kNullElement<0x82, F_NAME_UNAV>,
           kNameSet<0xA3, F_NAME_PRES_REST, F_NAME_PRES_REST_LEN, F_NAME_PRES_REST_CHARS, F_NAME_PRES_REST_STR_LEN,
                    F_NAME_PRES_REST_STR>>>>;
// NameIndicator ::= [20] SEQUENCE { callingName [0] Name OPTIONAL, ... }. Networks that
// leave out the callingName level and put the Name directly are read too.
constexpr auto& kNameIndicator = Field<F_NAME, Seq<
    Octet<0xB4>, Field<F_NAME_LEN, kLen>,
    Either<Seq<Octet<0xA0>, kLen, kName, kOptEoc>, kName>,
    kOptEoc>>;

// NotifySS-Arg ::= SEQUENCE { ss-Code [1], ss-Status [4], ss-Notification [5],
//   callIsWaiting-Indicator [14], callOnHold-Indicator [15], mpty-Indicator [16],
//   cug-Index [17] (not read), clirSuppressionRejected [18], ect-Indicator [19],
//   nameIndicator [20], ... } -- every element optional, in this order
constexpr auto& kNotifySsArg = Seq<
    Octet<0x30>, Field<F_ARG_LEN, kLen>,
    Opt<kOctetElement<0x81, F_SS_CODE>>, Opt<kOctetElement<0x84, F_SS_STATUS>>,
    Opt<kOctetElement<0x85, F_SS_NOTIFICATION>>, Opt<kNullElement<0x8E, F_CALL_WAITING>>,
    Opt<kOctetElement<0x8F, F_CALL_ON_HOLD>>, Opt<kNullElement<0x90, F_MPTY>>,
    Opt<kNullElement<0x92, F_CLIR_REJECTED>>, Opt<kEctIndicator>, Opt<kNameIndicator>,
    kOptEoc>;

// ChargingInformation ::= SEQUENCE { e1 [1] ... e7 [7] } -- each optional, an INTEGER
template <INT32 N>
constexpr auto& kChargingElement =
    Opt<Field<F_E1 + N - 1, Seq<Octet<0x80 + N>, kString<F_E1_LEN + N - 1, F_E1_VALUE + N - 1>>>>;
// ForwardChargeAdviceArg ::= SEQUENCE { ss-Code [0], chargingInformation [1] }
constexpr auto& kChargeAdviceArg = Seq<
    Octet<0x30>, Field<F_ARG_LEN, kLen>,
    kOctetElement<0x80, F_SS_CODE>,
    Field<F_CHARGING, Seq<Octet<0xA1>, Field<F_CHARGING_LEN, kLen>, kChargingElement<1>, kChargingElement<2>,
                          kChargingElement<3>, kChargingElement<4>, kChargingElement<5>, kChargingElement<6>,
                          kChargingElement<7>, kOptEoc>>,
    kOptEoc>;

// The operation with its argument: notifySS (16) or forwardChargeAdvice (125); any other
// operation is only marked, and what follows is left unread (the IE is then refused).
constexpr auto& kOperation = Either<
    Seq<Octet<0x02>, Octet<0x01>, Field<F_OP_CODE, Octet<16>>, kNotifySsArg>,
    Either<Seq<Octet<0x02>, Octet<0x01>, Field<F_OP_CODE, Octet<125>>, kChargeAdviceArg>,
           Field<F_OP_CODE_ERROR, kNothing>>>;

// An INTEGER of exactly one octet; any other length does not match. In an invoke that leads to
// F_INV_MANDA_ERROR, in the other components to the next alternative of kFacility.
template <INT32 Id>
constexpr auto& kInvokeId = kOctetElement<0x02, Id>;

// Invoke ::= [1] { invokeID, linkedID [0] OPTIONAL, opCode, argument }; contents that do not
// start so are only marked after the tag.
constexpr auto& kInvoke = Seq<
    Octet<0xA1>,
    Either<Seq<Field<F_INV_COMP_LEN, kLen>, kInvokeId<F_INV_ID>, Opt<kOctetElement<0x80, F_LINKED_ID>>, kOperation,
               kOptEoc>,
           Field<F_INV_MANDA_ERROR, kNothing>>>;

// ReturnError ::= [3] { invokeID, errorCode }: the error code may come of indefinite length.
constexpr auto& kReturnError = Seq<
    Octet<0xA3>, Field<F_RE_COMP_LEN, kLen>, kInvokeId<F_RE_INVOKE_ID>,
    Octet<0x02>, Field<F_ERROR_LEN, kLen>, Field<F_ERROR_CODE, Bits<8>>,
    Opt<Field<F_END2, kEoc>>, Opt<Field<F_END3, kEoc>>>;

// ReturnResult ::= [2] { invokeID, SEQUENCE { opCode, ... } OPTIONAL }: the multiparty and
// transfer operations (121 to 124, 126) only.
constexpr auto& kResultOperation =
    Either<Octet<121>, Either<Octet<122>, Either<Octet<123>, Either<Octet<124>, Octet<126>>>>>;
// The octets 30 03 02 01 7C after the invoke ID give F_SEQ_LEN and F_RR_OP with 124. For an
// operation outside kResultOperation the choice goes back to before the 0x02 tag and opens
// F_RR_OP_ERROR there, so the operation's octets stay unread.
constexpr auto& kReturnResult = Seq<
    Octet<0xA2>, Field<F_RR_COMP_LEN, kLen>, kInvokeId<F_RR_INVOKE_ID>,
    Opt<Seq<Octet<0x30>, Field<F_SEQ_LEN, kLen>,
            Either<Seq<Octet<0x02>, Octet<0x01>, Field<F_RR_OP, kResultOperation>>, Field<F_RR_OP_ERROR, kNothing>>,
            kOptEoc>>,
    kOptEoc>;

// Reject ::= [4] { invokeID or NULL, problem [0..3] with a one-octet code }
constexpr auto& kReject = Seq<
    Octet<0xA4>, Field<F_RJ_COMP_LEN, kLen>,
    Either<kInvokeId<F_RJ_INVOKE_ID>, Seq<Octet<0x05>, Octet<0x00>>>,
    Field<F_PROBLEM_TAG, Seq<Match<6, 0x20>, Bits<2>>>, Octet<0x01>, Field<F_PROBLEM_CODE, Bits<8>>,
    kOptEoc>;

// One or two invokes, or one return error, return result or reject, or nothing known.
constexpr auto& kFacility = Either<
    Seq<Field<F_INVOKE, kInvoke>, Opt<Field<F_INVOKE, kInvoke>>>,
    Either<Field<F_RETURN_ERROR, kReturnError>,
    Either<Field<F_RETURN_RESULT, kReturnResult>,
    Either<Field<F_REJECT, kReject>,
           Field<F_IE_MANDA_ERROR, kNothing>>>>>;

// ---- Extraction ----------------------------------------------------------------------------

using Ie = c_Facility_IE;
using Inv = c_Facility_IE_Invoke_data;
using Ect = c_Facility_IE_Invoke_data_ect_Indicator;
using Name = c_Facility_IE_Invoke_data_nameIndicator;
using Charging = c_Facility_IE_Invoke_data_chargingInfo;
// Taken from the record type, so the bounds in InvokeOf and OpenInvoke follow its size. How many
// invokes are read is set separately, by the two F_INVOKE fields in kFacility.
constexpr INT32 kInvokes = cod::CapacityOf<c_Facility_IE_Invoke>();

// The invoke a field belongs to; nullptr beyond the record's two (the description admits no more).
Inv* InvokeOf(void* record, const FieldView& f)
{
    // Occurrences are numbered under their own parent, so a nested field's index does not tell its
    // invoke: F_ECT_STATE has index 0 in the second invoke too. The enclosing F_INVOKE gives the 1
    // that is needed.
    const INT32 index = f.record->fieldId == F_INVOKE ? f.index : csn1::IndexOfEnclosing(f, F_INVOKE);
    return index < kInvokes ? &static_cast<Ie*>(record)->Invoke.data[index] : nullptr;
}

// The element's contents length: definite, or COD_BER_INDEFINITE.
UINT16 BerLength(const FieldView& f)
{
    // A field around kLen includes the octet that tells the form, so that octet is read first and
    // masked off the longer reads: 0x81 0xC8 reads as 0x81C8 and gives 200.
    const UINT32 first = f.Read(8);
    if (first < 0x80) return static_cast<UINT16>(first);
    if (first == 0x80) return COD_BER_INDEFINITE;
    if (first == 0x81) return static_cast<UINT16>(f.Read(16) & 0xFF);
    // Only the 0x82 form of kLen is left here: 0x82 0x01 0x2C gives 0x012C, or 300.
    return static_cast<UINT16>(f.Read(24) & 0xFFFF);
}

// Stores into the invoke of the field, reached from it by the member path.
template <auto... Path>
auto& InInvoke(Inv& invoke)
{
    // Returns a reference, so the setters write into the record itself. The path
    // &Inv::Component_Len, &c_Facility_Len::Nb reaches invoke.Component_Len.Nb.
    return cod::Follow<Path...>(invoke);
}

// Stores the first Width bits of the field, converted to the member's own type. Width has to agree
// with what the description puts inside the field: 8 for a one-octet value, 16 for a NULL element,
// which is recorded with its tag and length, so a waiting call stores 0x8E00.
template <INT32 Width, auto... Path>
bool InvokeValue(void* record, const FieldView& f)
{
    if (Inv* invoke = InvokeOf(record, f)) {
        auto& member = InInvoke<Path...>(*invoke);
        member = static_cast<std::remove_reference_t<decltype(member)>>(f.Read(Width));
    }
    return true;
}

// Reads no bits: that the field was opened is enough, so this serves whole constructed elements as
// well as single values.
template <auto... Path>
bool InvokeFlag(void* record, const FieldView& f)
{
    if (Inv* invoke = InvokeOf(record, f)) {
        InInvoke<Path...>(*invoke) = 1;
    }
    return true;
}

// For fields that wrap kLen. The length fields inside kString leave out the 0x81 octet and go
// through InvokeValue<8> instead; BerLength would take a length of 0x80 or more there for a form
// octet.
template <auto... Path>
bool InvokeLength(void* record, const FieldView& f)
{
    if (Inv* invoke = InvokeOf(record, f)) {
        InInvoke<Path...>(*invoke) = BerLength(f);
    }
    return true;
}

// The bits of a string into {value, usedBits}; Truncate keeps the first octets of a longer one.
template <bool Truncate, auto... Path>
bool InvokeString(void* record, const FieldView& f)
{
    Inv* invoke = InvokeOf(record, f);
    // A field with no invoke in the record counts as handled; otherwise the outcome of the store
    // is passed on.
    return invoke == nullptr || csn1::StoreBitString<Truncate, Path...>(invoke, f);
}

// An INTEGER's octets into {data, items}; more than data holds does not fit.
template <auto... Path>
bool InvokeInteger(void* record, const FieldView& f)
{
    Inv* invoke = InvokeOf(record, f);
    if (invoke == nullptr) return true;
    auto& value = cod::Follow<Path...>(*invoke);
    // Offsets are in bits and the contents are whole octets, so a field from bit 40 to bit 64
    // holds 3.
    const INT32 octets = (f.next - f.pos) / 8;
    // Tested before the item count and the copy, so an INTEGER that is too long leaves the member
    // as it was. It is not cut as a name is, since the first octets alone are another number: 0x01
    // 0x00 is 256, but 0x01 is 1.
    if (octets > cod::CapacityOf<std::remove_reference_t<decltype(value)>>()) return false;
    cod::SetItems(value, octets);
    EDCopyBits(value.data, 0, f.buffer, f.pos, 8 * octets);
    return true;
}

// Counts an invoke as soon as its field is opened, so one whose contents were only marked as wrong
// is counted too.
bool OpenInvoke(void* record, const FieldView& f)
{
    auto& invokes = static_cast<Ie*>(record)->Invoke;
    // The count only grows: the first invoke takes items from 0 to 1, the second to 2. InvokeOf
    // finds an entry by index alone and does not look at items.
    if (f.index < kInvokes && invokes.items < f.index + 1) {
        cod::SetItems(invokes, f.index + 1);
    }
    return true;
}

// The marker field holds no bits to store, so the value and its presence are both set to 1. It is
// opened when the 0xA1 tag is not followed by a length and a one-octet invoke ID.
bool MarkInvokeError(void* record, const FieldView& f)
{
    if (Inv* invoke = InvokeOf(record, f)) {
        invoke->Ie_Manda_Error = invoke->Ie_Manda_Error_Present = 1;
    }
    return true;
}

// An argument that does not match ends here as well as an unknown operation, because each argument
// is part of its operation's alternative. Operation 16 without a 0x30 after it is given up whole:
// the F_OP_CODE record is dropped, and only this marker remains beside the invoke ID.
bool MarkOpCodeError(void* record, const FieldView& f)
{
    if (Inv* invoke = InvokeOf(record, f)) {
        invoke->Op_Code_Error = invoke->Op_Code_Error_Present = 1;
    }
    return true;
}

// Reached when no component matched, which includes a return error, return result or reject with
// the right tag but wrong contents. An IE that starts with 0xA1 does not come here, as kInvoke has
// its own marker. No invoke is involved, so the flags belong to the whole IE.
bool MarkIeError(void* record, const FieldView&)
{
    auto* ie = static_cast<Ie*>(record);
    ie->Ie_Manda_Error = ie->Ie_Manda_Error_Present = 1;
    return true;
}

// InvokeLength's counterpart for the components that occur once: the path starts at the record
// itself, with no invoke to look up.
template <auto... Path>
bool Length(void* record, const FieldView& f)
{
    cod::MemberOf<Path...>(record) = BerLength(f);
    return true;
}

using csn1::StoreFlag;
using csn1::StoreValue;

using Rdn = decltype(Ect::rdn);

// A charging element: presence, length octet and INTEGER octets.
template <c_Facility_ChargingElement Charging::*E, UINT8 Charging::*Present, INT32 N>
constexpr std::array<Binding, 3> ChargingElement()
{
    // F_E1, F_E1_LEN and F_E1_VALUE each start a run of seven numbers, so N - 1 picks the same
    // element in all three: e3 has 54, 61 and 68. N must agree with the members E and Present,
    // since kChargingElement<N> also derives the tag from it, 0x83 for e3.
    return {{{F_E1 + N - 1, InvokeFlag<&Inv::chargingInfo, Present>},
             {F_E1_LEN + N - 1, InvokeValue<8, &Inv::chargingInfo, E, &c_Facility_ChargingElement::Length>},
             {F_E1_VALUE + N - 1, InvokeInteger<&Inv::chargingInfo, E, &c_Facility_ChargingElement::Value>}}};
}

// A remote party number under the ECT indicator's rdn.
template <c_Facility_PartyNumber Rdn::*P>
constexpr std::array<Binding, 6> PartyBindings(INT32 len, INT32 nbLen, INT32 nb, INT32 sub, INT32 subLen,
                                               INT32 subValue)
{
    using Party = c_Facility_PartyNumber;
    using Str = c_Facility_String;
    // The party's own length keeps its form octet and needs InvokeLength. The two string lengths
    // are one octet in either form: for 0x81 0x90 the field holds just 0x90, or 144.
    return {{{len, InvokeLength<&Inv::ect_Indicator, &Ect::rdn, P, &Party::Nb>},
             {nbLen, InvokeValue<8, &Inv::ect_Indicator, &Ect::rdn, P, &Party::PartyNb, &Str::Length>},
             {nb, InvokeString<false, &Inv::ect_Indicator, &Ect::rdn, P, &Party::PartyNb, &Str::Value>},
             {sub, InvokeFlag<&Inv::ect_Indicator, &Ect::rdn, P, &Party::PartyNbSubAdd_Present>},
             {subLen, InvokeValue<8, &Inv::ect_Indicator, &Ect::rdn, P, &Party::PartyNbSubAdd, &Str::Length>},
             {subValue, InvokeString<false, &Inv::ect_Indicator, &Ect::rdn, P, &Party::PartyNbSubAdd, &Str::Value>}}};
}

// A name set under the name indicator; a longer name is cut to the record.
template <c_Facility_NameSet Name::*S>
constexpr std::array<Binding, 4> NameSetBindings(INT32 len, INT32 chars, INT32 strLen, INT32 str)
{
    using Set = c_Facility_NameSet;
    using Str = c_Facility_String;
    // The length stored is the one received, even where the name is cut, so it can be larger than
    // what Value holds; usedBits tells how much was kept.
    return {{{len, InvokeLength<&Inv::nameIndicator, S, &Set::Nb>},
             {chars, InvokeValue<8, &Inv::nameIndicator, S, &Set::LenInChar, &c_Facility_Value::Value>},
             {strLen, InvokeValue<8, &Inv::nameIndicator, S, &Set::NameString, &Str::Length>},
             {str, InvokeString<true, &Inv::nameIndicator, S, &Set::NameString, &Str::Value>}}};
}

// A field may have several rows, one for each member it sets. F_ARG_LEN and F_SS_CODE serve both
// operations, though ss-Code has tag 0x81 in notifySS and 0x80 in forwardChargeAdvice. The array
// size has to be kept equal to the rows: too small does not compile, too large adds empty rows at
// the end.
constexpr std::array<Binding, 36> kInvokeBindings{{
    {F_INVOKE, OpenInvoke},
    {F_INV_COMP_LEN, InvokeLength<&Inv::Component_Len, &c_Facility_Len::Nb>},
    {F_INV_COMP_LEN, InvokeFlag<&Inv::Component_Len_Present>},
    {F_INV_COMP_LEN, InvokeFlag<&Inv::Component_Len, &c_Facility_Len::Nb_Present>},
    {F_INV_ID, InvokeValue<8, &Inv::Invoke_ID>},
    {F_INV_ID, InvokeFlag<&Inv::Invoke_ID_Present>},
    {F_LINKED_ID, InvokeValue<8, &Inv::Linked_ID>},
    {F_LINKED_ID, InvokeFlag<&Inv::Linked_ID_Present>},
    {F_OP_CODE, InvokeValue<8, &Inv::Operation_Code>},
    {F_OP_CODE, InvokeFlag<&Inv::Operation_Code_Present>},
    {F_OP_CODE_ERROR, MarkOpCodeError},
    {F_INV_MANDA_ERROR, MarkInvokeError},
    {F_ARG_LEN, InvokeLength<&Inv::Nb>},
    {F_ARG_LEN, InvokeFlag<&Inv::Nb_Present>},
    {F_SS_CODE, InvokeValue<8, &Inv::ss_Code, &c_Facility_Value::Value>},
    {F_SS_CODE, InvokeFlag<&Inv::ss_Code_Present>},
    {F_SS_STATUS, InvokeValue<8, &Inv::ss_Status, &c_Facility_Value::Value>},
    {F_SS_STATUS, InvokeFlag<&Inv::ss_Status_Present>},
    {F_SS_NOTIFICATION, InvokeValue<8, &Inv::ss_Notification, &c_Facility_Value::Value>},
    {F_SS_NOTIFICATION, InvokeFlag<&Inv::ss_Notification_Present>},
    {F_CALL_WAITING, InvokeValue<16, &Inv::callIsWaiting_Ind>},
    {F_CALL_WAITING, InvokeFlag<&Inv::callIsWaiting_Ind_Present>},
    {F_CALL_ON_HOLD, InvokeValue<8, &Inv::callOnHold_Ind, &c_Facility_Value::Value>},
    {F_CALL_ON_HOLD, InvokeFlag<&Inv::callOnHold_Ind_Present>},
    {F_MPTY, InvokeValue<16, &Inv::mpty_Ind>},
    {F_MPTY, InvokeFlag<&Inv::mpty_Ind_Present>},
    {F_CLIR_REJECTED, InvokeValue<16, &Inv::clirSuppRejected>},
    {F_CLIR_REJECTED, InvokeFlag<&Inv::clirSuppRejected_Present>},
    {F_ECT, InvokeFlag<&Inv::ect_Indicator_Present>},
    {F_ECT_LEN, InvokeLength<&Inv::ect_Indicator, &Ect::Nb>},
    {F_ECT_LEN, InvokeFlag<&Inv::ect_Indicator, &Ect::Nb_Present>},
    {F_ECT_STATE, InvokeValue<8, &Inv::ect_Indicator, &Ect::ECT_CallState, &c_Facility_Value::Value>},
    {F_RDN, InvokeFlag<&Inv::ect_Indicator, &Ect::rdn_Present>},
    {F_NAME, InvokeFlag<&Inv::nameIndicator_Present>},
    {F_NAME_LEN, InvokeLength<&Inv::nameIndicator, &Name::Nb>},
    {F_NAME_LEN, InvokeFlag<&Inv::nameIndicator, &Name::Nb_Present>},
}};

// The alternatives of the rdn and the name. A number or name set also gets its Nb_Present from the
// row of the whole element, because its length is a required part of the description and so is
// there whenever the element is.
constexpr std::array<Binding, 16> kNullAndChoiceBindings{{
    {F_RDN_PRES_REST, InvokeValue<16, &Inv::ect_Indicator, &Ect::rdn, &Rdn::PresRest>},
    {F_RDN_PRES_REST, InvokeFlag<&Inv::ect_Indicator, &Ect::rdn, &Rdn::PresRest_Present>},
    {F_RDN_NB_UNAV, InvokeValue<16, &Inv::ect_Indicator, &Ect::rdn, &Rdn::NbUnav>},
    {F_RDN_NB_UNAV, InvokeFlag<&Inv::ect_Indicator, &Ect::rdn, &Rdn::NbUnav_Present>},
    {F_ALLOW, InvokeFlag<&Inv::ect_Indicator, &Ect::rdn, &Rdn::PresAllowAdd_Present>},
    {F_ALLOW, InvokeFlag<&Inv::ect_Indicator, &Ect::rdn, &Rdn::PresAllowAdd, &c_Facility_PartyNumber::Nb_Present>},
    {F_REST, InvokeFlag<&Inv::ect_Indicator, &Ect::rdn, &Rdn::PresRestAdd_Present>},
    {F_REST, InvokeFlag<&Inv::ect_Indicator, &Ect::rdn, &Rdn::PresRestAdd, &c_Facility_PartyNumber::Nb_Present>},
    {F_NAME_REST, InvokeValue<16, &Inv::nameIndicator, &Name::PresRest>},
    {F_NAME_REST, InvokeFlag<&Inv::nameIndicator, &Name::PresRest_Present>},
    {F_NAME_UNAV, InvokeValue<16, &Inv::nameIndicator, &Name::NameUnav>},
    {F_NAME_UNAV, InvokeFlag<&Inv::nameIndicator, &Name::NameUnav_Present>},
    {F_NAME_PRES, InvokeFlag<&Inv::nameIndicator, &Name::NamePres_Present>},
    {F_NAME_PRES, InvokeFlag<&Inv::nameIndicator, &Name::NamePres, &c_Facility_NameSet::Nb_Present>},
    {F_NAME_PRES_REST, InvokeFlag<&Inv::nameIndicator, &Name::NamePresRest_Present>},
    {F_NAME_PRES_REST, InvokeFlag<&Inv::nameIndicator, &Name::NamePresRest, &c_Facility_NameSet::Nb_Present>},
}};

// The group's own presence and length; the rows for e1 to e7 come from ChargingElement.
constexpr std::array<Binding, 3> kChargingBindings{{
    {F_CHARGING, InvokeFlag<&Inv::chargingInfo_Present>},
    {F_CHARGING_LEN, InvokeLength<&Inv::chargingInfo, &Charging::Nb>},
    {F_CHARGING_LEN, InvokeFlag<&Inv::chargingInfo, &Charging::Nb_Present>},
}};

using Re = c_Facility_IE_ReturnErr;
using Rr = c_Facility_IE_ReturnRes;
using Rj = c_Facility_IE_Reject;
// These components occur at most once, so the paths start at the record. F_PROBLEM_TAG stores the
// full tag octet, 0x80 to 0x83, and not just its low two bits. The end-of-contents values are zero
// whenever they are matched, so only their presence flags tell anything.
constexpr std::array<Binding, 34> kOtherComponentBindings{{
    {F_RETURN_ERROR, StoreFlag<&Ie::ReturnErr_Present>},
    {F_RE_COMP_LEN, Length<&Ie::ReturnErr, &Re::Component_Len, &c_Facility_Len::Nb>},
    {F_RE_COMP_LEN, StoreFlag<&Ie::ReturnErr, &Re::Component_Len, &c_Facility_Len::Nb_Present>},
    {F_RE_COMP_LEN, StoreFlag<&Ie::ReturnErr, &Re::Component_Len_Present>},
    {F_RE_INVOKE_ID, StoreValue<8, &Ie::ReturnErr, &Re::Invoke_ID>},
    {F_RE_INVOKE_ID, StoreFlag<&Ie::ReturnErr, &Re::Invoke_ID_Present>},
    {F_ERROR_LEN, Length<&Ie::ReturnErr, &Re::Error_Len, &c_Facility_Len::Nb>},
    {F_ERROR_LEN, StoreFlag<&Ie::ReturnErr, &Re::Error_Len, &c_Facility_Len::Nb_Present>},
    {F_ERROR_LEN, StoreFlag<&Ie::ReturnErr, &Re::Error_Len_Present>},
    {F_ERROR_CODE, StoreValue<8, &Ie::ReturnErr, &Re::Error_Code>},
    {F_ERROR_CODE, StoreFlag<&Ie::ReturnErr, &Re::Error_Code_Present>},
    {F_END2, StoreValue<16, &Ie::ReturnErr, &Re::end2>},
    {F_END2, StoreFlag<&Ie::ReturnErr, &Re::end2_Present>},
    {F_END3, StoreValue<16, &Ie::ReturnErr, &Re::end3>},
    {F_END3, StoreFlag<&Ie::ReturnErr, &Re::end3_Present>},
    {F_RETURN_RESULT, StoreFlag<&Ie::ReturnRes_Present>},
    {F_RR_COMP_LEN, Length<&Ie::ReturnRes, &Rr::Component_Len, &c_Facility_Len::Nb>},
    {F_RR_COMP_LEN, StoreFlag<&Ie::ReturnRes, &Rr::Component_Len, &c_Facility_Len::Nb_Present>},
    {F_RR_COMP_LEN, StoreFlag<&Ie::ReturnRes, &Rr::Component_Len_Present>},
    {F_RR_INVOKE_ID, StoreValue<8, &Ie::ReturnRes, &Rr::Invoke_ID>},
    {F_RR_INVOKE_ID, StoreFlag<&Ie::ReturnRes, &Rr::Invoke_ID_Present>},
    {F_SEQ_LEN, Length<&Ie::ReturnRes, &Rr::Sequence_Len, &c_Facility_Len::Nb>},
    {F_SEQ_LEN, StoreFlag<&Ie::ReturnRes, &Rr::Sequence_Len_Present>},
    {F_RR_OP, StoreValue<8, &Ie::ReturnRes, &Rr::Operation_Code>},
    {F_RR_OP, StoreFlag<&Ie::ReturnRes, &Rr::Operation_Code_Present>},
    {F_RR_OP_ERROR, StoreFlag<&Ie::ReturnRes, &Rr::Op_Code_Error_Present>},
    {F_REJECT, StoreFlag<&Ie::Reject_Present>},
    {F_RJ_COMP_LEN, Length<&Ie::Reject, &Rj::Component_Len, &c_Facility_Len::Nb>},
    {F_RJ_COMP_LEN, StoreFlag<&Ie::Reject, &Rj::Component_Len_Present>},
    {F_RJ_INVOKE_ID, StoreValue<8, &Ie::Reject, &Rj::Invoke_ID>},
    {F_RJ_INVOKE_ID, StoreFlag<&Ie::Reject, &Rj::Invoke_ID_Present>},
    {F_PROBLEM_TAG, StoreValue<8, &Ie::Reject, &Rj::Problem_Code_Tag>},
    {F_PROBLEM_TAG, StoreFlag<&Ie::Reject, &Rj::Problem_Code_Tag_Present>},
    {F_PROBLEM_CODE, StoreValue<8, &Ie::Reject, &Rj::Problem_Code>},
}};

// The first row continues F_PROBLEM_CODE, whose value row ends the table before; kBindings joins
// the two tables back to back.
constexpr std::array<Binding, 2> kLastBindings{{
    {F_PROBLEM_CODE, StoreFlag<&Ie::Reject, &Rj::Problem_Code_Present>},
    {F_IE_MANDA_ERROR, MarkIeError},
}};

using Chg = Charging;
// Joined at compile time into 132 rows. The rows of one field stand together, but the numbers do
// not ascend: the e1 rows are 52, 59 and 66, and e2 follows with 53. A new table has to be added
// here to take effect.
constexpr auto kBindings = cod::Join(
    kInvokeBindings, kNullAndChoiceBindings, kChargingBindings,
    ChargingElement<&Chg::e1, &Chg::e1_Present, 1>(), ChargingElement<&Chg::e2, &Chg::e2_Present, 2>(),
    ChargingElement<&Chg::e3, &Chg::e3_Present, 3>(), ChargingElement<&Chg::e4, &Chg::e4_Present, 4>(),
    ChargingElement<&Chg::e5, &Chg::e5_Present, 5>(), ChargingElement<&Chg::e6, &Chg::e6_Present, 6>(),
    ChargingElement<&Chg::e7, &Chg::e7_Present, 7>(),
    PartyBindings<&Rdn::PresAllowAdd>(F_ALLOW_LEN, F_ALLOW_NB_LEN, F_ALLOW_NB, F_ALLOW_SUB, F_ALLOW_SUB_LEN,
                                      F_ALLOW_SUB_VALUE),
    PartyBindings<&Rdn::PresRestAdd>(F_REST_LEN, F_REST_NB_LEN, F_REST_NB, F_REST_SUB, F_REST_SUB_LEN,
                                     F_REST_SUB_VALUE),
    NameSetBindings<&Name::NamePres>(F_NAME_PRES_LEN, F_NAME_PRES_CHARS, F_NAME_PRES_STR_LEN, F_NAME_PRES_STR),
    NameSetBindings<&Name::NamePresRest>(F_NAME_PRES_REST_LEN, F_NAME_PRES_REST_CHARS, F_NAME_PRES_REST_STR_LEN,
                                         F_NAME_PRES_REST_STR),
    kOtherComponentBindings, kLastBindings);

// Joins the description to start from with the bindings for its fields. All of it is constant, so
// decoding keeps no state of its own in these tables.
constexpr csn1::Structure kStructure{&kFacility, kBindings, "Facility_IE"};

}  // namespace

// Has C linkage, as does the setter below, so C code can call it. The outcome is whatever
// DecodeStructure returns, passed on unchanged.
extern "C" long DECODE_c_Facility_IE(const UINT8* Buffer, long BitOffset, c_Facility_IE* Destin, long Length)
{
    return csn1::DecodeStructure(kStructure, Buffer, BitOffset, Destin, Length);
}

// Sets the number of invokes through the same cod::SetItems call that OpenInvoke makes while
// decoding.
extern "C" void SETITEMS_c_Facility_IE_Invoke(c_Facility_IE_Invoke* sp, INT32 n)
{
    cod::SetItems(*sp, n);
}
