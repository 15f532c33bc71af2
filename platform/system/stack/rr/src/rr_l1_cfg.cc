// Paging, random-access and channel-stop requests to layer 1.
#include "rr_l1_cfg.h"

#include <cstring>

#include "rr_bcch_sched.h"
#include "rr_ctx.h"
#include "rr_gma.h"
#include "rr_rach.h"
#include "rr_trace.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"

namespace {

constexpr u16 kConnectionMachineTrc = 0x95;
constexpr u8 kMultiframe51 = 51;
constexpr u8 kMultiframe52 = 52;
constexpr u8 kAllPagingGroups = 255;
// The value equals kAllPagingGroups but belongs to another field: this one is compared with a
// PCCCH description's Maio, the other is written to the request's Group.
constexpr u8 kNoHopping = 255;

bool Combined(const rr_ServPar_t& s) { return s.CcchConf == 1; }

// The single number m holds both paging results: m / n selects the CCCH timeslot and m % n the
// group on it. It stays below bsCcChans x n.
struct Paging {
    u8 bsCcChans;
    u8 n;
    u16 m;   // ImsiMod1000 mod (BS_CC_CHANS x N)
};

bool PagingOf(const rr_Cell_t* cell, Paging& p)
{
    // A false result here also means that p is not usable; on true neither factor is zero, so the
    // modulus below has a valid divisor.
    if (!rr_ComputeBsCcChansN(cell, &p.bsCcChans, &p.n)) { return false; }
    // With two channels and N = 40, ImsiMod1000 = 615 gives m = 615 % 80 = 55: timeslot index 55 /
    // 40 = 1 and group 55 % 40 = 15.
    p.m = static_cast<u16>(pRRCtx->Rri.ImsiMod1000 % (p.bsCcChans * p.n));
    return true;
}

// Hsn and Maio are left as they are, so the request has to be zeroed beforehand, as
// rr_SndL1PccchReq does.
void OneFrequency(l1_FreqParam_t& f, u16 arfcn)
{
    f.NbArfcn = 1;
    f.MA[0] = arfcn;
}

// Called only after a request has been filled completely, so a refused configuration keeps its
// change flags.
void ClearPagingChange(rr_Cell_t* cell)
{
    cell->Status &= static_cast<u16>(~(RR_CELL_PAG_CHANGED | RR_CELL_CCCH_CHANGED));
}

// The PCCCH of the mobile's group: its carrier or hopping list; false when it has none.
bool PcchChannel(l1_PCchReq_t* req, const rr_ServPar_t& s)
{
    const u16 imsi = pRRCtx->Rri.ImsiMod1000;
    // The count is tested before it serves as divisor below. rr_SetPPag relies on this too: it
    // divides by BsPccChans only after this function has returned true.
    if (s.PCcchDsc == nullptr || s.BsPccChans == 0) {
        sxs_fprintf(RR_TRC_ERR, "RR: PCCCH without descriptions, paging not configured");
        return false;
    }
    const rri_PCcchDsc_t& d = s.PCcchDsc[imsi % s.BsPccChans];
    if (d.Maio == kNoHopping) {
        OneFrequency(req->FreqParam, d.Arfcn);
    } else {
        // A hopping description names its mobile allocation by number, and the list has to be
        // known in the serving parameters already; if it is not, the request is given up rather
        // than sent without frequencies.
        if (!rr_SetHopFreqParam(&req->FreqParam, &s, d.MaNb, d.Maio)) {
            sxs_fprintf(RR_TRC_ERR, "RR: PCCCH allocation %u unknown, paging not configured", d.MaNb);
            return false;
        }
    }
    req->Tn = d.Tn;
    req->Tsc = d.Tsc;
    return true;
}

}  // namespace

