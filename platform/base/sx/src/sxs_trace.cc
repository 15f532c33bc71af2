// Traces: the level test and the record 128 they become. A numeric format goes out as its
// string identifier and the argument words, never formatted here; a text format goes out as its
// text, with the string arguments inline, for the host to format.
#include <algorithm>
#include <cstring>

#include "sx_neighbours.h"
#include "sxs_rmt.h"
#include "sxs_trace_format.h"
#include "sxs_trace_internal.h"

sxs_IoCtx_t sxs_IoCtx;
u8 g_sxTraceEnabled = TRUE;

namespace sx {
namespace {

constexpr u32 kArgCountPresent = 1u << 22;
constexpr u32 kArgCountShift = 23;
constexpr u32 kArgCountMask = 7;
constexpr u32 kMaxText = 512;            // characters of one text, its NUL added
constexpr char kNullText[] = "(null)";

struct Arg {
    bool text;
    u32 word;
    const char* str;
    u32 len;     // bytes sent, NUL included
};

u32 TextBytes(const char* s) { return static_cast<u32>(strnlen(s, kMaxText - 1)) + 1; }

// Appends a text and its NUL, cut at kMaxText.
u8* PutText(u8* out, const char* s, u32 len)
{
    std::memcpy(out, s, len - 1);
    out[len - 1] = 0;
    return out + len;
}

}  // namespace

bool TracePasses(u32 id)
{
    if (!g_sxTraceEnabled) { return false; }
    if (id & SXS_TRC_FORCE) { return true; }
    const u32 module = id & 0x1Fu;
    const u32 level = (id >> 5) & 0xFu;
    return module < SXS_NB_TRC_MODULE && (sxs_IoCtx.TraceBitMap[module] & (1u << level)) != 0;
}

bool SendRecord(u8 type, std::initializer_list<std::span<const u8>> parts)
{
    size_t size = 0;
    for (std::span<const u8> p : parts) { size += p.size(); }
    if (size > 0xFFFF) { return false; }
    auto* record = static_cast<u8*>(hal_HstTraceRequestData(type, static_cast<UINT16>(size)));
    if (record == nullptr) { return false; }
    for (std::span<const u8> p : parts) {
        if (!p.empty()) { std::memcpy(record, p.data(), p.size()); }
        record += p.size();
    }
    hal_HstTraceDataFilled(record - size);
    return true;
}

}  // namespace sx

using namespace sx;

extern "C" void sxs_vprintf(u32 Id, const ascii* Fmt, va_list args)
{
    if (!TracePasses(Id)) { return; }
    const bool numeric = (Id & SXS_TRC_STRID) != 0;
    sxs_FormatArgs conv{SXS_TRC_MAX_ARGS, (Id >> 15) & 0x3Fu};
    if (!numeric) {
        if (Fmt == nullptr) { Fmt = kNullText; }
        conv = sxs_ScanFormat(Fmt, kMaxText - 1);
    }
    u32 count = (Id & kArgCountPresent) ? (Id >> kArgCountShift) & kArgCountMask : conv.count;
    count = std::min<u32>(count, SXS_TRC_MAX_ARGS);

    Arg arg[SXS_TRC_MAX_ARGS];
    const u32 fmtBytes = numeric ? 4 : TextBytes(Fmt);
    u32 size = 2 + fmtBytes;
    for (u32 i = 0; i < count; ++i) {
        arg[i].text = (conv.textMask & (1u << i)) != 0;
        if (arg[i].text) {
            const char* s = va_arg(args, const char*);
            arg[i].str = s != nullptr ? s : kNullText;
            arg[i].len = TextBytes(arg[i].str);
        } else {
            arg[i].word = va_arg(args, u32);
            arg[i].len = 4;
        }
        size += arg[i].len;
    }
    if (size > 0xFFFF) { return; }
    auto* record = static_cast<u8*>(hal_HstTraceRequestData(SXS_TRACE_RECORD, static_cast<UINT16>(size)));
    if (record == nullptr) { return; }
    u8* out = record;
    const u16 id16 = static_cast<u16>(Id);
    std::memcpy(out, &id16, 2);
    out += 2;
    if (numeric) {
        const u32 stringId = static_cast<u32>(reinterpret_cast<uintptr_t>(Fmt));
        std::memcpy(out, &stringId, 4);
        out += 4;
    } else {
        out = PutText(out, Fmt, fmtBytes);
    }
    for (u32 i = 0; i < count; ++i) {
        if (arg[i].text) {
            out = PutText(out, arg[i].str, arg[i].len);
        } else {
            std::memcpy(out, &arg[i].word, 4);
            out += 4;
        }
    }
    hal_HstTraceDataFilled(record);
}

extern "C" void sxs_fprintf(u32 Id, const ascii* Fmt, ...)
{
    va_list args;
    va_start(args, Fmt);
    sxs_vprintf(Id, Fmt, args);
    va_end(args);
}

extern "C" void sxs_SetTraceEnabled(BOOL enabled)
{
    g_sxTraceEnabled = enabled ? TRUE : FALSE;
}

extern "C" void sxs_SetTraceLevel(u8 Id, u16 LevelBitMap)
{
    if (Id < SXS_NB_TRC_MODULE) { sxs_IoCtx.TraceBitMap[Id] = LevelBitMap; }
}
