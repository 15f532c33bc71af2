// Change of base cell: the frame clock is re-based on a cell's timing; every other cell keeps its
// absolute timing, its offsets shifted by the same amount.
#include "hal_critical_section.h"
#include "l1.h"
#include "l1_near.h"
#include "l1_sync_internal.h"
#include "pal_frame.h"

using namespace l1sync;

namespace {

constexpr s32 kFrameQb = 5000;
constexpr s32 kSlotQb = 625;

void Shift(l1_Cell_t& cell, s32 shiftQb, s32 shiftFrames)
{
    s32 qb = cell.QbOf - shiftQb;
    s32 frames = shiftFrames;
    // Starting before the new frame boundary, the cell's frame lies in the new frame before.
    if (qb < 0) {
        qb += kFrameQb;
        --frames;
    }
    cell.QbOf = static_cast<s16>(qb);
    cell.FnOf = static_cast<s32>(l1s_FnAdd(static_cast<u32>(cell.FnOf), -frames));
}

}  // namespace

extern "C" void l1s_SynchroUpdate(l1_Cell_t* Cell, u8 Tn, u8 Jobupdt)
{
    const u32 sim = Cell->SimId;
    // The new frame starts `shift` quarter bits (and `frames` frames) after the old one. The
    // cell's frame Fn + FnOf begins QbOf into the frame in progress; when its timeslot Tn lies
    // past the end of that frame, the cell's timeslot Tn that falls in the frame in progress is
    // that of the frame before, Fn + FnOf - 1.
    s32 shift = Tn * kSlotQb + Cell->QbOf;
    s32 frames = static_cast<s32>(Cell->FnOf);
    if (shift > kFrameQb - 1) {
        shift -= kFrameQb;
        frames = static_cast<s32>(l1s_FnAdd(static_cast<u32>(frames), -1));
    }
    {
        CriticalSection cs;   // the frame interrupt must see counters and offsets change together
        l1s_CounterUpdate(static_cast<u32>(frames));
        pal_SynchronizationChange(static_cast<u16>(shift));
        l1_Ctx.Tn = Tn;
        l1_Cell_t* otherServing = l1_Ctx.Serving[OtherSim(sim)].Cell;
        if (otherServing != nullptr) {
            otherServing->Status |= L1_CELL_RECONFIRM;
            otherServing->Update = L1_CELL_UPDATE_SCH;
        }
        l1_Ctx.BaseCell = Cell;
        Cell->Status &= static_cast<u8>(~L1_CELL_RECONFIRM);
        for (u32 s = 0; s < L1_SIM_COUNT; ++s) {
            for (u8 i = l1_Ctx.ActiveCell[s]; i != L1_NO_CELL; i = l1_Ctx.Cell[s][i].Next) {
                l1_Cell_t& other = l1_Ctx.Cell[s][i];
                if (&other != Cell) { Shift(other, shift, frames); }
            }
        }
        Cell->QbOf = static_cast<s16>(Tn != 0 ? kFrameQb - Tn * kSlotQb : 0);
        Cell->FnOf = Tn != 0 ? 1 : 0;
    }
    sxs_fprintf(kTrcSynch, "Base cell 0x%x Tn %d shift %d frames %d", Cell->Arfcn, Tn, static_cast<int>(shift),
                static_cast<int>(frames));
    if (!Jobupdt) { return; }
    u32 map = L1_JOB_BIT(L1_NEAR_JOB) | L1_JOB_BIT(L1_PBCCH_JOB);
    if (l1_Ctx.SubState[sim] & L1_SUBSTATE_PACKET) {
        map |= L1_JOB_BIT(L1_CCH_SLOT(sim)) | L1_JOB_BIT(L1_BCCH_SLOT(sim)) | L1_JOB_BIT(L1_CBCH_SLOT(sim));
    } else if (StateOf(sim) <= kIdle) {
        map = L1_JOB_BIT(L1_NEAR_JOB) | L1_JOB_BIT(L1_RACH_JOB) | L1_JOB_BIT(L1_CBCH_JOB) | L1_JOB_BIT(L1_CBCHB_JOB);
    }
    l1a_JobUpdt(map, 0, map);
}