// Hsn and the frequencies come from the stored allocation, Maio from the caller. Freq is not
// written at all when the number is unknown or its slot has no list. The list is copied, so the
// request does not point into the cell's data.
extern "C" BOOL rr_SetHopFreqParam(l1_FreqParam_t* Freq, const rr_ServPar_t* ServP, u8 MaNb, u8 Maio)
{
    const u8 slot = rr_FindGMa(ServP, MaNb);
    if (slot == RR_NO_SLOT || ServP->GMa[slot].FreqL == nullptr) { return FALSE; }
    const rr_GprsMa_t& g = ServP->GMa[slot];
    Freq->NbArfcn = g.FreqNb;
    Freq->Hsn = g.Hsn;
    Freq->Maio = Maio;
    std::memcpy(Freq->MA, g.FreqL, g.FreqNb * sizeof(u16));
    return TRUE;
}

// Body is copied behind the message header, so callers may pass a local variable and remain owners
// of it. TRUE means that the message was handed to sxr_Send; callers set their "paging active"
// status bits only then.
extern "C" BOOL rr_SendL1Req(u32 Id, const void* Body, u16 Size)
{
    auto* msg = static_cast<u8*>(_sxr_HMalloc(sizeof(MsgHead_t) + Size, SXR_POOL_IDX));
    if (msg == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: no memory for layer-1 request 0x%lx", static_cast<unsigned long>(Id));
        return FALSE;
    }
    auto* head = reinterpret_cast<MsgHead_t*>(msg);
    head->Id = Id;
    head->SimId = pRRCtx->SimIndex;
    if (Size != 0) { std::memcpy(msg + sizeof(MsgHead_t), Body, Size); }
    sxr_Send(msg, L1_MBX, 0);
    return TRUE;
}

// CcchConf 4, BsAgBlksRes 2 and BsPaMfrms 3 give 4 / 2 + 1 = 3 channels and N = (9 - 2) x (3 + 2)
// = 35. Both outputs are written on success only, and neither is then zero, which the callers'
// divisions depend on.
extern "C" BOOL rr_ComputeBsCcChansN(const rr_Cell_t* Cell, u8* BsCcChans, u8* N)
{
    const rr_ServPar_t* s = Cell->ServP;
    if (s == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: cell %u without system information, no paging", Cell->Arfcn);
        return FALSE;
    }
    const u8 blocks = (s->CcchConf & 1) != 0 ? 3 : 9;   // an odd configuration shares with SDCCHs
    // Access grant reservation can leave no paging block: no group exists then.
    if (s->BsAgBlksRes >= blocks) {
        sxs_fprintf(RR_TRC_ERR, "RR: cell %u reserves %u of %u blocks, no paging", Cell->Arfcn, s->BsAgBlksRes, blocks);
        return FALSE;
    }
    *BsCcChans = static_cast<u8>(s->CcchConf / 2 + 1);
    *N = static_cast<u8>((blocks - s->BsAgBlksRes) * (s->BsPaMfrms + 2));
    return TRUE;
}

// Ts0 forces timeslot 0 whatever the mobile's CCCH group is; the paging group is computed the same
// way in both cases. FALSE means that Cell has no usable paging parameters.
extern "C" BOOL rr_SetPag(l1_CchReq_t* Req, rr_Cell_t* Cell, u8 Mode, BOOL Ts0)
{
    Paging p{};
    if (!PagingOf(Cell, p)) { return FALSE; }
    const rr_ServPar_t& s = *Cell->ServP;
    Req->Arfcn = Cell->Arfcn;
    Req->BcchSdcchComb = Combined(s) ? 1 : 0;
    Req->BsAgBlkRes = s.BsAgBlksRes;
    // The broadcast field counts from 0 while the paging period counts from 2 multiframes, hence
    // the same + 2 as in the computation of N.
    Req->BsPaMfrms = static_cast<u8>(s.BsPaMfrms + 2);
    Req->Group = static_cast<u8>(p.m % p.n);
    // CCCHs sit on the even timeslots, so the channel indexes 0 to 3 become timeslots 0, 2, 4 and
    // 6.
    Req->Tn = Ts0 ? 0 : static_cast<u8>(2 * (p.m / p.n));
    Req->Mode = Mode;
    ClearPagingChange(Cell);
    return TRUE;
}

