// The frame layer: FCS and ciphering through the DMA engine's passes, U frames and the
// outstanding U command, the retransmission timers, FRMR, and the checks of received frames.
#include <algorithm>
#include <cstring>

#include "hal_dma.h"
#include "llc_internal.h"
#include "sxr_mem.h"
#include "sxr_tim.h"
#include "sxr_tls.h"

const u8 llc_DummyFcs[LLC_FCS_SIZE] = {0x2B, 0x2B, 0x2B};

namespace {

// Frame type of the U frame codes M4..M1.
constexpr u8 kUFrameTypeCnv[16] = {LLC_FRM_UNDEF, LLC_FRM_DM,    LLC_FRM_UNDEF, LLC_FRM_UNDEF,
                                   LLC_FRM_DISC,  LLC_FRM_UNDEF, LLC_FRM_UA,    LLC_FRM_SABM,
                                   LLC_FRM_FRMR,  LLC_FRM_UNDEF, LLC_FRM_UNDEF, LLC_FRM_XID,
                                   LLC_FRM_UNDEF, LLC_FRM_UNDEF, LLC_FRM_UNDEF, LLC_FRM_UNDEF};

u32 BigEndian32(const u8* p) { return u32{p[0]} << 24 | u32{p[1]} << 16 | u32{p[2]} << 8 | p[3]; }

// A copy of a frame block, window and all.
Msg_t* CopyOf(Msg_t* Msg)
{
    // The size is that of the whole memory block, so the header and offsets are copied along with
    // the frame.
    const u16 size = sxr_GetMemSize(Msg);
    void* copy = _sxr_HMalloc(size, SXR_POOL_IDX);
    std::memcpy(copy, Msg, size);
    return static_cast<Msg_t*>(copy);
}

}  // namespace

u32 llc_Fcs(const u8* Data, u32 Len)
{
    const HAL_DMA_FCS_CFG_T cfg{Data, static_cast<UINT16>(Len), nullptr};
    u8 fcs[LLC_FCS_SIZE];
    // The pass is synchronous; it is busy only while another task's pass holds the engine. An
    // engine held past its bound leaves the sum to the kernel's software, which gives the same.
    if (hal_DmaStartWhenFree(hal_DmaFcsStart, &cfg) == HAL_ERR_NO) {
        hal_DmaReadFcs(fcs);
    } else {
        sxr_ComputeFcs(Len, Data, fcs);
    }
    // The first octet of the sum is the lowest byte: 0x12, 0x34, 0x56 give 0x563412. llc_AppendFcs
    // and llc_IsFcsCorrect use the same order.
    return u32{fcs[0]} | u32{fcs[1]} << 8 | u32{fcs[2]} << 16;
}

// Covered length and position are separate, since a sum may protect just the start of a frame. The
// caller provides three octets of space at FrameLen and adds them to DataLen itself.
void llc_AppendFcs(u8* Frame, u16 CoveredLen, u16 FrameLen)
{
    const u32 fcs = llc_Fcs(Frame, CoveredLen);
    Frame[FrameLen] = static_cast<u8>(fcs);
    Frame[FrameLen + 1] = static_cast<u8>(fcs >> 8);
    Frame[FrameLen + 2] = static_cast<u8>(fcs >> 16);
}

bool llc_IsFcsCorrect(const u8* Data, u16 FrmLen, bool Ui)
{
    if (FrmLen < LLC_FCS_SIZE + 1) { return false; }
    u16 covered = FrmLen - LLC_FCS_SIZE;
    // With the low bit of the second control octet clear, a UI frame protects only its three
    // header octets and the first four of information. Of a 20-octet frame 7 are summed instead of
    // 17, while a shorter one is summed up to its FCS.
    if (Ui && FrmLen >= 3 && (Data[2] & 1) == 0) { covered = std::min<u16>(covered, 7); }
    const u32 fcs = llc_Fcs(Data, covered);
    const u8* rx = Data + FrmLen - LLC_FCS_SIZE;
    const u32 got = u32{rx[0]} | u32{rx[1]} << 8 | u32{rx[2]} << 16;
    if (got == fcs) { return true; }
    // A frame ending in llc_DummyFcs is refused like the others, just without a trace.
    if (std::memcmp(rx, llc_DummyFcs, LLC_FCS_SIZE) != 0) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: FCS %06lx, computed %06lx", static_cast<unsigned long>(got),
                    static_cast<unsigned long>(fcs));
    }
    return false;
}

