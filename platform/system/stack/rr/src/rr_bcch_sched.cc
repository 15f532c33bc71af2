// The serving cell's BCCH reading schedule: SI types to TC positions, the requests to layer 1,
// and what each stored SI changes in them.
#include "rr_bcch_sched.h"

#include <algorithm>
#include <cstring>

#include "rr_cell_fsm.h"
#include "rr_evt.h"
#include "rr_pbcch.h"
#include "rr_si.h"
#include "rr_task.h"
#include "rr_trace.h"

namespace {

// Turns sets of SI types into bitmaps of TC positions with read counts, and these into requests to
// layer 1. NeedTc in ServP holds the lasting need, ReqTc what is asked for and RcvTc what is
// complete, while NewNeedTc gathers only the types a change has added. rri_SysScheduleOnMain
// enters a change, and rri_HandleInfoSchedule later acts on it, on the BCCH or the PBCCH. Since a
// request equal to the last one is dropped, a wanted repeat must go through rri_ForgetBcchReq
// first.
constexpr u8 kNorm = 0;
constexpr u8 kExt = 1;
constexpr u8 kSi2QReadsAlone = 16;
constexpr u8 kSi2QReadsShared = 64;
constexpr u8 kSharedTcReads = 4;

// The count only grows, so types sharing a TC get the largest one in whatever order they come: 4
// reads for SI13 and 64 for SI2quater on TC 4 give 64.
void Need(rri_TcInfo_t& t, u8 half, u8 tc, u8 count = 1)
{
    t.Tc[half] |= static_cast<u8>(1u << tc);
    t.TcCnt[half][tc] = std::max(t.TcCnt[half][tc], count);
}

rr_ServPar_t* ServP()
{
    rr_Cell_t* main = pRRCtx->MainCell;
    return main != nullptr ? main->ServP : nullptr;
}

// Sends the request unless it is the one layer 1 has already.
void SendBcchReq(const l1_BcchReq_t& req)
{
    l1_BcchReq_t& last = pRRCtx->Rri.L1BcchReqSav;
    if (std::memcmp(&last, &req, sizeof req) == 0) {
        sxs_fprintf(RR_TRC_IDLE, "RR: BCCH reading unchanged, not sent again");
        return;
    }
    last = req;
    rr_SendBody(&rr_l1BcchReqEvt, &req, sizeof req, RR_L1_MBX);
}

l1_BcchReq_t BcchReq()
{
    l1_BcchReq_t req{};
    req.Arfcn = pRRCtx->MainCell->Arfcn;
    // Clearing bit 0 takes CcchConf 0 and 1 both to timeslot 0, while 2, 4 and 6 already are the
    // timeslot number.
    req.Tn = static_cast<u8>(pRRCtx->MainCell->ServP->CcchConf & ~1u);
    return req;
}

// The types announced by the serving cell beside SI1 to SI4.
u16 AnnouncedSi(const rr_Cell_t& cell)
{
    u16 si = RR_SI1 | RR_SI2 | RR_SI3 | RR_SI4;
    if (cell.ServP->ExtInd) { si |= RR_SI2BIS; }
    if (const rr_ReselPar_t* r = cell.ReselP) {
        if (r->Si2Ter) { si |= RR_SI2TER; }
        if (r->Si2QPos != 255) { si |= RR_SI2QUA; }
        if (r->Si13Pos != 255) { si |= RR_SI13; }
    }
    return si;
}

}  // namespace