extern "C" void rr_SndL1CcchReq(rr_Cell_t* Cell, u8 Mode, BOOL Ts0)
{
    l1_CchReq_t req{};
    if (!rr_SetPag(&req, Cell, Mode, Ts0)) { return; }
    const Fsm_t* fsm = pRRCtx->Fsm;
    req.Cause = fsm != nullptr && fsm->TrcId == kConnectionMachineTrc ? 1 : 0;
    // The status bit is what rr_StopL1Chans looks at later, so it must not be set for a request
    // that never left.
    if (rr_SendL1Req(L1_CCH_REQ, &req, sizeof(req))) { Cell->Status |= RR_CELL_CCCH_PAG; }
}

// Refused is set at the start and cleared only once the request is complete, so each early return
// counts as a refusal. The return value tells the channel type, TRUE for CCCH, and is TRUE on a
// refusal as well: look at Refused before using it.
extern "C" BOOL rr_SetPPag(l1_PCchReq_t* Req, rr_Cell_t* Cell, u8 Mode, BOOL* Refused)
{
    *Refused = TRUE;
    const rr_ReselPar_t* r = Cell->ReselP;
    Paging p{};
    if (r == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: cell %u without reselection parameters, no packet paging", Cell->Arfcn);
        return TRUE;
    }
    if (!PagingOf(Cell, p)) { return TRUE; }
    const rr_ServPar_t& s = *Cell->ServP;
    const u16 imsi = pRRCtx->Rri.ImsiMod1000;
    // All bits of RR_PCCH_USABLE have to be set for the PCCCH; a partial set falls back to the
    // CCCH.
    const bool onCcch = (r->PcchStatus & RR_PCCH_USABLE) != RR_PCCH_USABLE;
    Req->Arfcn = Cell->Arfcn;
    Req->BcchSdcchComb = Combined(s) ? 1 : 0;
    Req->SplitPagingCycle = psap_StackCfg != nullptr ? psap_StackCfg->SplitPgCycle : 0;
    Req->Mode = Mode;
    if (onCcch) {
        OneFrequency(Req->FreqParam, Cell->Arfcn);
        Req->MultiframeType = kMultiframe51;
        Req->Tn = static_cast<u8>(2 * (p.m / p.n));
        Req->Tsc = Cell->Bsic & 7;
        Req->AgBlkRes = s.BsAgBlksRes;
        Req->PBcchBlks = 0;
        Req->Group = static_cast<u16>(imsi / (p.n * p.bsCcChans) + imsi % p.n);
    } else {
        // This has to come before the group below, since it rules out a BsPccChans of zero.
        if (!PcchChannel(Req, s)) { return TRUE; }
        Req->MultiframeType = kMultiframe52;
        Req->AgBlkRes = s.BsPAgBlksRes;
        Req->PBcchBlks = r->PbcchBlks;
        Req->Group = Mode == 4 ? kAllPagingGroups : static_cast<u16>(imsi / s.BsPccChans);
        Req->Pb = r->Pb;
    }
    *Refused = FALSE;
    ClearPagingChange(Cell);
    return onCcch ? TRUE : FALSE;
}

// The request is built in a pool block, then copied into the message by rr_SendL1Req. The block
// therefore stays owned here and is freed whether or not anything was sent. Without memory the
// answer is TRUE, the CCCH case.
extern "C" BOOL rr_SndL1PccchReq(rr_Cell_t* Cell, u8 Mode)
{
    auto* req = static_cast<l1_PCchReq_t*>(_sxr_HMalloc(sizeof(l1_PCchReq_t), SXR_POOL_IDX));
    if (req == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: no memory for packet paging");
        return TRUE;
    }
    std::memset(req, 0, sizeof(*req));
    BOOL refused = FALSE;
    const BOOL onCcch = rr_SetPPag(req, Cell, Mode, &refused);
    if (!refused && rr_SendL1Req(L1_PCCH_REQ, req, sizeof(*req))) {
        Cell->Status |= onCcch ? RR_CELL_CCCH_PAG : RR_CELL_PCCCH_PAG;
    }
    void* block = req;
    _sxr_HFree(&block);
    return onCcch;
}

// Gives 0 without a serving cell or its parameters. The value depends on the combined
// configuration as well as on TxInteger.
extern "C" u8 rr_GetS(void)
{
    const rr_ServPar_t* s = pRRCtx->MainCell != nullptr ? pRRCtx->MainCell->ServP : nullptr;
    if (s == nullptr) { return 0; }
    return rr_SOfTxInteger(s->TxInteger, Combined(*s) ? TRUE : FALSE);
}

