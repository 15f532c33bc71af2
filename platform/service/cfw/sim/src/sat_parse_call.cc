// Parsers of the toolkit commands that reach the network: SET UP CALL, SEND SS, SEND USSD,
// SEND SHORT MESSAGE and SEND DTMF (TS 102 223 6.6.12-6.6.15, 6.6.24).
#include "sat_records.h"
#include "sat_walk.h"

using namespace sat;

namespace {

// An address's digits: none when the object holds the TON/NPI octet alone.
UINT8 DigitOctets(const Address& a) { return TextLength(a.Length); }

}  // namespace

// The parsers below share these stages: read the objects in the order the card sends them, size
// one block for the record and its strings, then fill it. *pRecord is written only on success.
// Whoever takes the record later frees it with a single CSW_Free, so no string may have an
// allocation of its own.
extern "C" UINT32 fetchCallSetup(void** pRecord, const UINT8* pInput, UINT32 nLength)
{
    // A command with nothing after its device identities arrives with nLength 0. The card is then
    // told that values are missing, because an empty run of objects still counts as well framed.
    if (pRecord == nullptr || pInput == nullptr || nLength == 0) { return kMalformed; }
    Walk w(pInput, nLength);
    // Both alpha identifiers carry tag 0x05, so position alone tells them apart: confirm comes
    // before the address, setup after it.
    AlphaIden confirm{}, setup{};
    Address address{};
    CapabilityCP capability{};
    SubAddress subAddress{};
    Duration redial{};
    // Serves both icon objects; the record receives neither.
    IconIden icon{};
    (void)w.Take(getAlphaIden, confirm);
    if (!w.Take(getAddress, address)) { return kMalformed; }
    (void)w.Take(getCapabilityCP, capability);
    (void)w.Take(getSubAddress, subAddress);
    (void)w.Take(getDuration, redial);
    (void)w.Take(getIconIdentifier, icon);
    (void)w.Take(getAlphaIden, setup);
    (void)w.Take(getIconIdentifier, icon);
    if (w.Malformed()) { return kMalformed; }

    // The TON/NPI octet counts in the object's length but not here: 06 04 91 21 43 65 has length 4
    // and gives 3 digit octets.
    const UINT8 digits = DigitOctets(address);
    Block b;
    // Each string copied below needs its Room in this sum, with the same length that is passed to
    // Copy.
    if (!b.Allocate(sizeof(CFW_SAT_CALL_RSP), Room(confirm.Length) + Room(digits) + Room(capability.Length) +
                                                   Room(subAddress.Length) + Room(setup.Length))) {
        return kNoMemory;
    }
    auto* r = b.Record<CFW_SAT_CALL_RSP>();
    r->nAlphaConfirmLen = confirm.Length;
    r->pAlphaConfirmStr = b.Copy(confirm.AlphaIdentifier, confirm.Length);
    r->nAddrLen = digits;
    // An address of 06 01 91 has no digits, so its type is stored as 0, not 0x91.
    r->nAddrType = digits > 0 ? address.TONandNPI : 0;
    r->pAddrStr = b.Copy(address.DiallingNumber, digits);
    r->nCapabilityCfgLen = capability.Length;
    r->pCapabilityCfgStr = b.Copy(capability.CapabilityCP, capability.Length);
    r->nSubAddrLen = subAddress.Length;
    r->pSubAddrStr = b.Copy(subAddress.SubAddress, subAddress.Length);
    r->nTuint = redial.TimeUnit;
    r->nTinterval = redial.TimeInterval;
    r->nAlphaSetupLen = setup.Length;
    r->pAlphaSetupStr = b.Copy(setup.AlphaIdentifier, setup.Length);
    *pRecord = b.Release();
    return 0;
}

namespace {
// SEND SS and SEND USSD alike: an alpha, the string (its TON/NPI or coding scheme apart), an icon.
template <class Str, class Rec, UINT8 Str::*First, const UINT8* Str::*Text, UINT8 Rec::*Length, UINT8 Rec::*Head,
          UINT8* Rec::*Copy>
UINT32 NetworkString(void** pRecord, const UINT8* pInput, UINT32 nLength, UINT8 (*reader)(const UINT8*, UINT32, Str*))
{
    if (pRecord == nullptr || pInput == nullptr || nLength == 0) { return kMalformed; }
    Walk w(pInput, nLength);
    AlphaIden alpha{};
    Str str{};
    IconIden icon{};
    (void)w.Take(getAlphaIden, alpha);
    // Both readers refuse an empty value, so an accepted string has at least its first octet.
    if (!w.Take(reader, str)) { return kMalformed; }
    (void)w.Take(getIconIdentifier, icon);
    if (w.Malformed()) { return kMalformed; }

    const UINT8 text = TextLength(str.Length);
    Block b;
    if (!b.Allocate(sizeof(Rec), Room(alpha.Length) + Room(text))) { return kNoMemory; }
    auto* r = b.Record<Rec>();
    r->nAlphaLength = alpha.Length;
    r->nAlphaIdentifier = b.Copy(alpha.AlphaIdentifier, alpha.Length);
    r->nIconQualifier = icon.IconQualifier;
    r->nIconIdentifier = icon.IconIdentifier;
    // The member pointers choose the fields: the first octet goes to nTONNPI for SS and to
    // nCodeScheme for USSD. Length and Head have the same type, so swapping them in an
    // instantiation would still compile.
    r->*Length = text;
    // Kept even when no text follows, unlike the address type in SET UP CALL.
    r->*Head = str.*First;
    r->*Copy = b.Copy(str.*Text, text);
    *pRecord = b.Release();
    return 0;
}

}  // namespace