// Adds the TCs of the given types and never takes any away. The positions depend on ExtInd,
// Si2Ter, Si2QPos and Si13Pos of the serving cell, so without both parameter blocks nothing is
// changed, and a type the cell does not broadcast adds no TC.
extern "C" void rri_SetNeedTcInfo(rri_TcInfo_t* TcInfo, u16 NeededSi)
{
    rr_Data_t& ctx = *pRRCtx;
    if (ctx.MainCell == nullptr || ctx.MainCell->ServP == nullptr || ctx.MainCell->ReselP == nullptr) { return; }
    const rr_ServPar_t& s = *ctx.MainCell->ServP;
    const rr_ReselPar_t& r = *ctx.MainCell->ReselP;
    rri_TcInfo_t& t = *TcInfo;
    // Recorded even for a type that finds no TC below; rri_HandleInfoSchedule uses this set to
    // make the types count as unread.
    if (TcInfo == &ctx.Rri.NewNeedTc) { ctx.Rri.NewNeedSi |= NeededSi; }
    if ((NeededSi & RR_SI1) != 0) { Need(t, kNorm, 0); }
    if ((NeededSi & RR_SI2) != 0) { Need(t, kNorm, 1); }
    if ((NeededSi & RR_SI3) != 0) { Need(t, kNorm, 2), Need(t, kNorm, 6); }
    if ((NeededSi & RR_SI4) != 0) { Need(t, kNorm, 3), Need(t, kNorm, 7); }
    if ((NeededSi & RR_SI13) != 0) {
        // Position 0 shares TC 4 with other types, so several reads are asked for and the type is
        // noted as expected there. Position 1 is a block of the extended half, where one read will
        // do, and 255 adds nothing.
        if (r.Si13Pos == 0) {
            Need(t, kNorm, 4, kSharedTcReads);
            t.Si[0] |= RR_SI13;
        } else if (r.Si13Pos == 1) {
            Need(t, kExt, 0);
        }
    }
    if ((NeededSi & RR_SI2BIS) != 0 && s.ExtInd) {
        Need(t, kNorm, 5);
        t.Si[1] |= RR_SI2BIS;
        // When both are broadcast, SI2bis has TC 5 and SI2ter moves to TC 4, so asking for SI2bis
        // brings SI2ter with it.
        if (r.Si2Ter) {
            Need(t, kNorm, 4, kSharedTcReads);
            t.Si[0] |= RR_SI2TER;
        }
    }
    if ((NeededSi & RR_SI2TER) != 0 && r.Si2Ter) {
        // SI2ter gives way to SI2bis: TC 4 with ExtInd set, else TC 5. The index tc - 4 then
        // selects Si[0] or Si[1].
        const u8 tc = s.ExtInd ? 4 : 5;
        Need(t, kNorm, tc, s.ExtInd ? kSharedTcReads : 1);
        t.Si[tc - 4] |= RR_SI2TER;
    }
    if ((NeededSi & RR_SI2QUA) != 0) {
        // In the extended half no expected type is noted, which is why rri_CheckTcComplete handles
        // that TC in a branch of its own. In the normal half SI2quater uses TC 4 if SI2bis or
        // SI2ter is there too, with 64 reads, else TC 5 with 16.
        if (r.Si2QPos == 1) {
            Need(t, kExt, 5, kSi2QReadsShared);
        } else if (r.Si2QPos == 0 && (s.ExtInd || r.Si2Ter)) {
            Need(t, kNorm, 4, kSi2QReadsShared);
            t.Si[0] |= RR_SI2QUA;
        } else if (r.Si2QPos == 0) {
            Need(t, kNorm, 5, kSi2QReadsAlone);
            t.Si[1] |= RR_SI2QUA;
        }
    }
    if ((NeededSi & (RR_SI7 | RR_SI8)) != 0) { Need(t, kExt, 7), Need(t, kExt, 3); }
}

extern "C" void rri_AddNeedTcInfo(rri_TcInfo_t* TcInfo, u16 AddedSi) { rri_SetNeedTcInfo(TcInfo, AddedSi); }

// Takes the types out of what TC 4 and 5 must deliver to be complete; the bitmap and the counts
// stay as they are.
extern "C" void rri_RmvNeedTcInfo(rri_TcInfo_t* TcInfo, u16 RmvedSi)
{
    TcInfo->Si[0] &= static_cast<u16>(~RmvedSi);
    TcInfo->Si[1] &= static_cast<u16>(~RmvedSi);
}

extern "C" void rri_ResetNeedTcInfo(rri_TcInfo_t* TcInfo)
{
    *TcInfo = rri_TcInfo_t{};
    // Bits 0 to 3, 6 and 7: the blocks of SI1 to SI4. TC 4 and 5 stay out until a type needs them.
    // The counts become 1 everywhere because a set bit with count 0 means stop to
    // rri_SendL1BcchCfg.
    TcInfo->Tc[0] = 0xCF;
    for (auto& half : TcInfo->TcCnt) { std::fill(std::begin(half), std::end(half), u8{1}); }
}

