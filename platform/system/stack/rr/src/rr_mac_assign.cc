// PACKET UPLINK ASSIGNMENT turned into a prepared L1_TBF_CFG_REQ and RRP_ULCONNECT_CNF, with its
// dynamic, extended dynamic, fixed and single-block allocations. A refusal leaves nothing
// prepared, so that nothing reaches layer 1 or RLU.
#include <bit>
#include <cstring>

#include "itf_mac.h"
#include "rr_evt.h"
#include "rr_mac_assign.h"
#include "rr_mac_internal.h"
#include "rr_mac_prep.h"
#include "rr_psi.h"
#include "rr_rrp.h"
#include "rr_task.h"
#include "rr_trace.h"
#include "sap_cust.h"

namespace {

// One decoded message at a time in the task.
c_PUplink_Assignment_Msg g_pua;

// T3168's and T3162's successors: the assignment answered the request.
void StopRequestTimers()
{
    // Runs only after the message has been decoded and its allocation form accepted; an assignment
    // dropped before that leaves both timers running.
    rr_StopTimer(RRP_T3168_EXP, nullptr, RR_TASK_MBX);
    rr_StopTimer(RRP_T3162_EXP, nullptr, RR_TASK_MBX);
}

bool Refuse(rrd_L1Con_t* con, const char* why)
{
    sxs_fprintf(RR_TRC_ERR, "RR: PACKET UPLINK ASSIGNMENT refused: %s", why);
    rrp_FreePrepared(con);
    return false;
}

u8 CountTs(u8 ts) { return static_cast<u8>(std::popcount(ts)); }

}  // namespace

// The reference to the context pointer is what makes a newly created connection stay in L1ConI or
// L1ConN. Without create the result can be null, which the allocation handlers test for; even with
// create it is null when no connection could be made.
rrd_L1Con_t* rrp_PrepCon(BOOL ConI, bool create)
{
    rrd_L1Con_t*& con = ConI ? pRRCtx->Rrd.L1ConI : pRRCtx->Rrd.L1ConN;
    if (con == nullptr && create) { con = rrp_NewL1Con(RRP_CONN_OTHER); }
    return con;
}

Msg_t* rrp_NewPrepMsg(u32 Id, u32 BodySize)
{
    void* m = _sxr_HMalloc(sizeof(MsgHead_t) + BodySize, SXR_POOL_IDX);
    if (m == nullptr) { return nullptr; }
    // The handlers rely on the zeroed body: ParamBitmap and TBFBitmap are built up with OR, and
    // fields for absent elements are simply not written.
    std::memset(m, 0, sizeof(MsgHead_t) + BodySize);
    il_Head(m)->Id = Id;
    il_Head(m)->SimId = pRRCtx->SimIndex;
    return static_cast<Msg_t*>(m);
}

// Frees the layer-1 request of Con and the confirm kept in the context. Both pointers are cleared
// so that a second call cannot free the same message twice. With a null Con only the confirm goes.
void rrp_FreePrepared(rrd_L1Con_t* Con)
{
    if (Con != nullptr) {
        mac_Free(Con->rrp_L1Con.L1Param);
        Con->rrp_L1Con.L1Param = nullptr;
    }
    mac_Free(Gprs().RlcCon);
    Gprs().RlcCon = nullptr;
}

// The flag and the values are set together, so layer 1 sees downlink power control only if the
// assignment had a P0.
void rrp_CopyP0(l1_CmnAssgt_t& Cmn, u8 P0, u8 BtsPwrCtrlMode, u8 PrMode)
{
    Cmn.ParamBitmap |= RRP_PB_DL_PWR;
    Cmn.DlPwrCtrl = l1_DlPwrCtrl_t{.P0 = P0, .BtsPwrCtrlMode = BtsPwrCtrlMode, .PrMode = PrMode};
}

// Without serving cell parameters the confirm keeps the zeros from rrp_NewPrepMsg.
void rrp_CellIntoCnf(rrp_UlConnectCnf_t& Cnf)
{
    const rr_ServPar_t* sp = pRRCtx->MainCell != nullptr ? pRRCtx->MainCell->ServP : nullptr;
    if (sp == nullptr) { return; }
    Cnf.BsCvMax = sp->BsCvMax;
    Cnf.PanDec = sp->PanDec;
    Cnf.PanInc = sp->PanInc;
    Cnf.PanMax = sp->PanMax;
    Cnf.PfcNwkSupp = sp->PfcSupport;
    // Needs support on both sides, the mobile's own and the one the cell announces.
    Cnf.ExtendedTBF = sxs_IsExtULTBFSupported() && sp->NwExtUTbf ? 1 : 0;
}

