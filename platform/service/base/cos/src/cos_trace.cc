// Tagged text traces: host record 151 {tag, up-time, the format text NUL-padded to whole words,
// the 32-bit arguments}; the host formats them.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "cos_internal.h"
#include "hal_host_trace.h"
#include "hal_timers.h"

namespace {
// Builds one trace record in a buffer requested from the host link and hands it over once filled.
// The size is worked out first from the text length and the argument count, then the head, the
// padded text and the arguments are written in that order. If no buffer is available the trace is
// dropped.
constexpr UINT8 kTextTraceRecord = 151;
constexpr u32 kMaxText = 127;
constexpr u32 kHeadBytes = 8;

// Adding 4 before rounding down leaves room for at least one NUL: 3 characters take 4 bytes, 4
// take 8, and the longest text of 127 takes 128.
u32 PaddedTextBytes(u32 length) { return (std::min(length, kMaxText) + 4) & ~3u; }
}  // namespace

// The return value is the padded size, which COS_Trace uses to find where the arguments begin; buf
// must have room for that many bytes, not just slen.
extern "C" UINT32 COS_TraceTextCopy(UINT8* buf, const CHAR* str, UINT32 slen)
{
    const u32 length = std::min(slen, kMaxText);
    const u32 padded = PaddedTextBytes(length);
    std::memcpy(buf, str, length);
    std::memset(buf + length, 0, padded - length);
    return padded;
}

extern "C" void COS_Trace(UINT32 tag, UINT8 nargs, const CHAR* fmt, ...)
{
    if (fmt == nullptr) { return; }
    const u32 length = static_cast<u32>(std::strlen(fmt));
    // A 5-character format with 2 arguments needs 8 + 8 + 8 = 24 bytes.
    const u32 size = kHeadBytes + PaddedTextBytes(length) + 4u * nargs;
    auto* record = static_cast<UINT8*>(hal_HstTraceRequestData(kTextTraceRecord, static_cast<UINT16>(size)));
    if (record == nullptr) { return; }
    const u32 head[2] = {tag, hal_TimGetUpTime()};
    std::memcpy(record, head, sizeof head);
    UINT8* args = record + kHeadBytes + COS_TraceTextCopy(record + kHeadBytes, fmt, length);
    va_list list;
    va_start(list, fmt);
    for (UINT8 i = 0; i < nargs; ++i) {
        // Each argument is fetched as one 32-bit word, so callers must pass exactly nargs values
        // of that size.
        const u32 value = va_arg(list, u32);
        std::memcpy(args + 4u * i, &value, sizeof value);
    }
    va_end(list);
    hal_HstTraceDataFilled(record);
}