extern "C" u16 rri_WhichSi(u8 SiChgeField)
{
    switch (SiChgeField) {
        case 0: return RR_SI_ALL;
        case 1: return RR_SI1;
        case 2: return RR_SI2 | RR_SI2BIS | RR_SI2TER | RR_SI2QUA;
        case 3: return RR_SI3 | RR_SI4 | RR_SI7 | RR_SI8;
        default:
            sxs_fprintf(RR_TRC_IDLE, "RR: SI_CHANGE_FIELD %u names no type", SiChgeField);
            return 0;
    }
}

extern "C" void rri_SendL1BcchCfg(const rri_TcInfo_t* Needed)
{
    rr_ServPar_t* s = ServP();
    if (s == nullptr) { return; }
    for (u8 half = 0; half < 2; ++half) {
        for (u8 tc = 0; tc < 8; ++tc) {
            const u8 bit = static_cast<u8>(1u << tc);
            if ((Needed->Tc[half] & bit) == 0) { continue; }
            // Either way the block counts as unread from here on. A nonzero count then marks it as
            // requested, while a zero count takes the mark away.
            s->RcvTc[half] &= static_cast<u8>(~bit);
            s->RcvTcCnt[half][tc] = 0;
            if (Needed->TcCnt[half][tc] != 0) {
                s->ReqTc[half] |= bit;
            } else {
                s->ReqTc[half] &= static_cast<u8>(~bit);
            }
        }
    }
    l1_BcchReq_t req = BcchReq();
    std::copy_n(Needed->Tc, 2, req.TcBitMap);
    std::memcpy(req.TcCnt, Needed->TcCnt, sizeof req.TcCnt);
    SendBcchReq(req);
}

extern "C" void rri_StopTc(u8 StopTcNorm, u8 StopTcExt)
{
    rr_ServPar_t* s = ServP();
    if (s == nullptr) { return; }
    s->ReqTc[0] &= static_cast<u8>(~StopTcNorm);
    s->ReqTc[1] &= static_cast<u8>(~StopTcExt);
    // The counts stay zero from BcchReq, and a set bit with a zero count is what expresses the
    // stop.
    l1_BcchReq_t req = BcchReq();
    req.TcBitMap[0] = StopTcNorm;
    req.TcBitMap[1] = StopTcExt;
    SendBcchReq(req);
}

extern "C" void rri_PrepCompleteBcch(rr_Cell_t* Cell)
{
    if (Cell == nullptr || Cell->ServP == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: complete BCCH reading of a cell without serving parameters, ignored");
        return;
    }
    rr_ServPar_t& s = *Cell->ServP;
    std::fill(std::begin(s.RcvTc), std::end(s.RcvTc), u8{0});
    std::fill(std::begin(s.ReqTc), std::end(s.ReqTc), u8{0});
    std::memset(s.RcvTcCnt, 0, sizeof s.RcvTcCnt);
    rri_ResetNeedTcInfo(&s.NeedTc);
    // rri_SetNeedTcInfo takes the positions from the serving cell and not from Cell, so another
    // cell keeps the plain need for SI1 to SI4.
    if (Cell == pRRCtx->MainCell) { rri_SetNeedTcInfo(&s.NeedTc, AnnouncedSi(*Cell)); }
    Cell->RcvSi = 0;
}

extern "C" void rri_ForgetBcchReq(void)
{
    pRRCtx->Rri.L1BcchReqSav = l1_BcchReq_t{};
    if (rr_ServPar_t* s = ServP()) { std::fill(std::begin(s->ReqTc), std::end(s->ReqTc), u8{0}); }
}

extern "C" void rri_RefreshBcchCfg(void)
{
    rr_Cell_t* main = pRRCtx->MainCell;
    if (main == nullptr || main->ServP == nullptr || main->ReselP == nullptr) { return; }
    rr_ServPar_t& s = *main->ServP;
    rri_ForgetBcchReq();   // a refresh is always asked for
    // Without SI13 there is no BCCH change mark to compare, so everything is read again. With it,
    // SI13 alone is enough to learn of a change, and nothing is sent if it has not been received
    // yet.
    if (main->ReselP->Si13Pos == 255) {
        main->RcvSi = 0;
        rri_SendL1BcchCfg(&s.NeedTc);
        return;
    }
    if ((main->RcvSi & RR_SI13) == 0) { return; }
    main->RcvSi &= static_cast<u16>(~RR_SI13);
    rri_TcInfo_t t{};
    rri_SetNeedTcInfo(&t, RR_SI13);
    rri_SendL1BcchCfg(&t);
}