// Works in place and serves both directions, as the GEA key stream is simply combined with the
// data. Dir is 0 for frames sent and 1 for frames received. For UI frames Data must follow the
// header directly, because the octet before it is read.
void llc_CipherFrm(u8* Data, u16 Len, u32 Lfn, u32 Oc, u8 Dir, bool Ui)
{
    const llc_Data_t& ctx = *pLLCCtx;
    if (Ui && (Data[-1] & 0x02) == 0) { return; }   // E = 0: sent in clear
    if (ctx.CiphAlgo == 0 || Len == 0) { return; }
    const u32 iov = Ui ? ctx.Iov_UI ^ (static_cast<u32>(ctx.CurSapi + 16) << 27) : Lle().Usr.Iov_I;
    const HAL_DMA_GEA_CFG_T cfg{Data, Data, Len, static_cast<UINT8>(ctx.CiphAlgo - 1), Dir,
                                BigEndian32(ctx.Kc + 4), BigEndian32(ctx.Kc), iov + Oc + Lfn, nullptr};
    // A frame left in clear must never leave or be taken as deciphered, and there is no error
    // to give: an engine that cannot run the pass stops the system.
    const HAL_ERR_T err = hal_DmaStartWhenFree(hal_DmaGeaStart, &cfg);
    if (err != HAL_ERR_NO) { sxs_Raise(LLC_TRC | SXS_TRC_FATAL, "LLC: no GEA pass from the DMA engine (%d)", err); }
}

// ---- U frames ----

void llc_BuildUFrm(Msg_t* Msg, u8 Cmd, u8 Cr, u8 Pf)
{
    IlBody_t* body = il_Body(Msg);
    // Needs two free octets in front of the information, which must already be in place because
    // the FCS covers it.
    body->DataOffset -= 2;
    u8* frame = body->Data + body->DataOffset;
    frame[0] = static_cast<u8>((Cr != 0 ? LLC_ADDR_CR : 0) | pLLCCtx->CurSapi);
    frame[1] = static_cast<u8>(0xE0 + Cmd + (Pf != 0 ? LLC_PF : 0));
    // DataLen counts from the start of Data, not from DataOffset, so the difference is the length
    // of the frame.
    const u16 len = body->DataLen - body->DataOffset;
    llc_AppendFcs(frame, len, len);
    body->DataLen += LLC_FCS_SIZE;
}

void llc_SndUFrm(Msg_t* Msg, u8 Cmd)
{
    const bool null = Cmd == LLC_U_NULL;
    const rlu_DataReq_t req{static_cast<u8>(null ? LLC_CAUSE_CELL_UPDATE : Cmd == LLC_U_XID ? 0x80 : 0), 0, 0, 9, 1, 1,
                            static_cast<u8>(null ? 0 : 1), 0};
    std::memcpy(il_Body(Msg)->Hdr.Raw, &req, sizeof req);
    llc_PopInFrame(Msg);
}

void llc_BuildAndSndRspFrm(u8 Cmd, u8 Pf)
{
    Msg_t* msg = llc_NewDataMsg(RLU_DATA_REQ, LLC_HEAD_ROOM, 0);
    llc_BuildUFrm(msg, Cmd, 1, Pf);
    llc_SndUFrm(msg, Cmd);
}

// Each SIM and SAPI has its own timer under the given base. A running one is stopped first, so a
// restart gives the full time. T201 runs for the duration of T200 as well.
void llc_StartRetransTimer(u32 TimerBase)
{
    const u32 id = sxs_TimerIdForSim(TimerBase + llc_SapiIdx(pLLCCtx->CurSapi), pLLCCtx->SimIndex);
    (void)sxs_StopTimer(id, nullptr, LLC_MBX);
    sxs_StartTimer(u32{Lle().Sig.T200} * 0x190000u / 1000u, id, nullptr, FALSE, LLC_MBX);
}

void llc_StopRetransTimer(u32 TimerBase)
{
    const u32 id = sxs_TimerIdForSim(TimerBase + llc_SapiIdx(pLLCCtx->CurSapi), pLLCCtx->SimIndex);
    (void)sxs_StopTimer(id, nullptr, LLC_MBX);
}

