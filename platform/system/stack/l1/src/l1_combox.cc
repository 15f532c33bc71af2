// The common box: one radio for two SIMs. A job asks for the box at the first frame of a block
// and releases it after the last burst; before waiting it publishes where its next block is, so
// that the other SIM can leave it the radio.
#include "hal_critical_section.h"
#include "l1.h"
#include "l1_idle.h"
#include "l1_trace.h"
#include "msg_head.h"
#include "sxr_tls.h"

namespace {

constexpr u32 kConflictFrames = 6;   // aims of the other SIM this close ahead collide
constexpr u32 kNoAim = L1_NO_FN;

u8 OwnerOf(u32 sim, u8 kind) { return static_cast<u8>(sim | kind << 4); }

// Frames from now to the SIM's aim of that kind, kNoAim when none.
u32 AheadOf(u32 sim, u8 kind)
{
    const u32 aim = l1_Ctx.ComBox.AimFn[sim][kind];
    if (aim == L1_NO_FN) { return kNoAim; }
    return (aim + L1_FN_MAX - l1_Ctx.Fn) % L1_FN_MAX;
}

bool Granted(u32 sim, u8 kind)
{
    l1_Ctx.ComBox.Owner = OwnerOf(sim, kind);
    return true;
}

// A random outcome when two kinds of equal weight collide: odd is granted.
bool CoinGranted() { return (_sxr_Random(1000, 3) & 1u) != 0; }

// Whether the running random access is the SIM's: the request's head precedes its body.
bool Accesses(u32 sim)
{
    const auto* body = reinterpret_cast<const u8*>(l1_Ctx.RachOnReq);
    return body != nullptr && reinterpret_cast<const MsgHead_t*>(body - sizeof(MsgHead_t))->SimId == sim;
}

bool FromFreeBox(u32 sim, u8 kind, bool bcchMode)
{
    const u32 other = sim ^ 1u;
    if (kind == L1_BOX_BCCH && l1_Ctx.CchReq[sim] != nullptr && l1_Ctx.CchReq[sim]->Cause == 1) { return Granted(sim, kind); }
    // During a random access the radio serves that access: only the accessing SIM's CCCH blocks
    // are read, where the network's answer (the immediate assignment) comes. Refusing them too
    // would leave every answer unread until the last access burst has gone.
    if (l1_Ctx.Job[L1_RACH_JOB] != L1_NO_JOB) { return kind == L1_BOX_PAGING && Accesses(sim) && Granted(sim, kind); }
    if (bcchMode) { return Granted(sim, kind); }
    // A BCCH read looks further ahead by the late start of a paging block in good quality.
    const u32 lookAhead = kind == L1_BOX_BCCH ? (l1_Ctx.RxQulity[sim] == 1 ? 1u : l1_Ctx.RxQulity[sim] == 0 ? 2u : 0u) : 0u;
    const u32 paging = AheadOf(other, L1_BOX_PAGING);
    const u32 bcch = AheadOf(other, L1_BOX_BCCH);
    const bool pagingClash = paging < kConflictFrames + lookAhead;
    const bool bcchClash = bcch < kConflictFrames + lookAhead;
    if (!pagingClash && !bcchClash) { return Granted(sim, kind); }
    if (pagingClash && (!bcchClash || paging <= bcch)) {
        if (l1_Ctx.BcchMode[other]) { return false; }
        if (kind == L1_BOX_PAGING) { return Granted(sim, kind); }
    }
    return CoinGranted() && Granted(sim, kind);
}

bool FromOwnedBox(u32 sim, u8 kind)
{
    const u8 owner = l1_Ctx.ComBox.Owner;
    if (owner == OwnerOf(sim, kind)) { return true; }
    const bool ownPaging = owner == OwnerOf(sim, L1_BOX_PAGING) && !l1_Ctx.BcchMode[sim];
    if ((kind == L1_BOX_BCCH && ownPaging) || (owner >> 4) == L1_BOX_CBCH) { return Granted(sim, kind); }
    return false;
}

}  // namespace

extern "C" void l1s_UpdateAimFn(u32 SimId, s32 PchDistance, u8 JobType)
{
    const u8 kind = JobType & 0x0Fu;
    if (SimId >= L1_SIM_COUNT || kind > L1_BOX_CBCH) { return; }
    l1_Ctx.ComBox.AimFn[SimId][kind] =
        PchDistance < 0 ? L1_NO_FN : (l1_Ctx.Fn + static_cast<u32>(PchDistance)) % L1_FN_MAX;
}

extern "C" u8 l1s_GetComBox(u32 SimId, s32 PchDistance, u8 JobType)
{
    const bool bcchMode = JobType > 15;
    const u8 kind = JobType & 0x0Fu;
    if (SimId >= L1_SIM_COUNT || kind > L1_BOX_CBCH) { return 0; }
    CriticalSection cs;   // both SIMs' jobs ask in the same frame
    l1s_UpdateAimFn(SimId, PchDistance, kind);
    const bool granted = l1_Ctx.ComBox.Owner == L1_COMBOX_FREE ? FromFreeBox(SimId, kind, bcchMode) : FromOwnedBox(SimId, kind);
    return granted ? 1 : 0;
}

extern "C" void l1s_ReleaseBox(u32 SimId, u8 JobType)
{
    CriticalSection cs;
    if (l1_Ctx.ComBox.Owner == OwnerOf(SimId, JobType & 0x0Fu)) { l1_Ctx.ComBox.Owner = L1_COMBOX_FREE; }
}

extern "C" void l1s_InitialBox(u32 SimId, u8 JobType)
{
    l1s_UpdateAimFn(SimId, -1, JobType);
    l1s_ReleaseBox(SimId, JobType);
}
