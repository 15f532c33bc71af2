// The layer-1 connection request of an assignment or a handover: channel type, frequency
// parameters before and after the starting time, channel mode with its MultiRate configuration,
// ciphering, cell options and the handover's synchronisation. Every list is decoded whole and
// checked before anything reaches layer 1: a failure frees the record and leaves the cause in
// RrNwCause.
#include <algorithm>
#include <cstring>

#include "cod_bits.h"
#include "cod_sets.h"
#include "rr_ded.h"
#include "rr_rrd.h"
#include "rr_evt.h"
#include "rr_frq.h"
#include "rr_gma.h"
#include "rr_heap.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"
#include "rr_util.h"

namespace {

// {layer-1 channel mode, ApiChanMode bit}: signalling only and speech versions 1 to 3.
struct ModeRow {
    u8 l1;
    u8 api;
};
// The api column is tested against ChanModeSupport, so each row needs a bit of its own: mode 0x41
// gives 8, which a support mask of 0x07 refuses.
constexpr ModeRow kL1ToApiChanMode[] = {{0x00, 1}, {0x01, 2}, {0x21, 4}, {0x41, 8}};

// Returning false lets a check end in "return Fail(...)". Functions that return a pointer call it
// for the cause alone and return nullptr themselves.
bool Fail(u8 cause, const char* why)
{
    pRRCtx->Rrd.GsmCtx.RrNwCause = cause;
    sxs_fprintf(RR_TRC_CONN, "RR: connection refused (cause %u): %s", cause, why);
    return false;
}

// One side of the starting time as the command describes it.
struct FrqSource {
    // Must be set, as FillFrqParam dereferences it unchecked. The pointers lead into the decoded
    // message and own nothing; a null list means it was absent.
    const c_TChDesc* chDesc = nullptr;
    const c_TFrqList* frqList = nullptr;
    const c_TFrqChnSeq* frqChnSeq = nullptr;
    const u8* ma = nullptr;
    u16 maBits = 0;
};

// The cell allocation a mobile allocation refers to.
struct CaList {
    // The decoder is not told this size, so DecodeCa counts the carriers before it decodes into
    // the array.
    u16 arfcn[RR_MAX_FRQ];
    u16 nb = 0;
};

// Fills a frequency parameter set; FALSE with RrNwCause when the lists do not decode whole.
bool FillFrqParam(l1_FreqParam_t& fp, const FrqSource& src, const CaList& ca)
{
    const c_TChDesc& cd = *src.chDesc;
    fp = l1_FreqParam_t{};
    // A channel that does not hop names its single carrier in the description, so lists sent with
    // it are ignored.
    if (cd.H == 0) {
        fp.NbArfcn = 1;
        fp.MA[0] = cd.ARFCN;
        return rrd_FrqListOk(fp.MA, 1) ? true : Fail(RRG_CAUSE_FREQUENCY, "carrier not supported");
    }
    fp.Maio = cd.MAIO;
    fp.Hsn = cd.HSN;
    u16 list[RR_MAX_FRQ];
    // Signed, because the decoders report a failure as a negative count.
    s16 nb = -1;
    // The first source present wins, in the order frequency list, channel sequence, mobile
    // allocation.
    if (src.frqList != nullptr) {
        // Has to come before the decoding, which writes into a stack array of RR_MAX_FRQ entries.
        if (rr_FrqListBitMapCount(src.frqList) > RR_MAX_FRQ) { return Fail(RRG_CAUSE_SEMANTIC, "frequency list past 64"); }
        nb = rr_DecFrqList(list, src.frqList);
        if (nb < 0) { return Fail(RRG_CAUSE_SEMANTIC, "frequency list"); }
    } else if (src.frqChnSeq != nullptr) {
        nb = static_cast<s16>(rrg_DecFrqChnSeq(list, src.frqChnSeq));
    } else if (src.ma != nullptr) {
        // The bits of a mobile allocation select entries of the cell allocation, so with an empty
        // one they mean nothing; this case has its own cause.
        if (ca.nb == 0) { return Fail(RRG_CAUSE_NO_CA, "mobile allocation without cell allocation"); }
        if (src.maBits == 0 || src.maBits > 64) { return Fail(RRG_CAUSE_SEMANTIC, "mobile allocation length"); }
        nb = rr_DecMa(list, src.ma, static_cast<u8>(src.maBits), ca.arfcn, ca.nb);
        if (nb < 0) { return Fail(RRG_CAUSE_SEMANTIC, "mobile allocation beyond the cell allocation"); }
    } else {
        return Fail(RRG_CAUSE_SEMANTIC, "hopping channel without a list");
    }
    // A list can decode without error and still hold no carrier. Stopping here keeps NbArfcn at 1
    // or more for a hopping channel.
    if (nb <= 0) { return Fail(RRG_CAUSE_SEMANTIC, "empty list"); }
    if (!rrd_FrqListOk(list, static_cast<u16>(nb))) { return false; }
    fp.NbArfcn = static_cast<u8>(nb);
    std::copy_n(list, nb, fp.MA);
    return true;
}

// The channel's type, timeslot and training sequence.
bool PutChannel(l1_ConnectReq_t& p, const c_TChDesc& cd)
{
    // Also writes TdmaOffset. The type must be known before PutChanMode runs, since the MultiRate
    // check depends on it.
    p.ChanType = rrg_DecChanType(cd.ChType, &p.TdmaOffset);
    if (p.ChanType == 0) { return false; }
    p.TN = cd.TN;
    p.Tsc = cd.TSC;
    return true;
}

// The channel mode of a command (or the one in use), checked against the configuration.
bool PutChanMode(l1_ConnectReq_t& p, bool present, u8 mode, const u8* amr, u16 amrBits, bool amrPresent)
{
    const rrd_L1Con_t* cur = pRRCtx->Rrd.L1ConI;
    // Without a mode in the command the one in use goes on; with no connection either, it is 0,
    // signalling only.
    p.ChanMode = present ? mode : (cur != nullptr ? cur->Cs.L1Param.ChanMode : 0);
    const u8 api = rrg_ApiChanMode(p.ChanMode);
    // Refuses both a mode missing from the table (api is 0) and one the configuration leaves out.
    if (api == 0 || (psap_StackCfg->ChanModeSupport & api) == 0) { return Fail(RRG_CAUSE_MODE, "channel mode"); }
    // A configuration that is present is decoded and can refuse the command whatever the mode is.
    if (amrPresent) {
        return rrg_DecAMRCfg(&p.AMRCfg, amr, static_cast<u8>(amrBits / 8), p.ChanType) ? true : false;
    }
    // Carrying over the configuration in use lets a command change the channel alone while AMR
    // speech goes on; only AMR with neither a new nor an old valid configuration is refused.
    if (cur != nullptr) { p.AMRCfg = cur->Cs.L1Param.AMRCfg; }
    if (p.ChanMode == 0x41 && !p.AMRCfg.AMRCfgValid) { return Fail(RRG_CAUSE_MODE, "AMR without configuration"); }
    return true;
}

// A command's cell channel description, decoded whole.
bool DecodeCa(CaList& ca, const c_TFrqList& cellChDesc)
{
    if (rr_FrqListBitMapCount(&cellChDesc) > RR_MAX_FRQ) { return Fail(RRG_CAUSE_SEMANTIC, "cell allocation past 64"); }
    const s16 nb = rr_DecFrqList(ca.arfcn, &cellChDesc);
    if (nb < 0) { return Fail(RRG_CAUSE_SEMANTIC, "cell channel description"); }
    ca.nb = static_cast<u16>(nb);
    return true;
}

// The cell allocation in force.
void CurrentCa(CaList& ca)
{
    const rr_CaL_t& cur = pRRCtx->Ca;
    // The count follows the pointer: without a list it is 0 and the copy below reads nothing.
    ca.nb = cur.ArfcnL != nullptr ? cur.Nb : 0;
    std::copy_n(cur.ArfcnL, ca.nb, ca.arfcn);
}

// The cell allocation becomes List; FALSE when no memory is left for it.
bool StoreCa(const u16* list, u16 nb)
{
    rr_CaL_t& ca = pRRCtx->Ca;
    if (nb == 0) {
        rr_Free(ca.ArfcnL);
        ca.Nb = 0;
        return true;
    }
    // The buffer is allocated at full size once and then reused, so a longer list later needs no
    // new allocation. Whoever hands the old list to another owner must null ArfcnL first, or it is
    // overwritten here.
    if (ca.ArfcnL == nullptr) { ca.ArfcnL = rr_Alloc<u16>(RR_MAX_FRQ * sizeof(u16)); }
    if (ca.ArfcnL == nullptr) {
        ca.Nb = 0;
        return false;
    }
    std::copy_n(list, nb, ca.ArfcnL);
    ca.Nb = static_cast<u8>(nb);
    return true;
}

// The frequency parameter sets of a command: before and after the starting time.
bool FillBoth(rrd_L1Con_t& con, bool st, const FrqSource& before, const FrqSource& after, const CaList& ca)
{
    // Without a starting time, set 0 takes the "after" parameters and set 1 is left as it was
    // initialised. With one, set 0 is used until that time and set 1 from then on.
    if (!st) { return FillFrqParam(con.Cs.Frq[0], after, ca); }
    return FillFrqParam(con.Cs.Frq[0], before, ca) && FillFrqParam(con.Cs.Frq[1], after, ca);
}

void PutStartingTime(l1_ConnectReq_t& p, bool present, const c_TStartingTime& st)
{
    // 0xFFFF stands for no starting time. The argument order is T1, T3, T2.
    p.ST = present ? rrd_AiTime2Rfn(st.T1, st.T3, st.T2) : 0xFFFF;
}

// The cipher parameters: the command's setting, or those of the connection in use.
void PutCipher(l1_ConnectReq_t& p, bool present, const c_TCipherModeSetting& cms)
{
    const rrd_L1Con_t* cur = pRRCtx->Rrd.L1ConI;
    // Copied first so that a command without a cipher setting keeps the present ciphering; a
    // setting then overrides only Start and Algo.
    if (cur != nullptr) { p.CipherParam = cur->Cs.L1Param.CipherParam; }
    if (present) {
        p.CipherParam.Start = cms.SC != 0 ? TRUE : FALSE;
        p.CipherParam.Algo = cms.AlgorithmId;
    }
    // The key comes from the context in every case, also when the rest was inherited.
    std::memcpy(p.CipherParam.Kc, pRRCtx->Rrd.GsmCtx.Kc, sizeof p.CipherParam.Kc);
}

// A command that would start ciphering before any CIPHERING MODE COMMAND.
bool CipherOk(bool present, const c_TCipherModeSetting& cms)
{
    // Only a setting that starts ciphering is refused; one with SC at 0 passes. Both callers ask
    // before they allocate, so a refusal has nothing to release.
    if (present && cms.SC != 0 && !pRRCtx->Rrd.GsmCtx.CipCmdReceived) {
        return Fail(RRG_CAUSE_PROTOCOL, "ciphering started before a CIPHERING MODE COMMAND");
    }
    return true;
}

}  // namespace