void llc_SendUCmd(Msg_t* Msg, u8 OnGoing)
{
    llc_UCmd_t& cmd = Lle().Sig.UCmd;
    // An entity has one outstanding command, and a new one replaces and frees the old.
    llc_Free(cmd.UCmdPtr);
    cmd.UCmdPtr = Msg;
    cmd.OnGoing = OnGoing;
    cmd.NbRetrans = 0;
    // RLU owns what it is given: the kept command stays ours for its retransmissions.
    llc_SndUFrm(CopyOf(Msg), OnGoing & 0x3F);
    llc_StartRetransTimer(LLC_T200_TIM);
}

// Sends the kept frame again unchanged. A command must be outstanding, and counting the
// repetitions is left to the caller.
void llc_ResendUCmd(void)
{
    llc_UCmd_t& cmd = Lle().Sig.UCmd;
    llc_SndUFrm(CopyOf(cmd.UCmdPtr), cmd.OnGoing & 0x3F);
    llc_StartRetransTimer(LLC_T200_TIM);
}

void llc_ReleaseUCmd(void)
{
    llc_UCmd_t& cmd = Lle().Sig.UCmd;
    llc_Free(cmd.UCmdPtr);
    // Clears OnGoing with its flags too, so a caller that needs them reads them first.
    cmd = llc_UCmd_t{};
    llc_StopRetransTimer(LLC_T200_TIM);
}

void llc_BuildAndSndDISC(void)
{
    Msg_t* msg = llc_NewDataMsg(RLU_DATA_REQ, LLC_HEAD_ROOM, 0);
    llc_BuildUFrm(msg, LLC_U_DISC, 0, 1);
    llc_SendUCmd(msg, LLC_U_DISC);
}

// Builds the ten octets of information: up to six of the rejected control field, three with V(S),
// V(R) and C/R, and the reason W. Unused octets stay zero, as they do when there is no received
// frame to quote.
void llc_BuildAndSndFRMR(u16 LenCtrl, u8 W, bool SeqVarInd)
{
    Msg_t* msg = llc_NewDataMsg(RLU_DATA_REQ, LLC_HEAD_ROOM, 10);
    u16 infoLen = 0;
    u8* info = llc_DataOf(msg, &infoLen);
    std::memset(info, 0, 10);
    u8 rejectedCr = 0;
    if (pLLCCtx->RecMsg != nullptr) {
        u16 len = 0;
        const u8* frame = llc_DataOf(pLLCCtx->RecMsg, &len);
        if (len > 1) {
            // The quote begins after the address octet and stays within both the field and the
            // received frame.
            std::memcpy(info, frame + 1, std::min<u16>({LenCtrl, 6, static_cast<u16>(len - 1)}));
            rejectedCr = (frame[0] & LLC_ADDR_CR) != 0 ? 1 : 0;
        }
    }
    const llc_UsrLlePar_t& usr = Lle().Usr;
    if (SeqVarInd) {
        // V(S) and V(R) are packed as nine-bit values across octet borders. V(S) 300 and V(R) 200
        // give 9, 0x61 and 0x90, the lowest bit of the last being C/R.
        info[6] = static_cast<u8>(usr.Vs / 32);
        info[7] = static_cast<u8>((usr.Vs * 8 + usr.Vr / 128) & 0xFF);
    }
    // C/R is 1 when the rejected frame was an answer, which the peer sends with its own C/R bit
    // clear.
    info[8] = static_cast<u8>((rejectedCr == 0 ? 1 : 0) + (SeqVarInd ? (usr.Vr * 2) & 0xFF : 0));
    info[9] = W;
    llc_BuildUFrm(msg, LLC_U_FRMR, 1, 1);
    llc_SndUFrm(msg, LLC_U_FRMR);
}

// ---- Reception ----

namespace {
// A received frame that fails a check: traced, and dropped by the caller.
bool DropFrame(const char* why)
{
    sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: frame of type %u dropped: %s", pLLCCtx->RecFrmTyp, why);
    return false;
}
}  // namespace