// Takes the result of rrp_HdleFreqParam. Only a rejected list, result 1, in a cell with a PCCCH
// leads to RRP_ABN_TO_CCCH; an unknown allocation, result 2, leads to a retry.
u8 rrp_FreqFailRelType(u8 FreqResult)
{
    const rr_Cell_t* cell = pRRCtx->MainCell;
    const bool pccch = cell != nullptr && cell->ReselP != nullptr && (cell->ReselP->PcchStatus & RR_PCCH_PRESENT) != 0;
    return FreqResult == 1 && pccch ? RRP_ABN_TO_CCCH : RRP_ABN_RETRY;
}

// Fills the layer-1 request, the confirm for RLU and the MAC data from one dynamic allocation. The
// timeslot bitmap and its count are built in the same loop, and rrp_HdlePUlAss uses the count
// afterwards to detect an assignment without any uplink timeslot.
void rrp_HdleDynamic(const c_Dynamic_Alloc_struct* Dyn, l1_TBFCfgReq_t* Cfg, BOOL ConI, rrp_UlConnectCnf_t* Cnf, u32 Timestamp)
{
    l1_CmnAssgt_t& c = Cfg->CmnAssgt;
    rrd_L1Con_t* con = rrp_PrepCon(ConI, false);
    mac_Data_t& m = Mac();
    Cfg->TBFBitmap |= RRP_TBF_DYN;
    c.MacMode = Dyn->ExtDynAlloc ? 3 : 2;
    if (con != nullptr) { con->rrp_L1Con.MacMode = c.MacMode; }
    // A dynamic allocation carries no BTS power control mode, as ReadDynamic shows by passing no
    // destination for it; 0xFF takes its place.
    if (Dyn->P0_Present) { rrp_CopyP0(c, Dyn->P0, 0xFF, Dyn->PrMode); }
    Cfg->MacDyn.USFGranularity = Dyn->UsfGranularity;
    m.UsfGranularity = Dyn->UsfGranularity;
    if (Dyn->UplinkTFI_Present) {
        c.TFI[0] = Dyn->UplinkTFI;
        m.UlTFINext = Dyn->UplinkTFI;
        c.ParamBitmap |= RRP_PB_UL_TFI;
    } else {
        m.UlTFINext = MAC_NO_TFI;
    }
    Cnf->UsfGranularity = Dyn->UsfGranularity;
    if (Dyn->RlcDataBlocksGranted_Present) {
        Cnf->CloseEnded = 1;
        // The field is coded with an offset of 9: 0 grants 9 blocks and 255 grants 264, which no
        // longer fits in 8 bits, hence the cast to u16.
        Cnf->BlockGranted = static_cast<u16>(Dyn->RlcDataBlocksGranted + 9);
    } else {
        Cnf->CloseEnded = 2;
    }
    if (Dyn->StartTime_Present) {
        rrp_HdleST(&Dyn->StartTime, &c, Timestamp);
    } else {
        // Marks the absence of a starting time, as 0 would be a valid frame number.
        c.ST = 0xFFFF;
    }
    Gprs().Flags |= RRP_F_CFG_SENT | RRP_F_UL_CFG_SENT;
    if (Dyn->Alpha_Present) {
        c.ParamBitmap |= RRP_PB_PWR;
        c.PwrCtrl.Alpha = Dyn->Alpha;
    } else {
        c.PwrCtrl.Alpha = 0xFF;
    }
    c.TsAlloc[0] = 0;
    m.NbUlAllocTs = 0;
    for (u8 n = 0; n < 8; ++n) {
        // Preset for all eight timeslots before the presence test, so an unassigned timeslot
        // cannot match a USF, whose valid values are 0 to 7.
        Cfg->MacDyn.USF[n] = 0xFF;
        c.PwrCtrl.Gamma[n] = 0xFF;
        if (!Dyn->Tn_Present[n]) { continue; }
        // Timeslots 2 and 3 present give 0x20 | 0x10 = 0x30 and NbUlAllocTs = 2.
        c.TsAlloc[0] = static_cast<u8>(c.TsAlloc[0] | (0x80u >> n));
        Cfg->MacDyn.USF[n] = Dyn->Usf[n];
        if (Dyn->Alpha_Present) { c.PwrCtrl.Gamma[n] = Dyn->Gamma[n]; }
        ++m.NbUlAllocTs;
    }
    if (con != nullptr) { con->rrp_L1Con.TsBitmap[RRP_TS_UL_NEW] = c.TsAlloc[0]; }
}

