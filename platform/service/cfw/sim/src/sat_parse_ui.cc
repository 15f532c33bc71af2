// Parsers of the toolkit commands the user sees: DISPLAY TEXT and GET INKEY, GET INPUT, PLAY
// TONE and LAUNCH BROWSER (TS 102 223 6.6.1-6.6.5, 6.6.26).
#include "sat_records.h"
#include "sat_walk.h"

using namespace sat;

namespace {

// Marks an icon the card did not give, in the LAUNCH BROWSER record only: PLAY TONE leaves a
// missing icon's fields 0, and the text parsers store no icon at all.
constexpr UINT8 kNoIcon = 0xFF;

}  // namespace

// *pRecord is written only on success. The caller then holds one heap block with the header and
// the text in it, so pTextStr is not to be freed on its own.
extern "C" UINT32 fetchDisplayText(void** pRecord, const UINT8* pInput, UINT32 nLength)
{
    if (pRecord == nullptr || pInput == nullptr || nLength == 0) { return kMalformed; }
    Walk w(pInput, nLength);
    TextString text{};
    IconIden icon{};
    ImmediateRSP immediate{};
    // Take does not skip an object it fails to match, so the text string must come first; icon and
    // immediate response are optional and are stepped over without being stored.
    if (!w.Take(getTextString, text)) { return kMalformed; }
    (void)w.Take(getIconIdentifier, icon);
    (void)w.Take(getImmediateRSP, immediate);
    // Checked before the allocation, so a refused command leaves no block behind.
    if (w.Malformed()) { return kMalformed; }

    // The object's first octet is the coding scheme: a length of 11 gives 10 characters' octets,
    // which take 12 in the block.
    const UINT8 n = TextLength(text.Length);
    Block b;
    if (!b.Allocate(sizeof(CFW_SAT_DTEXT_RSP), Room(n))) { return kNoMemory; }
    auto* r = b.Record<CFW_SAT_DTEXT_RSP>();
    r->nTextLen = n;
    r->nTextSch = text.DataCodingScheme;
    // An empty text gives a null pointer with length 0. Go by nTextLen, as a text of 8 octets
    // fills its room with no zero after it.
    r->pTextStr = b.Copy(text.TextString, n);
    *pRecord = b.Release();
    return 0;
}

extern "C" UINT32 fetchGetInput(void** pRecord, const UINT8* pInput, UINT32 nLength)
{
    if (pRecord == nullptr || pInput == nullptr || nLength == 0) { return kMalformed; }
    Walk w(pInput, nLength);
    TextString text{};
    ResponseLength limits{};
    DefaultText defaultText{};
    IconIden icon{};
    // Both objects are mandatory and in this order; the default text after them may be missing,
    // which leaves its length and scheme 0 and its pointer null.
    if (!w.Take(getTextString, text) || !w.Take(getResponseLength, limits)) { return kMalformed; }
    (void)w.Take(getDefaultText, defaultText);
    (void)w.Take(getIconIdentifier, icon);
    if (w.Malformed()) { return kMalformed; }

    const UINT8 n = TextLength(text.Length);
    const UINT8 d = TextLength(defaultText.Length);
    Block b;
    // Each string is rounded up by itself because Copy advances by the rounded length: texts of 5
    // and 6 octets need 8 + 8, not 12.
    if (!b.Allocate(sizeof(CFW_SAT_INPUT_RSP), Room(n) + Room(d))) { return kNoMemory; }
    auto* r = b.Record<CFW_SAT_INPUT_RSP>();
    r->nTextLen = n;
    r->nTextSch = text.DataCodingScheme;
    r->pTextStr = b.Copy(text.TextString, n);
    r->nResMinLen = limits.MiniLen;
    r->nResMaxLen = limits.MaxLen;
    r->nDefTextLen = d;
    r->nDefTextSch = defaultText.DataCodingScheme;
    r->pDefTextStr = b.Copy(defaultText.TextString, d);
    *pRecord = b.Release();
    return 0;
}

