/*
 * Sends memory to the host as one dump record, header first; sxs_Dump filters by trace level and
 * bounds its arguments, while SendDump applies no filter.
 */
#include <algorithm>
#include <cstring>

#include "sxs_rmt.h"
#include "sxs_trace_internal.h"

namespace sx {

bool SendDump(u16 id, const ascii (&fmt)[4], const void* data, u16 size)
{
    sxs_FlwDmp_t head {.Id = id, .Size = size, .Fmt = {fmt[0], fmt[1], fmt[2], '\0'},
                       .Address = static_cast<u32>(reinterpret_cast<uintptr_t>(data))};
    return SendRecord(SXS_DUMP_RECORD, {BytesOf(head), {static_cast<const u8*>(data), size}});
}

}  // namespace sx

extern "C" void sxs_Dump(u32 Id, const ascii* Fmt, const void* Data, u16 Size)
{
    if (Data == nullptr || !sx::TracePasses(Id)) { return; }
    ascii fmt[4] = {'%', '2', 'x', '\0'};
    if (Fmt != nullptr) {   // its first three characters, NUL-padded
        const size_t n = strnlen(Fmt, 3);
        // The default is wiped past the copied characters: "x" becomes x and three NULs, not
        // "x2x".
        std::fill(std::copy_n(Fmt, n, fmt), fmt + 4, '\0');
    }
    // Header and data together must fit in 65535 bytes; longer data is cut.
    constexpr u16 kMaxData = 0xFFFF - sizeof(sxs_FlwDmp_t);
    (void)sx::SendDump(static_cast<u16>(Id), fmt, Data, std::min(Size, kMaxData));
}