// Needs the whole rrp_TBFCfg_t, not just the request in it, because the expanded bitmap is placed
// in the same message. Timeslots and their count have to be known before the bitmap is built, and
// the bitmap before BlockGranted is read.
void rrp_HdleFixed(const c_Fixed_Alloc_struct* Fix, rrp_TBFCfg_t* Cfg, BOOL ConI, rrp_UlConnectCnf_t* Cnf, u32 Timestamp)
{
    l1_TBFCfgReq_t& r = Cfg->Req;
    l1_CmnAssgt_t& c = r.CmnAssgt;
    rrd_L1Con_t* con = rrp_PrepCon(ConI, false);
    mac_Data_t& m = Mac();
    r.TBFBitmap |= RRP_TBF_FIXED;
    c.MacMode = 4;
    if (Fix->UplinkTFI_Present) {
        c.TFI[0] = Fix->UplinkTFI;
        m.UlTFINext = Fix->UplinkTFI;
        c.ParamBitmap |= RRP_PB_UL_TFI;
    } else {
        m.UlTFINext = MAC_NO_TFI;
    }
    u8 ts = 0;
    if (Fix->UlTsAlloc_Present) {
        // The timeslots come either as an explicit bitmap or implicitly from the power control
        // element, where a gamma marks its timeslot as assigned: gammas for timeslots 1 and 2 give
        // 0x60.
        ts = Fix->UlTsAlloc;
    } else if (Fix->PwrCtrl_Present) {
        c.ParamBitmap |= RRP_PB_PWR;
        rrp_HdlePwrCtrlParam(&Fix->PwrCtrl, &c.PwrCtrl);
        for (u8 n = 0; n < 8; ++n) {
            if (Fix->PwrCtrl.Gamma_Present[n]) { ts = static_cast<u8>(ts | (0x80u >> n)); }
        }
    }
    c.TsAlloc[0] = ts;
    m.NbUlAllocTs = CountTs(ts);
    r.MacFixed.DlCtrlTs = Fix->DlCtrlTs;
    if (Fix->P0_Present) { rrp_CopyP0(c, Fix->P0, Fix->BtsPwrCtrlMode, Fix->PrMode); }
    rrp_Ctx_t& g = Gprs();
    if ((g.Flags & RRP_F_ZERO_OCTETS) != 0 || Fix->FinalAlloc) {
        // The flag is used up by this allocation, so it does not make the next one close-ended.
        g.Flags &= ~RRP_F_ZERO_OCTETS;
        Cnf->CloseEnded = 1;
    } else {
        Cnf->CloseEnded = 2;
    }
    g.Flags |= RRP_F_CFG_SENT | RRP_F_UL_CFG_SENT;
    rrp_HdleST(&Fix->StartTime, &c, Timestamp);
    // BlocksOrPeriods counts only together with a length: ReadFixedBitmap does not read it in the
    // form without one, and the bits then stand for single blocks.
    const rrp_FixedBitmap_t bm{.BlockPeriod = static_cast<BOOL>(Fix->BitmapLen != 0 && Fix->BlocksOrPeriods != 0),
                               .OrigLen = Fix->BitmapBits,
                               .TsBitmap = ts,
                               .NbTs = m.NbUlAllocTs,
                               .Orig = Fix->Bitmap,
                               .Dest = Cfg->Bitmap};
    r.MacFixed.AllocationLen = rrp_BuildAllocBitmap(&bm, ConI);
    // Points into the very message that holds the request, so the bitmap lives exactly as long as
    // that message; a copy of the request alone would still refer to the original.
    r.MacFixed.AllocationBitmap = Cfg->Bitmap;
    if (con != nullptr) {
        con->rrp_L1Con.MacMode = 4;
        con->rrp_L1Con.TsBitmap[RRP_TS_UL_NEW] = ts;
        // AllocLen was set by rrp_BuildAllocBitmap just above, provided the connection exists; it
        // counts blocks, not block periods.
        Cnf->BlockGranted = con->rrp_L1Con.AllocLen;
    }
}