extern "C" u16 rrg_DecFrqChnSeq(u16* Dst, const c_TFrqChnSeq* Seq)
{
    // Each skip is added to the running number. Lowest 10 with skips 3, 0, 2 gives 10, then 13,
    // then 28 which is not written, then 30: the list is 10, 13, 30.
    u16 arfcn = Seq->LowestARFCN;
    u16 nb = 0;
    Dst[nb++] = arfcn;
    // At most 16 skips are read, so the result has at most 17 carriers.
    const int items = std::clamp<int>(Seq->Skip.items, 0, 16);
    for (int i = 0; i < items && nb < RR_MAX_FRQ; ++i) {
        const u8 skip = Seq->Skip.data[i] & 0x0F;
        // A skip of 0 moves on by 15 without naming a carrier, which bridges gaps too wide for one
        // 4-bit value.
        if (skip == 0) {
            arfcn = static_cast<u16>(arfcn + 15);
        } else {
            arfcn = static_cast<u16>(arfcn + skip);
            Dst[nb++] = arfcn;
        }
    }
    // Hopping picks carriers by their position, so the list has to be in the order of rr_ArfcnCmp.
    qSort(Dst, nb, sizeof(u16), rr_ArfcnCmp);
    return nb;
}

// Works on a local copy and writes *Cfg only once every check has passed, so a refused
// configuration leaves the caller's untouched.
extern "C" BOOL rrg_DecAMRCfg(l1_AMRCfg_t* Cfg, const u8* Val, u8 Len, u8 ChanType)
{
    // The first two octets, version with flags and codec set, are read unconditionally below.
    if (Len < 2) { return Fail(RRG_CAUSE_UNACCEPTABLE, "MultiRate configuration too short") ? TRUE : FALSE; }
    l1_AMRCfg_t cfg{};
    cfg.Version = static_cast<u8>(Val[0] >> 5);
    if (cfg.Version != 1) { return Fail(RRG_CAUSE_UNACCEPTABLE, "MultiRate version") ? TRUE : FALSE; }
    // The bit is inverted: when set, noise suppression is off.
    cfg.NoiseSuppression = (Val[0] & 0x10) != 0 ? 0 : 1;
    // The start mode counts only when its indicator bit 0x08 is set; 0xFF means none was given.
    cfg.StartModeIdx = (Val[0] & 0x08) != 0 ? static_cast<u8>(Val[0] & 0x03) : 0xFF;
    cfg.ACS = Val[1];
    // Values from 64 up have one of the two top bits set, the 10.2 and 12.2 codecs, which a
    // half-rate channel cannot carry.
    if (ChanType == RRG_CHAN_TCHH && cfg.ACS >= 64) { return Fail(RRG_CAUSE_UNACCEPTABLE, "12.2 or 10.2 on TCH/H") ? TRUE : FALSE; }
    int codecs = 0;
    // Each pass clears the lowest set bit: 0x95 becomes 0x94, 0x90, 0x80, then 0, so four codecs.
    for (u8 a = cfg.ACS; a != 0; a = static_cast<u8>(a & (a - 1))) { ++codecs; }
    if (codecs < 1 || codecs > 4) { return Fail(RRG_CAUSE_UNACCEPTABLE, "codec count") ? TRUE : FALSE; }
    cfg.AMRCfgValid = TRUE;
    // A single codec never switches, so no thresholds follow and two octets are enough.
    if (codecs == 1) {
        *Cfg = cfg;
        return TRUE;
    }
    // Thresholds begin at bit 18, after two octets and two spare bits, and each pair takes 6 + 4
    // bits. Two codecs need 28 bits (4 octets), three need 38 (5 octets), four need 48 (6 octets).
    const u32 bits = 18u + 10u * static_cast<u32>(codecs - 1);
    if (bits > u32{Len} * 8) { return Fail(RRG_CAUSE_UNACCEPTABLE, "thresholds missing") ? TRUE : FALSE; }
    u32 at = 18;
    for (int i = 0; i < codecs - 1; ++i) {
        cfg.Threshold[i] = static_cast<u8>(EDBitsToInt(Val, static_cast<long>(at), 6));
        cfg.Hysteresis[i] = static_cast<u8>(EDBitsToInt(Val, static_cast<long>(at + 6), 4));
        at += 10;
        // Neither the thresholds nor their upper limits, threshold plus hysteresis, may fall from
        // one pair to the next; equal values pass. Threshold 20 with hysteresis 5 followed by 22
        // with 2 is refused, as 24 is below 25.
        if (i > 0 && (cfg.Threshold[i] < cfg.Threshold[i - 1] ||
                      cfg.Threshold[i] + cfg.Hysteresis[i] < cfg.Threshold[i - 1] + cfg.Hysteresis[i - 1])) {
            return Fail(RRG_CAUSE_UNACCEPTABLE, "thresholds decrease") ? TRUE : FALSE;
        }
    }
    *Cfg = cfg;
    return TRUE;
}

