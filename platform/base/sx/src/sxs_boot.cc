// The boot record and the trace output a fatal error keeps for the next run. Both live in the
// PSRAM backup region, which no start clears.
#include <algorithm>
#include <cstring>

#include "hal_host_trace.h"
#include "hx41_map.h"
#include "sxs_boot.h"
#include "sxs_trace_internal.h"

sxs_Boot_t* sxs_Boot = reinterpret_cast<sxs_Boot_t*>(static_cast<uintptr_t>(HX_SXS_BOOT_RECORD_ADDR));
sxs_KeptTrace_t* sxs_KeptTrace = reinterpret_cast<sxs_KeptTrace_t*>(static_cast<uintptr_t>(HX_SXS_KEPT_TRACE_ADDR));

static_assert(sizeof(sxs_KeptTrace_t) == HX_SXS_KEPT_TRACE_SIZE);
static_assert(HX_SXS_BOOT_RECORD_ADDR + sizeof(sxs_Boot_t) <= HX_SXS_KEPT_TRACE_ADDR);

namespace {

constexpr u32 kDropStep = 256;        // unsent bytes given up at a time when the rest does not fit
constexpr u16 kReportChunk = 256;     // bytes of kept trace per dump record
constexpr u32 kTrace = SXS_TRC_SX | SXS_TRC_FORCE;
constexpr ascii kKeptTraceFormat[4] = {'t', 'r', 'c', '\0'};

// Keeps the newest unsent bytes: when the area is full the oldest go, counted as lost.
void KeepUnsentOutput(sxs_KeptTrace_t& kept)
{
    kept.Size = 0;
    kept.Lost = 0;
    for (;;) {
        if (kept.Size == SXS_KEPT_TRACE_BYTES) {
            std::memmove(kept.Bytes, kept.Bytes + kDropStep, kept.Size - kDropStep);
            kept.Size -= kDropStep;
            kept.Lost += kDropStep;
        }
        const UINT16 room = static_cast<UINT16>(SXS_KEPT_TRACE_BYTES - kept.Size);
        const UINT16 n = hal_TraceDualFetch(kept.Bytes + kept.Size, room);
        if (n == 0) { return; }
        kept.Size += n;
    }
}

void ReportKeptTrace(const sxs_KeptTrace_t& kept, u8 exceptions)
{
    sxs_fprintf(kTrace, "Fatal error %u of the previous run kept %u bytes of trace (%u older bytes lost)",
                exceptions, kept.Size, kept.Lost);
    const u32 size = std::min<u32>(kept.Size, SXS_KEPT_TRACE_BYTES);   // the record may predate a bad power-up
    for (u32 at = 0; at < size; at += kReportChunk) {
        const u16 n = static_cast<u16>(std::min<u32>(kReportChunk, size - at));
        (void)sx::SendDump(static_cast<u16>(kTrace), kKeptTraceFormat, kept.Bytes + at, n);
    }
}

}  // namespace

extern "C" void sxs_InitSxsBoot(void)
{
    sxs_Boot->Pattern = SXS_BOOT_PATTERN;
    sxs_Boot->ExceptionCount = 0;
    sxs_Boot->DwlReq = 0;
    sxs_Boot->ExceptionExpected = 0;
    sxs_Boot->RmtBufferSaved = 0;
}

extern "C" void sxs_SaveRmtBuffer(void)
{
    if (sxs_Boot->RmtBufferSaved == SXS_RMT_BUFFER_SAVED) { return; }
    sxs_Boot->RmtBufferSaved = SXS_RMT_BUFFER_SAVED;
    hal_HstTraceSetTxEnabled(FALSE);
    KeepUnsentOutput(*sxs_KeptTrace);
}

extern "C" void sxs_GetRmtBuffer(void)
{
    if (sxs_Boot->Pattern != SXS_BOOT_PATTERN) {
        sxs_InitSxsBoot();
        sxs_KeptTrace->Size = 0;
        return;
    }
    if (sxs_Boot->RmtBufferSaved != SXS_RMT_BUFFER_SAVED) { return; }
    ReportKeptTrace(*sxs_KeptTrace, sxs_Boot->ExceptionCount);
    sxs_KeptTrace->Size = 0;
    sxs_InitSxsBoot();
}