extern "C" void rr_L1UpdRachParam(void)
{
    rr_Cell_t* main = pRRCtx->MainCell;
    if (main == nullptr || main->ServP == nullptr || main->ReselP == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: no serving cell parameters for the random access");
        return;
    }
    const rr_ServPar_t& s = *main->ServP;
    l1_RachUpdtReq_t req{};
    req.TxPower = main->ReselP->MsTxPwrMaxCcch;
    const rrd_Access_t* access = pRRCtx->Rrd.Access;
    // Packet access parameters apply only while an access is under way on the PCCCH; with no
    // access at all the CCCH values are used.
    if (access != nullptr && (access->Type & RRD_ACC_PCCCH) != 0) {
        // The mask keeps the index within the four radio priorities of MaxRetrans and PersLev.
        const u8 prio = pRRCtx->Mac.RadioPrio & 3;
        req.S = s.GprsAcc.S;
        req.T = s.GprsAcc.TxInteger;
        req.NbMaxRetrans = s.GprsAcc.MaxRetrans[prio];
        req.PersistenceLevel = s.GprsAcc.PersLev[prio];
        pRRCtx->Mac.PersLev = req.PersistenceLevel;
    } else {
        req.S = rr_GetS();
        // On the CCCH path the broadcast fields are table indexes, masked to 4 and 2 bits, whereas
        // the GprsAcc values above are passed on as stored.
        req.T = rr_TxInteger[s.TxInteger & 0x0F];
        req.NbMaxRetrans = rr_MaxRetrans[s.MaxRetrans & 3];
        req.PersistenceLevel = 0;
    }
    main->Status &= static_cast<u16>(~RR_CELL_CCCH_CHANGED);
    rr_SendL1Req(L1_RACHUPDT_REQ, &req, sizeof(req));
}

// CCCH, PCCCH and PBCCH are stopped only if the serving cell's status shows them active, and the
// status is cleared at once, so a repeated stop does not ask for them again. Other channels in
// Mask are passed on unchecked.
extern "C" void rr_StopL1Chans(u8 Mask)
{
    rr_Cell_t* main = pRRCtx->MainCell;
    // The three tracked channels are taken out first and put back one by one below; without a
    // serving cell they stay out.
    u8 stop = Mask & static_cast<u8>(~(RR_L1_CH_CCCH | RR_L1_CH_PCCCH | RR_L1_CH_PBCCH));
    if (main != nullptr) {
        if ((Mask & RR_L1_CH_CCCH) != 0 && (main->Status & RR_CELL_CCCH_PAG) != 0) {
            stop |= RR_L1_CH_CCCH;
            main->Status &= static_cast<u16>(~RR_CELL_CCCH_PAG);
        }
        if ((Mask & RR_L1_CH_PCCCH) != 0 && (main->Status & RR_CELL_PCCCH_PAG) != 0) {
            stop |= RR_L1_CH_PCCCH;
            main->Status &= static_cast<u16>(~RR_CELL_PCCCH_PAG);
        }
        rr_ReselPar_t* r = main->ReselP;
        if ((Mask & RR_L1_CH_PBCCH) != 0 && r != nullptr && (r->PbcchStatus & (RR_PBCCH_READING | RR_PBCCH_PSI1_REFRESH)) != 0) {
            stop |= RR_L1_CH_PBCCH;
            r->PbcchStatus &= static_cast<u8>(~(RR_PBCCH_READING | RR_PBCCH_PSI1_REFRESH));
        }
    }
    // Layer 1 forgets its whole BCCH reading with the stop: so does RR, else a request equal to
    // the last one would be taken for a reading layer 1 still has and never sent.
    if ((stop & RR_L1_CH_BCCH) != 0) { rri_ForgetBcchReq(); }
    if (stop != 0) {
        const l1_StopChReq_t req{stop};
        rr_SendL1Req(L1_STOP_CH_REQ, &req, sizeof(req));
    }
}