// No object is mandatory here: a command that frames correctly but has none of the four still
// yields a record, with those fields 0.
extern "C" UINT32 fetchPlayTone(void** pRecord, const UINT8* pInput, UINT32 nLength)
{
    if (pRecord == nullptr || pInput == nullptr || nLength == 0) { return kMalformed; }
    Walk w(pInput, nLength);
    AlphaIden alpha{};
    Tone tone{};
    Duration duration{};
    IconIden icon{};
    (void)w.Take(getAlphaIden, alpha);
    (void)w.Take(getTone, tone);
    (void)w.Take(getDuration, duration);
    (void)w.Take(getIconIdentifier, icon);
    if (w.Malformed()) { return kMalformed; }

    // The alpha text lies inline behind the header.
    Block b;
    if (!b.Allocate(sizeof(CFW_SAT_PLAYTONE_RSP), Room(alpha.Length))) { return kNoMemory; }
    auto* r = b.Record<CFW_SAT_PLAYTONE_RSP>();
    r->TimeUnit = duration.TimeUnit;
    r->TimeInterval = duration.TimeInterval;
    r->Tone = tone.Tone;
    r->IconQualifier = icon.IconQualifier;
    r->IconIdentifier = icon.IconIdentifier;
    // The record has no pointer to the text; this length tells how many octets to read directly
    // after the header.
    r->AlphaIDLen = alpha.Length;
    (void)b.Copy(alpha.AlphaIdentifier, alpha.Length);
    *pRecord = b.Release();
    return 0;
}

namespace {
// LAUNCH BROWSER's provisioning file references: up to the room the command can hold.
constexpr UINT32 kMaxFileRefs = 64;

}  // namespace

extern "C" UINT32 fetchLaunchBrowser(void** pRecord, const UINT8* pInput, UINT32 nLength)
{
    if (pRecord == nullptr || pInput == nullptr || nLength == 0) { return kMalformed; }
    Walk w(pInput, nLength);
    BrowserIden browser{};
    URL url{};
    Bearer bearer{};
    ProvisoinFileRef refs[kMaxFileRefs]{};
    TextString proxy{};
    AlphaIden alpha{};
    // Take leaves its output untouched when the object is absent, so these values survive.
    IconIden icon{kNoIcon, kNoIcon, kNoIcon, kNoIcon};
    const bool hasBrowser = w.Take(getBrowserIden, browser);
    if (hasBrowser && !w.More() && !w.Malformed()) { return kMalformed; }   // the identity alone
    (void)w.Take(getURL, url);
    (void)w.Take(getBearer, bearer);
    UINT32 nRefs = 0;
    // The count is tested first, so refs is not indexed past its last element.
    while (nRefs < kMaxFileRefs && w.Take(getProvisoinFileRef, refs[nRefs])) { ++nRefs; }
    (void)w.Take(getTextString, proxy);
    (void)w.Take(getAlphaIden, alpha);
    const bool hasIcon = w.Take(getIconIdentifier, icon);
    if (w.Malformed()) { return kMalformed; }

    const UINT8 proxyLength = TextLength(proxy.Length);
    // This sum must match the Reserve and Copy calls below, since Block does not check that they
    // stay within the allocation.
    UINT32 strings = Room(nRefs * sizeof(UINT8*)) + Room(url.Length) + Room(bearer.Length) + Room(proxyLength) +
                     Room(alpha.Length);
    for (UINT32 i = 0; i < nRefs; ++i) { strings += Room(refs[i].Length); }
    Block b;
    if (!b.Allocate(sizeof(CFW_SAT_BROWSER_RSP), strings)) { return kNoMemory; }
    auto* r = b.Record<CFW_SAT_BROWSER_RSP>();
    // An absent identity reads the same as a given 0.
    r->nBrowserIdentity = hasBrowser ? browser.BrowserIdentifier : 0;
    r->nProvisioningFileRefNum = static_cast<UINT8>(nRefs);
    // Reserved before any Copy, so the pointer array lies directly behind the header and the
    // strings follow it.
    r->pProvisioningFileRef = nRefs > 0 ? reinterpret_cast<UINT8**>(b.Reserve(nRefs * sizeof(UINT8*))) : nullptr;
    for (UINT32 i = 0; i < nRefs; ++i) { r->pProvisioningFileRef[i] = b.Copy(refs[i].Path, refs[i].Length); }
    r->nURLLength = url.Length;
    r->pURL = b.Copy(url.URL, url.Length);
    r->nBearerLength = bearer.Length;
    r->pListBearer = b.Copy(bearer.ListBearers, bearer.Length);
    r->nCodeScheme = proxy.DataCodingScheme;
    r->nTextLength = proxyLength;
    r->nTextString = b.Copy(proxy.TextString, proxyLength);
    r->nAlphaLength = alpha.Length;
    r->nAlphaIdentifier = b.Copy(alpha.AlphaIdentifier, alpha.Length);
    r->nIconQualifier = hasIcon ? icon.IconQualifier : kNoIcon;
    r->nIconIdentifier = hasIcon ? icon.IconIdentifier : kNoIcon;
    *pRecord = b.Release();
    return 0;
}