// Decodes the received message, then prepares the layer-1 request and the confirm without sending
// either. On TRUE they wait in the connection's L1Param and in RlcCon. The order matters: checks
// that drop the message come before the timers are stopped, and the multislot check follows the
// allocation it examines.
BOOL rrp_HdlePUlAss(BOOL ConI)
{
    const IlBody_t* il = il_Body(pRRCtx->RecMsg);
    // The number of bits left after the start offset within the data.
    const long bits = static_cast<long>(il->DataLen) * 8 - il->DataOffset;
    IsPUlAss = 1;
    if (bits <= 0 || DECODE_c_PUplink_Assignment_Msg(il->Data, il->DataOffset, &g_pua, bits) <= 0) {
        sxs_fprintf(RR_TRC_CONN, "RR: PACKET UPLINK ASSIGNMENT not decoded");
        return FALSE;
    }
    const c_PUplink_Assignment_Msg& a = g_pua;
    rrd_L1Con_t* con = rrp_PrepCon(ConI, true);
    if (con == nullptr) { return FALSE; }
    const u8 mode = con->rrp_L1Con.MacMode;
    if ((a.AllocType == 1 && mode == 4) || (a.AllocType == 3 && mode == 2)) {
        return Refuse(nullptr, "allocation form differs from the TBF's");
    }
    StopRequestTimers();
    // An earlier assignment may still have messages prepared; they are freed before the pointers
    // are overwritten, else they would leak.
    rrp_FreePrepared(con);
    Msg_t* cfgMsg = rrp_NewPrepMsg(L1_TBF_CFG_REQ, sizeof(rrp_TBFCfg_t));
    Msg_t* cnfMsg = rrp_NewPrepMsg(RRP_ULCONNECT_CNF, sizeof(rrp_UlConnectCnf_t));
    // Both pointers are stored before the test for null, so Refuse also frees the one that was
    // allocated when the other failed.
    con->rrp_L1Con.L1Param = cfgMsg;
    Gprs().RlcCon = cnfMsg;
    if (cfgMsg == nullptr || cnfMsg == nullptr) { return Refuse(con, "no memory"); }
    rrp_TBFCfg_t& cfg = *rrp_PrepBody<rrp_TBFCfg_t>(cfgMsg);
    rrp_UlConnectCnf_t& cnf = *rrp_PrepBody<rrp_UlConnectCnf_t>(cnfMsg);
    cfg.Req.TBFBitmap = RRP_TBF_UL;
    l1_CmnAssgt_t& c = cfg.Req.CmnAssgt;
    cnf.CS = a.ChCodingCmd;
    cnf.TlliBlockCS = a.TlliBlockCc;
    rrp_CellIntoCnf(cnf);
    c.ParamBitmap |= RRP_PB_TA;
    (void)rrp_HdlePTimAdv(&a.PTA, &c.GPTimAdv, 0);
    if (a.FreqParam_Present && rrp_HdleFreqParam(&a.FreqParam, &c) != 0) { return Refuse(con, "frequency parameters"); }
    // The reception frame, the base for relative starting times.
    const u32 ts = il_Hdr<mac_CtrlDataInd_t>(pRRCtx->RecMsg)->Timestamp;
    switch (a.AllocType) {
        case 1:
            rrp_HdleDynamic(&a.Dyn, &cfg.Req, ConI, &cnf, ts);
            break;
        case 3:
            rrp_HdleFixed(&a.Fixed, &cfg, ConI, &cnf, ts);
            rr_StopTimer(RRP_T3188_EXP, nullptr, RR_TASK_MBX);
            break;
        case 2: {
            const c_Single_Block_Alloc_struct& s = a.Single;
            c.MacMode = 1;
            con->rrp_L1Con.MacMode = 1;
            Mac().NbUlAllocTs = 1;
            // One block on one timeslot: Tn 3 gives 0x10. The gamma is set for that timeslot only,
            // the others keep 0xFF.
            c.TsAlloc[0] = static_cast<u8>(0x80u >> (s.Tn & 7));
            con->rrp_L1Con.TsBitmap[RRP_TS_UL_NEW] = c.TsAlloc[0];
            std::memset(c.PwrCtrl.Gamma, 0xFF, sizeof c.PwrCtrl.Gamma);
            c.PwrCtrl.Alpha = s.AlphaGamma_Present ? s.Alpha : 0xFF;
            if (s.AlphaGamma_Present) { c.PwrCtrl.Gamma[s.Tn & 7] = s.Gamma; }
            if (s.P0_Present) { rrp_CopyP0(c, s.P0, s.BtsPwrCtrlMode, s.PrMode); }
            Gprs().Flags |= RRP_F_CFG_SENT | RRP_F_UL_CFG_SENT;
            rrp_HdleST(&s.StartTime, &c, ts);
            break;
        }
        default:
            return Refuse(con, "no allocation");
    }
    if (!rrp_Allocation(&cfg.Req)) { return Refuse(con, "multislot class"); }
    // The multislot check does not cover this: with a downlink TBF running, the receive timeslots
    // alone can satisfy it while the uplink bitmap is empty.
    if (Mac().NbUlAllocTs == 0) { return Refuse(con, "no uplink timeslot"); }
    cnf.NTS = Mac().NbUlAllocTs;
    return TRUE;
}