extern "C" u8 rrg_ApiChanMode(u8 L1ChanMode)
{
    for (const ModeRow& row : kL1ToApiChanMode) {
        if (row.l1 == L1ChanMode) { return row.api; }
    }
    // No row has 0 as its bit, so PutChanMode can take it as "unknown mode".
    return 0;
}

extern "C" rrd_L1Con_t* rrg_NewL1Con(void)
{
    auto* con = rr_Alloc<rrd_L1Con_t>(sizeof(rrd_L1Con_t));
    if (con == nullptr) { return nullptr; }
    *con = rrd_L1Con_t{};
    con->CxType = RRD_CX_CS;
    // These point into the record itself. A copy of the record by value would still refer to the
    // original's sets, so it is passed on by pointer.
    con->Cs.L1Param.FreqParam[0] = &con->Cs.Frq[0];
    con->Cs.L1Param.FreqParam[1] = &con->Cs.Frq[1];
    con->Cs.L1Param.ST = 0xFFFF;
    return con;
}

// Undoes the hand-over of the list made in rrg_PrepHovCmd: the list now in force is freed, the
// saved one becomes current again, and only its holder is released. Without a saved allocation it
// does nothing, so a failure path may call it at any stage.
extern "C" void rrg_RestoreCa(rrd_L1Con_t* Con)
{
    if (Con == nullptr || Con->CxType != RRD_CX_CS || Con->Cs.CaSave == nullptr) { return; }
    rr_CaL_t& cur = pRRCtx->Ca;
    rr_Free(cur.ArfcnL);
    cur = *Con->Cs.CaSave;
    rr_Free(Con->Cs.CaSave);
}