extern "C" UINT32 fetchSendSS(void** pRecord, const UINT8* pInput, UINT32 nLength)
{
    return NetworkString<SSString, CFW_SAT_SS_RSP, &SSString::TONandNPI, &SSString::SSorUSSDString,
                         &CFW_SAT_SS_RSP::nSSLength, &CFW_SAT_SS_RSP::nTONNPI, &CFW_SAT_SS_RSP::pSSStr>(
        pRecord, pInput, nLength, getSSString);
}

extern "C" UINT32 fetchSendUSSD(void** pRecord, const UINT8* pInput, UINT32 nLength)
{
    return NetworkString<USSDString, CFW_SAT_USSD_RSP, &USSDString::DataCodingScheme, &USSDString::USSDString,
                         &CFW_SAT_USSD_RSP::nUSSDLength, &CFW_SAT_USSD_RSP::nCodeScheme, &CFW_SAT_USSD_RSP::pUSSDStr>(
        pRecord, pInput, nLength, getUSSDString);
}

extern "C" UINT32 fetchSendSMS(void** pRecord, const UINT8* pInput, UINT32 nLength)
{
    if (pRecord == nullptr || pInput == nullptr || nLength == 0) { return kMalformed; }
    Walk w(pInput, nLength);
    AlphaIden alpha{};
    Address address{};
    SMSTPDU tpdu{};
    IconIden icon{};
    (void)w.Take(getAlphaIden, alpha);
    (void)w.Take(getAddress, address);
    // Only the TPDU is required, and getSMSTPDU refuses an empty one; a command without an address
    // is still accepted.
    if (!w.Take(getSMSTPDU, tpdu)) { return kMalformed; }
    (void)w.Take(getIconIdentifier, icon);
    if (w.Malformed()) { return kMalformed; }

    const UINT8 digits = DigitOctets(address);
    Block b;
    if (!b.Allocate(sizeof(CFW_SAT_SMS_RSP), Room(alpha.Length) + Room(digits) + Room(tpdu.Length))) {
        return kNoMemory;
    }
    auto* r = b.Record<CFW_SAT_SMS_RSP>();
    r->nAlphaLen = alpha.Length;
    r->pAlphaStr = b.Copy(alpha.AlphaIdentifier, alpha.Length);
    r->nAddrLen = digits;
    r->nAddrType = digits > 0 ? address.TONandNPI : 0;
    r->pAddrStr = b.Copy(address.DiallingNumber, digits);
    // No octet is split off a TPDU, so its full length is used. With qualifier 1, processFetchInd
    // hands this record to PackShortMessage once it is stored.
    r->nPDULen = tpdu.Length;
    r->pPDUStr = b.Copy(tpdu.SMSTPDU, tpdu.Length);
    *pRecord = b.Release();
    return 0;
}

extern "C" UINT32 fetchDTMF(void** pRecord, const UINT8* pInput, UINT32 nLength)
{
    if (pRecord == nullptr || pInput == nullptr || nLength == 0) { return kMalformed; }
    Walk w(pInput, nLength);
    AlphaIden alpha{};
    DTMFString dtmf{};
    IconIden icon{};
    (void)w.Take(getAlphaIden, alpha);
    if (!w.Take(getDTMFString, dtmf)) { return kMalformed; }
    (void)w.Take(getIconIdentifier, icon);
    if (w.Malformed()) { return kMalformed; }

    Block b;
    if (!b.Allocate(sizeof(CFW_SAT_SEND_DTMF_RSP), Room(alpha.Length) + Room(dtmf.Length))) { return kNoMemory; }
    auto* r = b.Record<CFW_SAT_SEND_DTMF_RSP>();
    r->nAlphaLen = alpha.Length;
    r->pAlphaStr = b.Copy(alpha.AlphaIdentifier, alpha.Length);
    // Counts octets as the card sent them, not digits.
    r->nDTMFLen = dtmf.Length;
    r->pDTMFStr = b.Copy(dtmf.DTMFString, dtmf.Length);
    *pRecord = b.Release();
    return 0;
}
