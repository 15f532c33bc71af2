// Schedule messages (TS 44.012 3.5): which of the next period's message slots carry something
// wanted, so that layer 1 can skip the others. A period holds at most 48 slots; every index
// into them is checked, whatever the message or the clock says.
#include <cstring>

#include "cb_internal.h"
#include "sxr_mem.h"

namespace {

constexpr u8 kSchedTypeMask = 0xC0;
constexpr u8 kSlotFieldMask = 0x3F;
constexpr u32 kBitmapAt = 2, kBitmapOctets = 6, kDescAt = kBitmapAt + kBitmapOctets;
// One-octet descriptions: 1 to 63 repeat an earlier slot (value - 1), 65 a free slot whose
// reading is advised; a first octet with bit 8 set starts a two-octet message identifier.
constexpr u8 kDescMidBit = 0x80, kDescFreeAdvised = 65;

bool BitmapBit(const u8* page, u32 slot) { return (page[kBitmapAt + slot / 8] >> (7 - slot % 8) & 1) != 0; }

// Applies the description at `at` to slot i and moves past it; nothing once the page is used up.
void HdleMsgDsc(cb_SchedCtx_t& s, const u8* page, u32& at, u8 i)
{
    if (at >= CB_PAGE_OCTETS) { return; }
    const u8 first = page[at];
    if ((first & kDescMidBit) != 0) {
        if (at + 1 >= CB_PAGE_OCTETS) {
            at = CB_PAGE_OCTETS;
            return;
        }
        const u16 mid = static_cast<u16>((first & 0x7F) << 8 | page[at + 1]);
        at += 2;
        if (cb_IsWantedMId(mid)) { s.Slot[i] = CB_SLOT_READ; }
        return;
    }
    ++at;
    if (first >= 1 && first <= 63) {
        const u8 n = static_cast<u8>(first - 1);
        if (n < CB_SCHED_SLOTS && s.Slot[n] != CB_SLOT_SKIP) { s.Slot[i] = static_cast<u8>(CB_SLOT_REPT + n); }
    } else if (first == kDescFreeAdvised) {
        s.Slot[i] = CB_SLOT_READ;
    }
}

// The previous schedule is used up when it began at the first slot and none is left to read.
bool Exhausted(const cb_SchedCtx_t& s)
{
    if (s.FirstPos != 0) { return false; }
    for (u32 i = s.FirstPos; i <= s.LastPos && i < CB_SCHED_SLOTS; ++i) {
        if (s.Slot[i] != CB_SLOT_SKIP) { return false; }
    }
    return true;
}

}  // namespace

void cb_FreeSched(void)
{
    cb_Free(gp_cb_Data->SchedCtx);
    gp_cb_Data->SchedCtx = nullptr;
}

void cb_CheckSchedValidity(void)
{
    const cb_SchedCtx_t* s = gp_cb_Data->SchedCtx;
    if (s == nullptr) { return; }
    const u16 now = cb_SlotCount();
    // A period that wraps past the last slot count is outside only between its end and begin.
    const bool outside = s->EndSlot >= s->BeginSlot ? now < s->BeginSlot || now > s->EndSlot
                                                    : now < s->BeginSlot && now > s->EndSlot;
    if (outside) {
        sxs_fprintf(CB_TRC_IN, "CB: schedule period over at slot %u", now);
        cb_FreeSched();
    }
}

u8 cb_GetRelSlot(void)
{
    const cb_SchedCtx_t& s = *gp_cb_Data->SchedCtx;
    // The schedule message's own slot is the one before its first position (255 before 0), as
    // the skip request that follows it counts: layer 1 skips the slots after the current one.
    const u32 rel = (cb_SlotCount() + CB_SLOT_WRAP - s.BeginSlot) % CB_SLOT_WRAP + s.FirstPos;
    return rel == 0 ? u8{0xFF} : rel > 0x100 ? u8{0xFF} : static_cast<u8>(rel - 1);
}

u8 cb_SlotMark(u32 i)
{
    const cb_SchedCtx_t* s = gp_cb_Data->SchedCtx;
    return s != nullptr && i < CB_SCHED_SLOTS ? s->Slot[i] : u8{CB_SLOT_SKIP};
}

bool cb_StopRcvSchedMsg(const u8* Block)
{
    const u8 begin = Block[1] & kSlotFieldMask, end = Block[2] & kSlotFieldMask;
    return (Block[1] & kSchedTypeMask) == 0 && begin >= 1 && begin <= CB_SCHED_SLOTS && end >= begin &&
           end <= CB_SCHED_SLOTS;
}

void cb_ProcessSched(void)
{
    cb_Data_t& d = *gp_cb_Data;
    const u8* page = d.CbMsg;
    const u8 begin = page[0] & kSlotFieldMask, end = page[1] & kSlotFieldMask;
    if (begin < 1 || begin > CB_SCHED_SLOTS || end < begin) {
        sxs_fprintf(CB_TRC_ERR, "CB: schedule of slots %u to %u dropped", begin, end);
        cb_FreeSched();
        return;
    }
    const bool hadOne = d.SchedCtx != nullptr;
    const bool exhausted = hadOne && Exhausted(*d.SchedCtx);
    if (!hadOne) {
        d.SchedCtx = static_cast<cb_SchedCtx_t*>(_sxr_HMalloc(sizeof(cb_SchedCtx_t), SXR_POOL_IDX));
        if (d.SchedCtx == nullptr) {
            sxs_fprintf(CB_TRC_ERR, "CB: no memory for a schedule");
            return;
        }
    }
    cb_SchedCtx_t& s = *d.SchedCtx;
    std::memset(&s, 0, sizeof s);
    s.FirstPos = static_cast<u8>(begin - 1);
    s.LastPos = static_cast<u8>(end > CB_SCHED_SLOTS ? CB_SCHED_SLOTS - 1 : end - 1);
    s.BeginSlot = cb_SlotCount();
    s.EndSlot = static_cast<u16>((s.BeginSlot + 1 + s.LastPos - s.FirstPos) % CB_SLOT_WRAP);
    u32 at = kDescAt;
    for (u8 i = s.FirstPos; i <= s.LastPos; ++i) {
        if (BitmapBit(page, i)) { HdleMsgDsc(s, page, at, i); }
    }
    if (!exhausted) {
        for (u8 i = s.FirstPos; i <= s.LastPos; ++i) {
            if (!BitmapBit(page, i)) { HdleMsgDsc(s, page, at, i); }
        }
    }
    sxs_fprintf(CB_TRC_IN, "CB: schedule of slots %u to %u from slot count %u", begin, end, s.BeginSlot);
}

void cb_UpdtSchedCtx(void)
{
    cb_Data_t& d = *gp_cb_Data;
    if (d.SchedCtx == nullptr || d.CurSlot >= CB_SCHED_SLOTS) { return; }
    cb_SchedCtx_t& s = *d.SchedCtx;
    const u8 cur = d.CurSlot;
    u8 first = cur;
    if (s.Slot[cur] >= CB_SLOT_REPT) {
        // A repetition: its first transmission counts as handled too.
        first = static_cast<u8>(s.Slot[cur] - CB_SLOT_REPT);
        if (first < CB_SCHED_SLOTS) { s.Slot[first] = CB_SLOT_SKIP; }
    }
    s.Slot[cur] = CB_SLOT_SKIP;
    for (u32 j = cur + 1u; j <= s.LastPos && j < CB_SCHED_SLOTS; ++j) {
        if (s.Slot[j] == CB_SLOT_REPT + cur || s.Slot[j] == CB_SLOT_REPT + first) { s.Slot[j] = CB_SLOT_SKIP; }
    }
}