// The masks repeat the positions chosen in rri_SetNeedTcInfo and must change with them: SI2 on TC
// 1, SI2bis on TC 5, SI2ter on TC 4 or, without SI2bis, on TC 5.
extern "C" void rri_ResetBaRcvTcInfo(u16 Si)
{
    rr_Cell_t* main = pRRCtx->MainCell;
    if (main == nullptr || main->ServP == nullptr) { return; }
    rr_ServPar_t& s = *main->ServP;
    const bool si2ter = main->ReselP != nullptr && main->ReselP->Si2Ter;
    if ((Si & RR_SI2) != 0) { s.RcvTc[0] &= static_cast<u8>(~0x02); }
    if ((Si & RR_SI2BIS) != 0 && s.ExtInd) {
        s.RcvTc[0] &= static_cast<u8>(~0x20);
        main->RcvSi &= static_cast<u16>(~RR_SI2BIS);
    }
    if ((Si & RR_SI2TER) != 0 && si2ter) {
        s.RcvTc[0] &= static_cast<u8>(s.ExtInd ? ~0x10 : ~0x20);
        main->RcvSi &= static_cast<u16>(~RR_SI2TER);
    }
}

// Needs a serving cell with ServP, and Tc1 and Tc2 from 0 to 7, since they index the counts of the
// normal half. Nothing is sent here; the change waits in NewSched.
extern "C" void rri_SysScheduleOnMain(u16 AddSi, u16 RmvSi, u16 MT, u8 Tc1, u8 Tc2)
{
    rr_Data_t& ctx = *pRRCtx;
    rr_Cell_t* main = ctx.MainCell;
    rr_ServPar_t& s = *main->ServP;
    if (ctx.Rri.NewSched == RRI_SCHED_ALL_NEEDED) {
        rri_SetNeedTcInfo(&s.NeedTc, RR_SI_ALL);
    } else {
        if (AddSi != 0) {
            rri_AddNeedTcInfo(&s.NeedTc, AddSi);
            // The second call also fills NewNeedSi. NewSched is raised only from none, so that a
            // wider change already waiting is not narrowed to the new types.
            rri_SetNeedTcInfo(&ctx.Rri.NewNeedTc, AddSi);
            if (ctx.Rri.NewSched == RRI_SCHED_NONE) { ctx.Rri.NewSched = RRI_SCHED_NEW_TYPES; }
        }
        if (RmvSi != 0) { rri_RmvNeedTcInfo(&s.NeedTc, RmvSi); }
    }
    main->RcvSi |= MT;
    for (u8 tc : {Tc1, Tc2}) {
        s.RcvTcCnt[0][tc] = 1;
        s.RcvTc[0] |= static_cast<u8>(1u << tc);
        s.ReqTc[0] &= static_cast<u8>(~(1u << tc));
    }
}

extern "C" void rri_CheckTcComplete(rr_Cell_t* Cell, u8 Tc, BOOL Ext, u16 Si)
{
    rr_ServPar_t& s = *Cell->ServP;
    const u8 half = Ext ? kExt : kNorm;
    const u8 bit = static_cast<u8>(1u << (Tc & 7));
    // These two blocks carry different types in turn, so the types received decide and not the
    // number of reads. If TC 4 must deliver SI2ter and SI13, SI13 alone leaves it open; once both
    // are in, the reads still outstanding are stopped.
    if (!Ext && (Tc == 4 || Tc == 5)) {
        const u16 expected = s.NeedTc.Si[Tc - 4];
        if (expected != 0 && (Cell->RcvSi & expected) == expected) {
            s.RcvTc[0] |= bit;
            if ((s.ReqTc[0] & bit) != 0) { rri_StopTc(bit, 0); }
        }
        return;
    }
    if (Ext && Tc == 5 && (Si & RR_SI2QUA) != 0 && (Cell->RcvSi & RR_SI2QUA) != 0) {
        s.RcvTc[1] |= bit;
        if ((s.ReqTc[1] & bit) != 0) { rri_StopTc(0, bit); }
        return;
    }
    // Other blocks are complete once read as often as needed, and the request mark goes without a
    // stop being sent.
    if (s.RcvTcCnt[half][Tc & 7] >= s.NeedTc.TcCnt[half][Tc & 7]) {
        s.RcvTc[half] |= bit;
        s.ReqTc[half] &= static_cast<u8>(~bit);
    }
}

