// Result parameters of TS 24.080 (the MAP-derived types of its ASN.1 module): forwarding,
// call barring and SS data of registration, erasure, activation and deactivation, the
// interrogation results, the new password, and USSD data.
#include "ss_rx_results.h"

#include <cstring>

namespace ss {
namespace {

// Turns the parameters of an SS component into the fields of api_SsReturnResultComponent_t.
// DecodeResult picks a decoder by operation code; for invokes the message decoder calls
// DecodeUssdV1 or DecodeUssdV2 directly. The decoders walk nested BerReaders: Open yields a tag
// and a reader over the contents, and Close hands back to the enclosing reader before its next
// element is opened. Nothing returns an error: the outcome shows in ss_RetRsltInfoPresence and the
// presence flags. The caller has to set ss_RetRsltInfoPresence to ss_NoRetRsltInfoPresent before
// DecodeResult, because several paths return without writing it.
constexpr UINT8 kConstructed = 0x20;
// Lets one case label match both forms of a tag: 0xA3 and 0x83 both give 0x83, while the universal
// tag 0x0A passes unchanged.
constexpr UINT8 kContextMask = 0x9F;  // a context tag with its constructed bit cleared

// The value of a primitive element into out (capacity octets); the octets stored.
UINT8 TakeString(BerReader& value, UINT8* out, size_t capacity)
{
    UINT8 stored = 0;
    UINT8 octet;
    while (stored < capacity && value.Octet(octet)) {
        out[stored++] = octet;
    }
    return stored;
}

// Takes two single codes and the whole numeric range from ss_CFC to ss_CFNRC, so a constant added
// inside that range counts as forwarding too.
bool IsForwardingCode(UINT32 code)
{
    return code == ss_CFA || code == ss_CFU || (code >= ss_CFC && code <= ss_CFNRC);
}

// Two separate ranges, outgoing and incoming barring; a code lying between them is not a barring
// code.
bool IsBarringCode(UINT32 code)
{
    return (code >= ss_AllBarringSS && code <= ss_BOIC_ExHC) ||
           (code >= ss_BarringOfIncomingCalls && code <= ss_BIC_ROAM);
}

// A basic service code: bearerService [2] or teleservice [3], one octet.
bool BasicService(UINT8 tag, BerReader& value, api_SsBasicServiceGroupListElement_t& out)
{
    if (tag != 0x82 && tag != 0x83) return false;
    out.category = tag;
    return value.Octet(out.code);
}

// BasicServiceGroupList ::= SEQUENCE OF BasicServiceCode: the first 13 kept.
void BasicServiceList(BerReader& list, api_SsBasicServiceGroupList_t& out)
{
    out.count = 0;
    UINT8 tag;
    BerReader value;
    while (list.More() && list.Open(tag, value)) {
        // The slot is counted once it has decoded fully; an element that fails leaves count alone
        // and the next one overwrites the slot. With the list full the bound is tested first, so
        // nothing is written past the array, yet the remaining elements are still walked.
        if (out.count < API_SS_LIST_SIZE && BasicService(tag, value, out.elements[out.count])) {
            ++out.count;
        }
        list.Close(value);
    }
}

// ForwardingFeature ::= SEQUENCE { basicService, ss-Status [4], forwardedToNumber [5],
//   forwardedToSubaddress [8], forwardingOptions [6], noReplyConditionTime [7] } -- optional
void ForwardingFeature(BerReader& feature, api_SsForwardingFeatureListElement_t& out)
{
    // The slot is cleared first so that an optional field missing from the input reads as not
    // present.
    std::memset(&out, 0, sizeof out);
    UINT8 tag;
    BerReader value;
    // Fields are matched by tag, in whatever order they come; unknown ones are skipped, and a
    // repeated one replaces the earlier. An element that cannot be opened ends the loop and keeps
    // what was read so far.
    while (feature.More() && feature.Open(tag, value)) {
        switch (tag) {
        case 0x82:
        case 0x83: out.bBasicServicePresent = BasicService(tag, value, out.basicService); break;
        case 0x84: out.bStatusPresent = value.Octet(out.status); break;
        case 0x85:
            // The flag records that the element was there, even with no content: an empty number
            // gives present with length 0. The one-octet fields differ, since their flag is the
            // result of reading the octet.
            out.bForwardedToNumberPresent = 1;
            out.forwardedToNumberLength = TakeString(value, out.forwardedToNumber, API_SS_NUMBER_SIZE);
            break;
        case 0x88:
            out.bForwardedToSubaddressPresent = 1;
            out.forwardedToSubaddressLength = TakeString(value, out.forwardedToSubaddress, API_SS_SUBADDRESS_SIZE);
            break;
        case 0x86: out.bForwardingOptionsPresent = value.Octet(out.forwardingOptions); break;
        case 0x87: out.bNoReplyConditionTimePresent = value.Octet(out.noReplyConditionTime); break;
        default: break;
        }
        feature.Close(value);
    }
}

// A SEQUENCE OF ForwardingFeature: the first 13 kept; an element that is no SEQUENCE ends it.
void ForwardingFeatureList(BerReader& list, api_SsForwardingFeatureList_t& out)
{
    out.count = 0;
    UINT8 tag;
    BerReader feature;
    // The size test comes first, so a full list stops without opening another element. The tag
    // test comes last because Open is what fills tag.
    while (out.count < API_SS_LIST_SIZE && list.More() && list.Open(tag, feature) && tag == 0x30) {
        ForwardingFeature(feature, out.elements[out.count++]);
        list.Close(feature);
    }
}

// ForwardingInfo ::= [0] SEQUENCE { ss-Code OPTIONAL, forwardingFeatureList }
void ForwardingInfo(BerReader& info, api_SsReturnResultComponent_t& out)
{
    // Set before anything is parsed, so an empty ForwardingInfo is still reported as present, with
    // both of its inner flags 0.
    out.ss_RetRsltInfoPresence = ss_ForwardingInfoPresent;
    api_SsForwardingInfo_t& fi = out.ss_RetRslt.ss_FI;
    std::memset(&fi, 0, sizeof fi);
    UINT8 tag;
    BerReader value;
    while (info.More() && info.Open(tag, value)) {
        if (tag == 0x04) {
            fi.ss_bSSCodePresent = value.Octet(fi.ss_code);
        } else if (tag == 0x30) {
            fi.ss_bForwardingFeatureListPresent = 1;
            ForwardingFeatureList(value, fi.ss_ForwardingFeatureList);
        }
        info.Close(value);
    }
}

// CallBarringInfo ::= [1] SEQUENCE { ss-Code OPTIONAL, callBarringFeatureList }
void CallBarringInfo(BerReader& info, api_SsReturnResultComponent_t& out)
{
    out.ss_RetRsltInfoPresence = ss_CallBarringInfoPresent;
    api_SsCallBarringInfo_t& cb = out.ss_RetRslt.ss_CB;
    // Also zeroes the feature count and the elements, which the loop below relies on: it appends
    // at the count and does not clear a slot before filling it.
    std::memset(&cb, 0, sizeof cb);
    UINT8 tag;
    BerReader value;
    while (info.More() && info.Open(tag, value)) {
        if (tag == 0x04) {
            cb.ss_bSSCodePresent = value.Octet(cb.ss_code);
        } else if (tag == 0x30) {
            cb.ss_bCallBarringFeatureListPresent = 1;
            BerReader feature;
            // Reuses tag, which is harmless: the outer value has already been tested and the next
            // info.Open writes it anew. The tag of a feature is not checked here, unlike in
            // ForwardingFeatureList, so an element of another type also takes a slot.
            while (cb.ss_CallBarringFeatureListCount < API_SS_LIST_SIZE && value.More() && value.Open(tag, feature)) {
                auto& element = cb.ss_CallBarringFeatureList[cb.ss_CallBarringFeatureListCount++];
                BerReader field;
                while (feature.More() && feature.Open(tag, field)) {
                    if (tag == 0x84) {
                        element.bStatusPresent = field.Octet(element.status);
                    } else if (tag == 0x82 || tag == 0x83) {
                        element.bBasicServicePresent = BasicService(tag, field, element.basicService);
                    }
                    feature.Close(field);
                }
                value.Close(feature);
            }
        }
        info.Close(value);
    }
}

// SS-Data ::= [3] SEQUENCE { ss-Code, ss-Status [4], ss-SubscriptionOption (overrideCategory
//   [1] or cliRestrictionOption [2]), basicServiceGroupList, defaultPriority, nbrUser [5] }
void SsData(BerReader& data, api_SsReturnResultComponent_t& out)
{
    out.ss_RetRsltInfoPresence = ss_SSDataPresent;
    api_SsData_t& d = out.ss_RetRslt.ss_D;
    std::memset(&d, 0, sizeof d);
    UINT8 tag;
    BerReader value;
    // The tag alone identifies a field here, which works because the two choices of the
    // subscription option carry different tags, 0x81 and 0x82.
    while (data.More() && data.Open(tag, value)) {
        switch (tag) {
        case 0x04: d.ss_bSSCodePresent = value.Octet(d.ss_code); break;
        case 0x84: d.ss_bSSStatusPresent = value.Octet(d.ss_Status); break;
        case 0x81: d.ss_OverrideCategoryPresentPresent = value.Octet(d.ss_OverrideCategory); break;
        case 0x82: d.ss_bCliRestrictionOptionPresent = value.Octet(d.ss_cliRestrictionOption); break;
        case 0x30:
            // Marks the list as received; its count can still be 0 if no element was a usable
            // basic service code.
            d.ss_bBasicServiceListPresent = 1;
            BasicServiceList(value, d.ss_BasicServiceList);
            break;
        case 0x02: d.ss_bDefaultPriorityPresent = value.Octet(d.ss_defaultPriority); break;
        case 0x85: d.ss_bNbrUserPresent = value.Octet(d.ss_nbrUser); break;
        default: break;
        }
        data.Close(value);
    }
}

// CCBS-Feature ::= SEQUENCE { ccbs-Index [0], b-subscriberNumber [1], b-subscriberSubaddress
//   [2], basicServiceGroup [3] BasicServiceCode } -- optional
void CcbsFeature(BerReader& feature, api_SsCCBSFeatureListElement_t& out)
{
    std::memset(&out, 0, sizeof out);
    UINT8 tag;
    BerReader value;
    while (feature.More() && feature.Open(tag, value)) {
        // The mask makes the explicit [3], sent constructed as 0xA3, reach the 0x83 case, and
        // primitive [0] to [2] pass unchanged.
        switch (tag & kContextMask) {
        case 0x80: out.ccbsIndexPresent = value.Octet(out.ccbsIndex); break;
        case 0x81:
            out.bSubcriberNumberPresent = 1;
            out.numberofSubscriberNumbers = TakeString(value, out.subscriberNumber, API_SS_NUMBER_SIZE);
            break;
        case 0x82:
            out.bSubscriberSubaddressPresent = 1;
            out.numberofSubscriberSubaddresses = TakeString(value, out.subscriberSubaddress, API_SS_SUBADDRESS_SIZE);
            break;
        case 0x83: {  // the CHOICE inside its explicit tag
            // For A3 03 83 01 11 the outer tag masks to 0x83, the inner Open gives choice 0x83,
            // and BasicService stores category 0x83 with code 0x11. The inner reader needs no
            // Close, as nothing more is read from value.
            UINT8 choice;
            BerReader code;
            if (value.Open(choice, code)) {
                out.bBasicServiceGroupListElementPresent = BasicService(choice, code, out.ss_BSGLE);
            }
            break;
        }
        default: break;
        }
        feature.Close(value);
    }
}

// GenericServiceInfo ::= SEQUENCE { ss-Status, cliRestrictionOption, maximumEntitledPriority
//   [0], defaultPriority [1], ccbs-FeatureList [2], nbrSB [3], nbrUser [4], nbrSN [5] }: the
// status must come first, the rest is optional and in this order.
void GenericServiceInfo(BerReader& info, api_SsReturnResultComponent_t& out)
{
    api_SsGenericServiceInfo_t& gsi = out.ss_RetRslt.ss_INT.ss_IntRsltChoice.ss_GSI;
    std::memset(&gsi, 0, sizeof gsi);
    // Without the status the function leaves before touching the presence fields, so the "nothing
    // present" values set by Interrogation stand.
    if (!info.OctetElement(0x04, gsi.Status)) {
        return;
    }
    out.ss_RetRsltInfoPresence = ss_InterrogateResultsPresent;
    out.ss_RetRslt.ss_INT.ss_IntRsltInfoPresent = ss_GenericServiceInfoPresent;
    UINT8 tag;
    BerReader value;
    while (info.More() && info.Open(tag, value)) {
        // The switch value is computed before the body runs, so the CCBS case may reuse tag for
        // its own elements.
        switch (tag & kContextMask) {
        case 0x0A: gsi.bCliRestrictionOptionPresent = value.Octet(gsi.cliRestrictionOption); break;
        case 0x80: gsi.bMaximumEntitledPriorityPresent = value.Octet(gsi.maximumEntitledPriority); break;
        case 0x81: gsi.bDefaultPriorityPresent = value.Octet(gsi.defaultPriority); break;
        case 0x82: {
            gsi.bCCBSFeatureListPresent = 1;
            BerReader feature;
            // The count starts at 0 from the memset above. A full list or an element that is no
            // SEQUENCE ends the loop, and the features already stored are kept.
            while (gsi.numberOfCCBSFeatureListElements < API_SS_CCBS_LIST_SIZE && value.More() &&
                   value.Open(tag, feature) && tag == 0x30) {
                CcbsFeature(feature, gsi.CCBSFeatureListElement[gsi.numberOfCCBSFeatureListElements++]);
                value.Close(feature);
            }
            break;
        }
        case 0x83: gsi.nbrSBPresent = value.Octet(gsi.nbrSB); break;
        case 0x84: gsi.nbrUserPresent = value.Octet(gsi.nbrUser); break;
        case 0x85: gsi.nbrSNPresent = value.Octet(gsi.nbrSN); break;
        default: break;
        }
        info.Close(value);
    }
}

// InterrogateSS-Res ::= CHOICE { ss-Status [0], basicServiceGroupList [2],
//   forwardingFeatureList [3], genericServiceInfo [4] }
void Interrogation(BerReader& result, api_SsReturnResultComponent_t& out)
{
    // Both presence fields start as "none" and are raised once a known choice is found, so an
    // unknown tag, an unreadable element or an empty status reports no result.
    out.ss_RetRsltInfoPresence = ss_NoRetRsltInfoPresent;
    api_SsIntRslt_t& interrogation = out.ss_RetRslt.ss_INT;
    interrogation.ss_IntRsltInfoPresent = ss_NoIntRsltChoicesPresent;
    UINT8 tag;
    BerReader value;
    if (!result.Open(tag, value)) {
        return;
    }
    switch (tag & kContextMask) {
    case 0x80:
        if (value.Octet(interrogation.ss_IntRsltChoice.ss_Status)) {
            out.ss_RetRsltInfoPresence = ss_InterrogateResultsPresent;
            interrogation.ss_IntRsltInfoPresent = ss_StatusInfoPresent;
        }
        break;
    case 0x82:
        out.ss_RetRsltInfoPresence = ss_InterrogateResultsPresent;
        interrogation.ss_IntRsltInfoPresent = ss_BasicServiceGroupListPresent;
        BasicServiceList(value, interrogation.ss_IntRsltChoice.ss_BSL);
        break;
    case 0x83:
        out.ss_RetRsltInfoPresence = ss_InterrogateResultsPresent;
        interrogation.ss_IntRsltInfoPresent = ss_ForwardingFeatureListPresent;
        ForwardingFeatureList(value, interrogation.ss_IntRsltChoice.ss_FFL);
        break;
    // Sets the presence fields itself, because they depend on whether the mandatory status could
    // be read.
    case 0x84: GenericServiceInfo(value, out); break;
    default: break;
    }
    result.Close(value);
}

// SS-Info of registration, erasure, activation and deactivation: its explicit tag ([0]
// forwarding, [1] call barring, [3] SS data) says which.
void SsInfo(BerReader& result, UINT32 operation, UINT32 code, api_SsReturnResultComponent_t& out)
{
    UINT8 tag;
    BerReader info;
    if (!result.Open(tag, info)) {
        return;
    }
    // Restricts call waiting and barring to activation and deactivation; forwarding info is
    // accepted for registration and erasure as well.
    const bool changesState = operation == ss_Activate || operation == ss_Deactivate;
    // For example, code ss_CFU with tag 0xA0 masks to 0x80 and goes to ForwardingInfo; the same
    // tag with a barring code matches no branch and is skipped.
    if (IsForwardingCode(code) && (tag & kContextMask) == 0x80) {
        ForwardingInfo(info, out);
    } else if (changesState && code == ss_CW && ((tag & kContextMask) == 0x82 || (tag & kContextMask) == 0x83)) {
        SsData(info, out);
    } else if (changesState && IsBarringCode(code) && (tag & kContextMask) == 0x81) {
        CallBarringInfo(info, out);
    }
    result.Close(info);
}

// RegisterPassword-Res ::= Password (NumericString of four digits)
void NewPassword(BerReader& result, api_SsReturnResultComponent_t& out)
{
    UINT8 tag;
    BerReader digits;
    if (!result.Open(tag, digits) || tag != 0x12) {
        return;
    }
    api_SsCallBarringInfo_t& cb = out.ss_RetRslt.ss_CB;
    std::memset(&cb, 0, sizeof cb);
    // The password counts as present when the array is filled completely. A shorter value leaves
    // both presence fields alone; a longer one is accepted with its surplus octets dropped. The
    // octets are not checked to be digits.
    if (TakeString(digits, cb.ss_NewPassword, sizeof cb.ss_NewPassword) == sizeof cb.ss_NewPassword) {
        cb.ss_bNewPasswordPresent = 1;
        out.ss_RetRsltInfoPresence = ss_CallBarringInfoPresent;
    }
    result.Close(digits);
}

}  // namespace

// Serves both invokes and return results; componentType is stored so that the reader of the
// structure can tell them apart. ss_RetRsltInfoPresence is set even if parsing then fails, so
// bUSSDResultsPresent must be checked before the string is used.
void DecodeUssdV2(BerReader& args, UINT32 componentType, api_SsReturnResultComponent_t& out)
{
    out.ss_RetRsltInfoPresence = ss_USSDV2ResultsPresent;
    api_SsUSSDInfo_t& ussd = out.ss_RetRslt.ss_USSD;
    ussd.ss_USSDNetworkComponentType = componentType;
    ussd.bUSSDResultsPresent = 0;
    UINT8 tag;
    BerReader sequence;
    if (!args.Open(tag, sequence) || tag != 0x30) {
        return;
    }
    auto& res = ussd.ss_USSDNetworkResult.ss_USSDRes;
    BerReader string;
    // The order is fixed: the data coding scheme comes first, then the string, both as OCTET
    // STRING (0x04). If either is missing, bUSSDResultsPresent stays 0, although the coding scheme
    // may already be stored.
    if (sequence.OctetElement(0x04, res.ss_USSDDataCodingScheme) && sequence.Open(tag, string) && tag == 0x04) {
        res.ss_USSDStringLength = TakeString(string, res.ss_USSDString, API_SS_USSD_STRING_SIZE);
        ussd.bUSSDResultsPresent = 1;
        sequence.Close(string);
    }
    args.Close(sequence);
}

// Works like DecodeUssdV2, but the argument is a bare IA5String (tag 0x16) with no SEQUENCE and no
// coding scheme. Its octets are copied unconverted, and an empty string still counts as a result,
// with length 0.
void DecodeUssdV1(BerReader& args, UINT32 componentType, api_SsReturnResultComponent_t& out)
{
    out.ss_RetRsltInfoPresence = ss_USSDV1ResultsPresent;
    api_SsUSSDInfo_t& ussd = out.ss_RetRslt.ss_USSD;
    ussd.ss_USSDNetworkComponentType = componentType;
    ussd.bUSSDResultsPresent = 0;
    UINT8 tag;
    BerReader string;
    if (!args.Open(tag, string) || tag != 0x16) {
        return;
    }
    auto& data = ussd.ss_USSDNetworkResult.ss_USSDUserData;
    data.ss_IA5StringLength = TakeString(string, data.ss_IA5String, API_SS_IA5_STRING_SIZE);
    ussd.bUSSDResultsPresent = 1;
    args.Close(string);
}

// Expects result to stand just after the operation code. code is the transaction's service code
// and matters to the four operations handled by SsInfo; the other decoders go by the tags alone.
// An operation not listed leaves out as the caller prepared it.
void DecodeResult(BerReader& result, UINT32 operation, UINT32 code, api_SsReturnResultComponent_t& out)
{
    switch (operation) {
    case ss_Register:
    case ss_Erasure:
    case ss_Activate:
    case ss_Deactivate: SsInfo(result, operation, code, out); break;
    case ss_Interrogate: Interrogation(result, out); break;
    case ss_RegisterPassword: NewPassword(result, out); break;
    case ss_ProcessUnstructuredSSData: DecodeUssdV1(result, ss_USSDReturnResult, out); break;
    case ss_ProcessUnstructuredSSRequest:
    case ss_UnstructuredSSRequest:
    case ss_UnstructuredSSNotify: DecodeUssdV2(result, ss_USSDReturnResult, out); break;
    default: break;
    }
}

}  // namespace ss
