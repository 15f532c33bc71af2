// The selection from the card's files: message identifiers of EF CBMI and EF CBMID merged into
// one list, range words of EF CBMIR, and languages of EF LP and EF ELP as the data coding schemes
// the stack compares pages with.
#include "cb_selection.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace cfw_cb {

namespace {

constexpr UINT16 kUnused = 0xFFFF;
// Caps the words looked at in one file, not the identifiers taken: duplicates and left-out words
// use up the 20 as well.
constexpr size_t kWordsExamined = 20;

struct Range {
    UINT16 first, last;
};
// Identifiers the selection leaves out.
constexpr std::array<Range, 3> kLeftOut = {{{1005, 4094}, {4097, 4222}, {4353, 40958}}};

bool LeftOut(UINT16 id)
{
    // Both ends count as inside: 1004, 4095 and 4096 pass, while 1005 and 4094 are left out.
    return std::any_of(kLeftOut.begin(), kLeftOut.end(), [id](const Range& r) { return id >= r.first && id <= r.last; });
}

// High octet first: 0x03 0xE9 gives 1001. There is no bounds check, so callers keep i below
// file.size() / 2.
UINT16 WordAt(std::span<const UINT8> file, size_t i) { return static_cast<UINT16>(file[2 * i] << 8 | file[2 * i + 1]); }

// Two-letter language names and the data coding scheme that names the same language
// (groups 0000 and 0010 of the coding).
struct Language {
    char name[3];
    UINT8 dcs;
};
constexpr std::array<Language, 20> kLanguages = {{
    {"de", 0x00}, {"en", 0x01}, {"it", 0x02}, {"fr", 0x03}, {"es", 0x04}, {"nl", 0x05}, {"sv", 0x06},
    {"da", 0x07}, {"pt", 0x08}, {"fi", 0x09}, {"no", 0x0A}, {"el", 0x0B}, {"tr", 0x0C}, {"hu", 0x0D},
    {"pl", 0x0E}, {"cs", 0x20}, {"he", 0x21}, {"ar", 0x22}, {"ru", 0x23}, {"is", 0x24},
}};

char Lower(UINT8 c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

// Both language files add through here, so a language named in both is kept once; when the list is
// full, further ones are dropped silently.
void AddLanguage(CB_CTX_T& ctx, UINT8 dcs)
{
    const UINT8* begin = ctx.Dcs;
    const UINT8* end = begin + ctx.DcsNb;
    if (ctx.DcsNb < CB_DCS_MAX && std::find(begin, end, dcs) == end) { ctx.Dcs[ctx.DcsNb++] = dcs; }
}

}  // namespace

void ClearSelection(CB_CTX_T& ctx)
{
    ctx.SimFileSize = 0;
    ctx.MidNb = 0;
    std::fill(std::begin(ctx.Mid), std::end(ctx.Mid), 0);
    ctx.MirNb = 0;
    std::fill(std::begin(ctx.Mir), std::end(ctx.Mir), 0);
    ctx.DcsNb = 0;
    // The 0xFF filler matters beyond this reset: ActivationOf copies the whole array when no
    // language was added.
    std::fill(std::begin(ctx.Dcs), std::end(ctx.Dcs), 0xFF);
}

void AddIdentifiers(CB_CTX_T& ctx, std::span<const UINT8> file, bool zeroEnds)
{
    const size_t words = std::min(file.size() / 2, kWordsExamined);
    for (size_t i = 0; i < words; ++i) {
        const UINT16 id = WordAt(file, i);
        // With zeroEnds false, a zero word is an ordinary identifier and is stored as 0.
        if (id == kUnused || (zeroEnds && id == 0)) { return; }
        const UINT16* begin = ctx.Mid;
        const UINT16* end = begin + ctx.MidNb;
        if (LeftOut(id) || std::find(begin, end, id) != end) { continue; }
        // The list is shared by two files: if the first left 15 identifiers, only 5 new ones from
        // the second fit.
        if (ctx.MidNb == CB_MID_MAX) { return; }
        ctx.Mid[ctx.MidNb++] = id;
    }
}

void TakeRanges(CB_CTX_T& ctx, std::span<const UINT8> file)
{
    // Words are kept unfiltered, 0xFFFF included, and MirNb is not raised.
    const size_t words = std::min<size_t>(file.size() / 2, CB_MIR_MAX);
    for (size_t i = 0; i < words; ++i) { ctx.Mir[i] = WordAt(file, i); }
}

void AddLanguageCodes(CB_CTX_T& ctx, std::span<const UINT8> file)
{
    for (const UINT8 code : file) {
        if (code == 0xFF) { return; }
        AddLanguage(ctx, code);
    }
}

void AddLanguageNames(CB_CTX_T& ctx, std::span<const UINT8> file)
{
    // Steps by whole pairs, so an odd last octet is ignored.
    for (size_t i = 0; i + 1 < file.size(); i += 2) {
        if (file[i] == 0xFF) { return; }
        // Lower case to match the table: "EN" becomes "en" and adds 0x01. Names not in the table
        // are skipped.
        const char name[3] = {Lower(file[i]), Lower(file[i + 1]), 0};
        const auto* known = std::find_if(kLanguages.begin(), kLanguages.end(),
                                         [&name](const Language& l) { return std::strcmp(l.name, name) == 0; });
        if (known != kLanguages.end()) { AddLanguage(ctx, known->dcs); }
    }
}

api_SmsCBActivateReq_t ActivationOf(const CB_CTX_T& ctx)
{
    api_SmsCBActivateReq_t req{};
    req.ItfType = ctx.CbType;
    req.MIDNb = std::min<UINT8>(ctx.MidNb, CB_MID_MAX);
    std::copy_n(ctx.Mid, req.MIDNb, req.MID);
    req.DCSNb = std::min<UINT8>(ctx.DcsNb, CB_DCS_MAX);
    // With no languages, all 17 filler octets go out beside a count of 0; with two, just those two
    // are copied and the rest stay 0.
    std::copy_n(ctx.Dcs, req.DCSNb == 0 ? CB_DCS_MAX : req.DCSNb, req.DCS);
    return req;
}

}  // namespace cfw_cb
