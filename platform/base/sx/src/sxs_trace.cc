// Traces: the level test and the record 128 they become. A numeric format goes out as its
// string identifier and the argument words, never formatted here; a text format goes out as its
// text, with the string arguments inline, for the host to format.
#include <algorithm>
#include <cstring>

#include "hal_host_trace.h"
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

namespace {

// What a trace sends after its identifier: the format (text, or the 4-byte string identifier)
// and its arguments, at most six.
struct TraceBody {
    bool numeric;
    const ascii* fmt;
    u32 fmtBytes;
    u32 count;
    Arg arg[SXS_TRC_MAX_ARGS];

    u32 Size() const
    {
        u32 size = 2 + fmtBytes;
        for (u32 i = 0; i < count; ++i) { size += arg[i].len; }
        return size;
    }
};

// A text format says itself which arguments it takes and which are strings; a numeric one needs
// the identifier's count (six without one) and string bits.
void TakeArgs(u32 id, va_list args, TraceBody& body)
{
    sxs_FormatArgs conv{SXS_TRC_MAX_ARGS, (id >> 15) & 0x3Fu};
    if (!body.numeric) { conv = sxs_ScanFormat(body.fmt, kMaxText - 1); }
    const u32 count = (id & kArgCountPresent) ? (id >> kArgCountShift) & kArgCountMask : conv.count;
    body.count = std::min<u32>(count, SXS_TRC_MAX_ARGS);
    for (u32 i = 0; i < body.count; ++i) {
        Arg& a = body.arg[i];
        a.text = (conv.textMask & (1u << i)) != 0;
        if (a.text) {
            const char* s = va_arg(args, const char*);
            a.str = s != nullptr ? s : kNullText;
            a.len = TextBytes(a.str);
        } else {
            a.word = va_arg(args, u32);
            a.len = 4;
        }
    }
}

void WriteRecord(u8* out, u16 id, const TraceBody& body)
{
    std::memcpy(out, &id, 2);
    out += 2;
    if (body.numeric) {
        const u32 stringId = static_cast<u32>(reinterpret_cast<uintptr_t>(body.fmt));
        std::memcpy(out, &stringId, 4);
        out += 4;
    } else {
        out = PutText(out, body.fmt, body.fmtBytes);
    }
    for (u32 i = 0; i < body.count; ++i) {
        const Arg& a = body.arg[i];
        if (a.text) {
            out = PutText(out, a.str, a.len);
        } else {
            std::memcpy(out, &a.word, 4);
            out += 4;
        }
    }
}

}  // namespace

extern "C" void sxs_vprintf(u32 Id, const ascii* Fmt, va_list args)
{
    if (!TracePasses(Id)) { return; }
    TraceBody body{};
    body.numeric = (Id & SXS_TRC_STRID) != 0;
    body.fmt = body.numeric || Fmt != nullptr ? Fmt : kNullText;
    body.fmtBytes = body.numeric ? 4 : TextBytes(body.fmt);
    TakeArgs(Id, args, body);
    const u32 size = body.Size();
    if (size > 0xFFFF) { return; }
    auto* record = static_cast<u8*>(hal_HstTraceRequestData(SXS_TRACE_RECORD, static_cast<UINT16>(size)));
    if (record == nullptr) { return; }   // no room on the link: the record is lost and counted there
    WriteRecord(record, static_cast<u16>(Id), body);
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
