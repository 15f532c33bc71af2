// The frame's load marks and windows as the near job takes them (it works only where the other
// jobs left the frame free), and the frame timing an FCCH search gives.
#include <algorithm>

#include "hal_critical_section.h"
#include "l1_sync_internal.h"

namespace l1sync {

namespace {
constexpr s32 kUnitQb = 312;
constexpr s32 kUnitsBefore = 2;
constexpr u32 kNextFrameShift = 16;
}  // namespace

u16 LoadUnits(s32 start, s32 length)
{
    const s32 first = std::clamp(start / kUnitQb + kUnitsBefore, 0, 15);
    const s32 last = std::clamp((start + length - 1) / kUnitQb + kUnitsBefore, 0, 15);
    u16 units = 0;
    for (s32 k = first; k <= last; ++k) { units = static_cast<u16>(units | (1u << k)); }
    return units;
}

bool NextFrameFree(u16 units) { return ((l1_Ctx.FrameLoadBitMap >> kNextFrameShift) & units) == 0; }

bool TakeNextFrame(u16 units)
{
    CriticalSection cs;   // the other jobs of the frame mark their windows too
    if (!NextFrameFree(units)) { return false; }
    l1_Ctx.FrameLoadBitMap |= u32{units} << kNextFrameShift;
    return true;
}

u8 AllocWin()
{
    CriticalSection cs;
    l1_WinAlloc_t& a = l1_Ctx.WinAlloc;
    const u8 idx = std::min<u8>(a.NbWin, L1_MAX_WIN - 1);
    a.Win[idx] = idx;
    a.NbWin = static_cast<u8>(idx + 1);
    return idx;
}

u32 FcchFrame(s32 open, s16 tof, u32 openFn, s16& qbOf)
{
    constexpr s32 kFrameQb = 5000;
    constexpr s32 kFcchMarkQb = 4 * 145;
    const s32 pos = open + 4 * s32{tof} - kFcchMarkQb;
    const s32 frames = pos >= 0 ? pos / kFrameQb : -((-pos + kFrameQb - 1) / kFrameQb);
    qbOf = static_cast<s16>(pos - frames * kFrameQb);
    return l1s_FnAdd(openFn, frames);
}

}  // namespace l1sync
