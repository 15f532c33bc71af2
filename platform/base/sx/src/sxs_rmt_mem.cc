// The host's memory reads and writes, in units of 1, 2 or 4 bytes as the host asks (registers on
// the chip answer only to their width). Only memory the host link may reach is touched.
#include <cstring>

#include "hal_host_mem.h"
#include "hal_host_trace.h"
#include "sx_kernel.h"
#include "sxs_rmt_internal.h"
#include "sxs_trace_internal.h"

namespace {

constexpr u16 kTraceModule0Levels = 3;

u32 Unit(u8 access) { return access == 2 || access == 4 ? access : 1; }

bool Aligned(u32 address, u32 size, u32 unit) { return address % unit == 0 && size % unit == 0; }

void* At(u32 address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }

}  // namespace

namespace sx {

// The host's tools may reach across the ends of the firmware's objects, as on the chip; in the
// host build those ends carry the sanitizer's redzones, which only the host program has, so this
// copy is left unchecked. Volatile accesses keep it from becoming a checked memcpy.
__attribute__((no_sanitize_address)) void CopyUnits(void* to, const void* from, u32 bytes, u32 unit)
{
    for (u32 i = 0; i < bytes; i += unit) {
        auto* d = static_cast<u8*>(to) + i;
        const auto* s = static_cast<const u8*>(from) + i;
        switch (unit) {
        case 4: *reinterpret_cast<volatile u32*>(d) = *reinterpret_cast<const volatile u32*>(s); break;
        case 2: *reinterpret_cast<volatile u16*>(d) = *reinterpret_cast<const volatile u16*>(s); break;
        default: *reinterpret_cast<volatile u8*>(d) = *reinterpret_cast<const volatile u8*>(s); break;
        }
    }
}

void RmtRead(std::span<const u8> data)
{
    sxs_FlwRW_t rw;
    if (!Take(data, rw)) { Refuse("Remote read of %u bytes", static_cast<u32>(data.size())); return; }
    sxs_SetTraceEnabled(TRUE);
    sxs_SetTraceLevel(0, kTraceModule0Levels);
    const u32 unit = Unit(rw.Access);
    if (!Aligned(rw.Address, rw.Size, unit)) { Refuse("Remote read at 0x%08x is not aligned", rw.Address); return; }
    if (!hal_HostMemReadable(rw.Address, rw.Size) || rw.Size > 0xFFFF - sizeof(sxs_FlwDmp_t)) {
        Refuse("Remote read at 0x%08x out of memory", rw.Address);
        return;
    }
    const ascii digits = unit == 4 ? '8' : unit == 2 ? '4' : '2';
    const ascii fmt[4] = {' ', digits, static_cast<ascii>(rw.ReadId), '\0'};
    const sxs_FlwDmp_t head {.Id = 0, .Size = rw.Size, .Fmt = {fmt[0], fmt[1], fmt[2], fmt[3]}, .Address = rw.Address};
    auto* record = static_cast<u8*>(hal_HstTraceRequestData(SXS_DUMP_RECORD, static_cast<UINT16>(sizeof head + rw.Size)));
    if (record == nullptr) { return; }   // no room on the link: the host asks again
    std::memcpy(record, &head, sizeof head);
    CopyUnits(record + sizeof head, At(rw.Address), rw.Size, unit);
    hal_HstTraceDataFilled(record);
}

void RmtWrite(std::span<const u8> data)
{
    sxs_FlwRW_t rw;
    if (!Take(data, rw) || data.size() - sizeof rw < rw.Size) {
        Refuse("Remote write command of %u bytes", static_cast<u32>(data.size()));
        return;
    }
    const u32 unit = Unit(rw.Access);
    if (!Aligned(rw.Address, rw.Size, unit)) { Refuse("Remote write at 0x%08x is not aligned", rw.Address); return; }
    if (!hal_HostMemWritable(rw.Address, rw.Size)) { Refuse("Remote write at 0x%08x out of memory", rw.Address); return; }
    // The data comes unaligned in the command: gathered in an aligned copy first.
    alignas(4) u8 words[64];
    if (rw.Size > sizeof words) { Refuse("Remote write of %u bytes", rw.Size); return; }
    std::memcpy(words, data.data() + sizeof rw, rw.Size);
    CopyUnits(At(rw.Address), words, rw.Size, unit);
}

}  // namespace sx