bool llc_GetFrmFormatId(u16 FrmLen)
{
    u16 held = 0;
    const u8 ctrl = llc_DataOf(pLLCCtx->RecMsg, &held)[1];
    u8 type;
    u16 minLen;
    // The leading bits of the control octet tell the format: 0 is I, 10 is S, 110 is UI and 111 is
    // U. The minimum here covers the header alone, and the caller has already made sure that the
    // control octet exists.
    if ((ctrl & 0x80) == 0) {
        type = LLC_FRM_I, minLen = 4;
    } else if ((ctrl & 0xC0) == 0x80) {
        type = LLC_FRM_S, minLen = 3;
    } else if ((ctrl & 0xE0) == 0xC0) {
        type = LLC_FRM_UI, minLen = 3;
    } else {
        type = kUFrameTypeCnv[ctrl & 0x0F], minLen = 2;
    }
    pLLCCtx->RecFrmTyp = type;
    return FrmLen >= minLen ? true : DropFrame("too short");
}

bool llc_CheckInvalidFrm(u16 FrmLen)
{
    IlBody_t* body = il_Body(pLLCCtx->RecMsg);
    u16 held = 0;
    const u8* frame = llc_DataOf(pLLCCtx->RecMsg, &held);
    const u8 ctrl = frame[1];
    const u8 type = pLLCCtx->RecFrmTyp;
    if ((frame[0] & 0x80) != 0) { return DropFrame("PD bit"); }
    const u8 sapi = frame[0] & 0x0F;
    if ((sapi == 1 || sapi == 7) && type != LLC_FRM_UI && type != LLC_FRM_DISC && type != LLC_FRM_SABM &&
        type != LLC_FRM_XID) {
        return DropFrame("not on this SAPI");
    }
    switch (type) {
    case LLC_FRM_I:
        return FrmLen >= 8 ? true : DropFrame("short I frame");
    case LLC_FRM_S:
        if (FrmLen < 6) { return DropFrame("short S frame"); }
        if (!llc_IsFcsCorrect(frame, FrmLen, false)) { return DropFrame("FCS"); }
        // From here on the lengths of S and U frames exclude the FCS, which their transitions rely
        // on.
        body->DataLen -= LLC_FCS_SIZE;
        return true;
    case LLC_FRM_UI:
        return FrmLen >= 7 ? true : DropFrame("short UI frame");
    default: {
        if ((ctrl & LLC_PF) == 0) {
            const bool command = (frame[0] & LLC_ADDR_CR) != 0;
            if (command ? type != LLC_FRM_DM : type != LLC_FRM_DM && type != LLC_FRM_UA) { return DropFrame("P/F"); }
        }
        // A FRMR has two header octets, ten of information and three of FCS. The other U frames
        // may have no information.
        if (FrmLen < (type == LLC_FRM_FRMR ? 15 : 5)) { return DropFrame("short U frame"); }
        if (!llc_IsFcsCorrect(frame, FrmLen, false)) { return DropFrame("FCS"); }
        body->DataLen -= LLC_FCS_SIZE;
        return true;
    }
    }
}

void llc_RldDataInd(void)
{
    llc_Data_t& ctx = *pLLCCtx;
    if ((ctx.GlbFlag & LLC_TLLI_ASSIGNED) == 0) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: frame before a TLLI, dropped");
        return;
    }
    if (sxr_GetMemSize(ctx.RecMsg) < IL_MSG_DATA_START) { return; }
    u16 len = 0;
    const u8* frame = llc_DataOf(ctx.RecMsg, &len);
    if (len <= 1) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: frame of %u octets dropped", len);
        return;
    }
    // Set before the entity is used, as the choice of the LLC entity and the timers follow the
    // current SAPI.
    ctx.CurSapi = frame[0] & 0x0F;
    const u8 idx = llc_SapiIdx(ctx.CurSapi);
    if (idx == LLC_NB_SAPI) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: frame for SAPI %u dropped", ctx.CurSapi);
        return;
    }
    if (!llc_GetFrmFormatId(len)) { return; }
    // An undefined U frame skips the checks and still reaches the state machine, where ABM answers
    // it with a FRMR.
    if (ctx.RecFrmTyp != LLC_FRM_UNDEF && !llc_CheckInvalidFrm(len)) { return; }
    (void)llc_RunOn(idx, &llc_DataIndEvtList[ctx.RecFrmTyp]);
}