namespace {

constexpr u32 kPsiRereadOnChange = RR_PSI2 | RR_PSI3 | RR_PSI3BIS | RR_PSI5;

// A camped SIM that wants GPRS on a cell with a PCCCH follows the schedule on the PBCCH, once:
// the change is forgotten when handled.
u8 HandlePbcchSchedule(rr_Data_t& ctx, rr_Cell_t& main)
{
    rr_ServPar_t& s = *main.ServP;
    const u8 sched = ctx.Rri.NewSched;
    ctx.Rri.NewSched = RRI_SCHED_NONE;
    switch (sched) {
        case RRI_SCHED_NEW_TYPES:
            main.RcvPsi &= ~s.NeedPTc.Psi;
            rri_SendL1PBcchCfg(&main, &s.NeedPTc);
            return 0;
        case RRI_SCHED_ALL_NEEDED:
            // Back to the BCCH: what was received there earlier no longer counts, so all of it is
            // read afresh.
            main.RcvSi = 0;
            return rri_Switch2Bcch();
        case RRI_SCHED_START_PBCCH: rri_StartPBcch(&main); return 0;
        case RRI_SCHED_TO_PBCCH: rri_Switch2PBcch(); return 0;
        case RRI_SCHED_EVERYTHING:
            main.ReqInfo |= RR_PSI2 | RR_PSI3 | RR_PSI3BIS;
            main.RcvPsi &= ~kPsiRereadOnChange;
            rri_PrepCompletePBcch(&main);
            rri_SendL1PBcchCfg(&main, &s.NeedPTc);
            return 0;
        default: return 0;
    }
}

// Every bit of RR_PCCH_USABLE must be set, and the state is compared without the bits outside
// FSM_STATE_MASK.
bool FollowsPbcch(const rr_Data_t& ctx, const rr_Cell_t& main)
{
    return ctx.GprsWanted && main.ReselP != nullptr && (main.ReselP->PcchStatus & RR_PCCH_USABLE) == RR_PCCH_USABLE &&
           (rri_CFsm[ctx.SimIndex].CurState & FSM_STATE_MASK) == RRI_CCAMPED;
}

}  // namespace

extern "C" BOOL rri_SchedOnPbcch(void)
{
    const rr_Cell_t* main = pRRCtx->MainCell;
    return main != nullptr && main->ServP != nullptr && FollowsPbcch(*pRRCtx, *main) ? TRUE : FALSE;
}

// On the BCCH path NewSched keeps its value after handling, whereas the PBCCH path resets it.
extern "C" u8 rri_HandleInfoSchedule(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rr_Cell_t* main = ctx.MainCell;
    if (main == nullptr || main->ServP == nullptr) { return 0; }
    if (FollowsPbcch(ctx, *main)) { return HandlePbcchSchedule(ctx, *main); }
    rr_ServPar_t& s = *main->ServP;
    switch (ctx.Rri.NewSched) {
        case RRI_SCHED_SI2Q_RESET:
        case RRI_SCHED_SI2Q_ONLY:
        case RRI_SCHED_NEW_TYPES:
            main->RcvSi &= static_cast<u16>(~ctx.Rri.NewNeedSi);
            // Types the cell does not broadcast (a BA-IND change asks for SI2bis and SI2ter)
            // leave nothing to read: layer 1 takes a request of no block as the end of the
            // whole reading, which would stop the BCCH read still under way.
            if ((ctx.Rri.NewNeedTc.Tc[0] | ctx.Rri.NewNeedTc.Tc[1]) != 0) { rri_SendL1BcchCfg(&ctx.Rri.NewNeedTc); }
            break;
        case RRI_SCHED_ALL_NEEDED:
            main->RcvSi = 0;
            rri_SendL1BcchCfg(&s.NeedTc);
            break;
        case RRI_SCHED_EVERYTHING: {
            // TC 4 and 5 may still have many reads outstanding. They are stopped before
            // rri_PrepCompleteBcch clears ReqTc, which is the only record here that they were
            // asked for.
            const u8 shared = s.ReqTc[0] & 0x30;
            if (shared != 0) { rri_StopTc(shared, 0); }
            main->ReqInfo = RR_REQ_INFO_BCCH;
            rri_PrepCompleteBcch(main);
            rri_SendL1BcchCfg(&s.NeedTc);
            break;
        }
        default: break;
    }
    return 0;
}