extern "C" void rrg_SetCurrFrqParam(rrd_L1Con_t* Con, u8 FrqParIdx)
{
    if (Con == nullptr || Con->CxType != RRD_CX_CS) { return; }
    // An index other than 0 or 1 falls back to set 0.
    Con->Cs.CurFrq = FrqParIdx < 2 ? FrqParIdx : 0;
}

extern "C" void rrg_SndL1ConnectReq(const rrd_L1Con_t* Con)
{
    // The body is L1Param alone, and its FreqParam pointers still lead into Con, so the record
    // must live for as long as layer 1 uses them.
    rr_SendBody(&rr_l1ConnectReqEvt, &Con->Cs.L1Param, sizeof Con->Cs.L1Param, RR_L1_MBX);
}

// DecOut must hold a decoded ASSIGNMENT COMMAND. The new cell allocation stays on the stack until
// channel, frequencies and mode have all passed, so a refused command leaves the stored one as it
// was. The caller owns the returned record; nullptr means refused.
extern "C" rrd_L1Con_t* rrg_PrepAssCmd(void)
{
    const c_ASS_CMD& m = static_cast<TDchD_Data*>(pRRCtx->DecOut)->Data.fld_c_ASS_CMD;
    if (!CipherOk(m.CipModeSetting_Present != 0, m.CipModeSetting)) { return nullptr; }
    CaList ca;
    if (m.CellChDesc_Present != 0) {
        if (!DecodeCa(ca, m.CellChDesc)) { return nullptr; }
    } else {
        CurrentCa(ca);
    }
    rrd_L1Con_t* con = rrg_NewL1Con();
    if (con == nullptr) {
        Fail(RRG_CAUSE_UNACCEPTABLE, "no memory for the connection");
        return nullptr;
    }
    l1_ConnectReq_t& p = con->Cs.L1Param;
    const FrqSource after{&m.ChDescAT, m.FrqListAT_Present ? &m.FrqListAT : nullptr, nullptr,
                          m.MobAllocAT_Present ? m.MobAllocAT.value : nullptr, static_cast<u16>(m.MobAllocAT.usedBits)};
    // Lists for the time before may come without a channel description; they then apply to the new
    // channel's.
    const c_TChDesc* bcd = m.ChDescBT_Present ? &m.ChDescBT : &m.ChDescAT;
    FrqSource before{bcd, m.FrqListBT_Present ? &m.FrqListBT : nullptr, m.FrqChnSeqBT_Present ? &m.FrqChnSeqBT : nullptr,
                     m.MobAllocBT_Present ? m.MobAllocBT.value : nullptr, static_cast<u16>(m.MobAllocBT.usedBits)};
    const bool beforeGiven = before.frqList != nullptr || before.frqChnSeq != nullptr || before.ma != nullptr ||
                             m.ChDescBT_Present != 0;
    // With nothing given for the time before, both sets are filled from the "after" source.
    if (!beforeGiven) { before = after; }
    bool ok = PutChannel(p, m.ChDescAT) && FillBoth(*con, m.ST_Present != 0, before, after, ca) &&
              PutChanMode(p, m.ChMode_Present != 0, m.ChMode, m.MultiRateCfg.value,
                          static_cast<u16>(m.MultiRateCfg.usedBits), m.MultiRateCfg_Present != 0);
    // Last of the steps that can fail, because it overwrites the allocation in force and nothing
    // here could bring that back.
    if (ok && m.CellChDesc_Present != 0 && !StoreCa(ca.arfcn, ca.nb)) { ok = Fail(RRG_CAUSE_UNACCEPTABLE, "no memory"); }
    if (!ok) {
        rrd_GiveUpL1Con(&con);
        return nullptr;
    }
    PutStartingTime(p, m.ST_Present != 0, m.ST);
    PutCipher(p, m.CipModeSetting_Present != 0, m.CipModeSetting);
    p.Arfcn = pRRCtx->MainCell != nullptr ? pRRCtx->MainCell->Arfcn : 0;
    p.Bsic = pRRCtx->MainCell != nullptr ? pRRCtx->MainCell->Bsic : 0;
    p.PowerLevel = m.PowerCmd.PowerLevel;
    p.FPC = m.PowerCmd.FPC != 0 ? TRUE : FALSE;
    // 0xFF is also what a handover uses when it has no timing advance to give.
    p.TA = 0xFF;
    p.HoType = RRG_HO_ASSIGN;
    rrg_PutCellOptions(&p.CellOptions, p.ChanType);
    return con;
}

// Takes the same steps as rrg_PrepAssCmd, but the serving cell's allocation is moved into the
// record instead of being overwritten, so that a later failure can return to the old channel. The
// caller owns the record and the saved list with it.
extern "C" rrd_L1Con_t* rrg_PrepHovCmd(void)
{
    rr_Data_t& ctx = *pRRCtx;
    const c_HOV_CMD& m = static_cast<TDchD_Data*>(ctx.DecOut)->Data.fld_c_HOV_CMD;
    if (!CipherOk(m.CipModeSetting_Present != 0, m.CipModeSetting)) { return nullptr; }
    // The target cell's allocation is the command's own: the serving cell's is not valid there.
    CaList ca;
    // Without a description ca stays empty: a mobile allocation is then refused with
    // RRG_CAUSE_NO_CA, and any other accepted command leaves the context without a cell
    // allocation.
    if (m.CellChDesc_Present != 0 && !DecodeCa(ca, m.CellChDesc)) { return nullptr; }
    rrd_L1Con_t* con = rrg_NewL1Con();
    if (con == nullptr) {
        Fail(RRG_CAUSE_UNACCEPTABLE, "no memory for the connection");
        return nullptr;
    }
    l1_ConnectReq_t& p = con->Cs.L1Param;
    // The full list takes precedence over the short one; both have the same type and are decoded
    // alike.
    const c_TFrqList* listAT = m.FrqListAT_Present ? &m.FrqListAT : (m.FrqShortListAT_Present ? &m.FrqShortListAT : nullptr);
    const c_TFrqList* listBT = m.FrqListBT_Present ? &m.FrqListBT : (m.FrqShortListBT_Present ? &m.FrqShortListBT : nullptr);
    const FrqSource after{&m.ChDescAT, listAT, m.FrqChnSeqAT_Present ? &m.FrqChnSeqAT : nullptr,
                          m.MobAllocAT_Present ? m.MobAllocAT.value : nullptr, static_cast<u16>(m.MobAllocAT.usedBits)};
    FrqSource before{m.ChDescBT_Present ? &m.ChDescBT : &m.ChDescAT, listBT,
                     m.FrqChnSeqBT_Present ? &m.FrqChnSeqBT : nullptr,
                     m.MobAllocBT_Present ? m.MobAllocBT.value : nullptr, static_cast<u16>(m.MobAllocBT.usedBits)};
    const bool beforeGiven = before.frqList != nullptr || before.frqChnSeq != nullptr || before.ma != nullptr ||
                             m.ChDescBT_Present != 0;
    if (!beforeGiven) { before = after; }
    // The high bits arrive separately: ArfcnH 2 and ArfcnL 0x58 give 0x258, carrier 600.
    const u16 target = static_cast<u16>((m.CellDesc.ArfcnH << 8) | m.CellDesc.ArfcnL);
    bool ok = PutChannel(p, m.ChDescAT) && FillBoth(*con, m.ST_Present != 0, before, after, ca) &&
              PutChanMode(p, m.ChMode_Present != 0, m.ChMode, m.MultiRateCfg.value,
                          static_cast<u16>(m.MultiRateCfg.usedBits), m.MultiRateCfg_Present != 0);
    if (ok && !rrd_FrqListOk(&target, 1)) { ok = false; }
    // The serving cell's allocation is kept with the connection for a return to the old channel.
    if (ok) {
        rr_CaL_t& cur = ctx.Ca;
        con->Cs.CaSave = rr_Alloc<rr_CaL_t>(sizeof(rr_CaL_t));
        if (con->Cs.CaSave == nullptr) {
            ok = Fail(RRG_CAUSE_UNACCEPTABLE, "no memory");
        } else {
            *con->Cs.CaSave = cur;   // takes over the list
            // Must happen before StoreCa, which reuses a buffer it finds: the new carriers would
            // otherwise overwrite the list just saved.
            cur.ArfcnL = nullptr;
            cur.Nb = 0;
            if (!StoreCa(ca.arfcn, ca.nb)) { ok = Fail(RRG_CAUSE_UNACCEPTABLE, "no memory"); }
        }
    }
    if (!ok) {
        // The allocation goes back first, while the record that holds it still exists.
        rrg_RestoreCa(con);
        rrd_GiveUpL1Con(&con);
        return nullptr;
    }
    PutStartingTime(p, m.ST_Present != 0, m.ST);
    PutCipher(p, m.CipModeSetting_Present != 0, m.CipModeSetting);
    p.Arfcn = target;
    con->Cs.Bsic = m.CellDesc.Bsic;
    p.Bsic = m.CellDesc.Bsic;
    p.PowerLevel = m.PowerCmd.PowerLevel;
    p.FPC = m.PowerCmd.FPC != 0 ? TRUE : FALSE;
    p.ATC = m.PowerCmd.ATC != 0 ? TRUE : FALSE;
    // Indexed by the two bits of SI, so the order of the entries matters.
    constexpr u8 kHoBySync[4] = {RRG_HO_NON_SYNC, RRG_HO_SYNC, RRG_HO_PRE_SYNC, RRG_HO_PSEUDO};
    p.HoType = m.SynchInd_Present != 0 ? kHoBySync[m.SynchInd.SI & 3] : RRG_HO_NON_SYNC;
    p.Nci = m.SynchInd_Present != 0 && m.SynchInd.NCI != 0 ? TRUE : FALSE;
    con->Cs.ROT = m.SynchInd_Present != 0 && m.SynchInd.ROT != 0 ? TRUE : FALSE;
    p.HORef = m.HovRef;
    p.RTD = m.RTD_Present != 0 ? m.RTD : 0;
    // Without a timing advance a pre-synchronised handover falls back to 1; the other types get
    // 0xFF.
    p.TA = m.TimAdv_Present != 0 ? m.TimAdv : (p.HoType == RRG_HO_PRE_SYNC ? 1 : 0xFF);
    rrg_PutCellOptions(&p.CellOptions, p.ChanType);
    return con;
}

// The channel keeps its type and mode; only the frequencies change. Fp is reset before the checks
// run, so after FALSE its content must not be used.
extern "C" BOOL rrg_FrqRedefParam(l1_FreqParam_t* Fp, const c_FRQ_RDF* M)
{
    CaList ca;
    if (M->CellChDesc_Present != 0) {
        if (!DecodeCa(ca, M->CellChDesc)) { return FALSE; }
    } else {
        CurrentCa(ca);
    }
    // A mobile allocation is the only list this command can bring, so a hopping channel needs a
    // cell allocation, either its own or the current one.
    const FrqSource src{&M->ChDesc, nullptr, nullptr, M->MobAlloc.value, static_cast<u16>(M->MobAlloc.usedBits)};
    if (!FillFrqParam(*Fp, src, ca)) { return FALSE; }
    // Stored only after the mobile allocation has been resolved against it, so lists that do not
    // decode leave the old allocation in force.
    if (M->CellChDesc_Present != 0 && !StoreCa(ca.arfcn, ca.nb)) { return Fail(RRG_CAUSE_UNACCEPTABLE, "no memory") ? TRUE : FALSE; }
    return TRUE;
}
