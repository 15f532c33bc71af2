// The routers of downlink air messages: a message of another protocol goes to the relay towards
// its entity; an MM or GMM message is decoded into the SIM's IRadioMsg and becomes the private
// event of its type, or is answered with STATUS when it cannot be understood.
#include <cstring>

#include "cod_results.h"
#include "cod_sets.h"
#include "itf_il.h"
#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_msg.h"
#include "mm_task.h"
#include "mm_trace.h"
#include "sxr_mem.h"
#include "sxr_tim.h"

namespace {

constexpr u8 kPdMm = 5;
constexpr u8 kPdGmm = 8;
constexpr u8 kPdTest = 15;
constexpr u8 kCauseInvalidMandatory = 96;
constexpr u8 kCauseTypeUnknown = 97;
constexpr u8 kCauseConditionalIe = 100;

// Decodes len octets into the SIM's decoded-message record, allocated on first use and
// emptied (with what its fields own) before each decoding. The coder's result, or
// COD_ERR_TOO_SHORT when no record could be had.
long Decode(const u8* data, u16 len)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    if (ctx.IRadioMsg == nullptr) {
        ctx.IRadioMsg = static_cast<TmmDl_Data*>(_sxr_HMalloc(sizeof(TmmDl_Data), SXR_POOL_IDX));
        if (ctx.IRadioMsg == nullptr) {
            sxs_fprintf(MM_TRC_ERR, "MM: no memory to decode a message");
            return COD_ERR_TOO_SHORT;
        }
        std::memset(ctx.IRadioMsg, 0, sizeof(TmmDl_Data));
    }
    FREE_TmmDl_Data(ctx.IRadioMsg);
    std::memset(ctx.IRadioMsg, 0, sizeof(TmmDl_Data));
    return mm_SetDecode_mmDl(data, ctx.IRadioMsg, static_cast<long>(len) * 8);
}

// The STATUS cause that answers a message the coder refused.
u8 StatusCause(long result)
{
    if (result == COD_ERR_NOT_IN_SET) { return kCauseTypeUnknown; }
    if (result == COD_ERR_MISSING_COND_IE || result == COD_ERR_UNEXPECTED_COND_IE) { return kCauseConditionalIe; }
    return kCauseInvalidMandatory;
}

bool SkipIndicatorSet(u8 first)
{
    if ((first >> 4) == 0) { return false; }
    sxs_fprintf(MM_TRC_MMC, "MM: skip indicator %u, message dropped", first >> 4);
    return true;
}

}  // namespace

extern "C" const InEvtDsc_t* mmc_GiveDataIndDsc(void)
{
    const u8* data = nullptr;
    u16 len = 0;
    if (!mm_IlPayload(pMMCtx->IMsg, data, len)) {
        sxs_fprintf(MM_TRC_ERR, "MM: RR_DATA_IND without a message, dropped");
        return nullptr;
    }
    if ((data[0] & 0x0F) != kPdMm) { return &mmc_HdlOtherPdEvt; }
    if (SkipIndicatorSet(data[0])) { return nullptr; }
    const long result = Decode(data, len);
    if (result < 0) {
        sxs_fprintf(MM_TRC_MMC, "MM: message type 0x%x not decoded (%ld)", len > 1 ? data[1] : 0, result);
        mmc_SendMmStatus(StatusCause(result));
        return nullptr;
    }
    mm_Ctxt_t& ctx = *pMMCtx;
    const TmmDl_Type type = ctx.IRadioMsg->Type;
    // T3212 stops at the first MM message of a CM connection while the cell offers normal service.
    if ((ctx.mmcCtx.Flags & MMC_FLAG_STOP_T3212) != 0 && (ctx.mmcCtx.CurProc & MMC_PROC_CM) != 0 &&
        (ctx.CellInd.AvailableServ & 3) != 1 && type != ID_mmDl_Unrecognized) {
        ctx.mmcCtx.Flags |= MMC_FLAG_T3212_FULL;
        (void)sxs_StopTimer(mm_TimerIdForSim(MMC_T3212_EXP, ctx.SimId), nullptr, MM_MBX);
        ctx.mmcCtx.Flags &= static_cast<u16>(~MMC_FLAG_STOP_T3212);
    }
    switch (type) {
    case ID_mmDl_AUTHENTICATION_REJECT: return &mmc_AuthRejEvt;
    case ID_mmDl_AUTHENTICATION_REQUEST: return &mmc_AuthReqEvt;
    case ID_mmDl_CM_SERVICE_ACCEPT: return &mmc_CmServAccEvt;
    case ID_mmDl_CM_SERVICE_REJECT: return &mmc_CmServRejEvt;
    case ID_mmDl_ABORT: return &mmc_AbortEvt;
    case ID_mmDl_IDENTITY_REQUEST: return &mmc_IdReqEvt;
    case ID_mmDl_LOCATION_UPDATE_ACCEPT: return &mmc_LocUpAccEvt;
    case ID_mmDl_LOCATION_UPDATE_REJECT: return &mmc_LocUpRejEvt;
    case ID_mmDl_MM_INFORMATION: return &mmc_MmInfoEvt;
    case ID_mmDl_TMSI_REALLOCATION_COMMAND: return &mmc_TmsiRealCmdEvt;
    case ID_mmDl_Unrecognized:
        mmc_SendMmStatus(kCauseTypeUnknown);
        return nullptr;
    default:
        sxs_fprintf(MM_TRC_MMC, "MM: GPRS message on the CS side dropped");
        return nullptr;
    }
}

extern "C" const InEvtDsc_t* mmp_GiveDataIndDsc(void)
{
    const u8* data = nullptr;
    u16 len = 0;
    if (!mm_IlPayload(pMMCtx->IMsg, data, len)) {
        sxs_fprintf(MM_TRC_ERR, "MM: LLC_UNITDATA_IND without a message, dropped");
        return nullptr;
    }
    const u8 pd = data[0] & 0x0F;
    if (pd != kPdGmm && pd != kPdTest) { return &mmp_HdlOtherPdEvt; }
    if (SkipIndicatorSet(data[0])) { return nullptr; }
    const long result = Decode(data, len);
    if (result < 0) {
        sxs_fprintf(MM_TRC_MMP, "MM: GMM message type 0x%x not decoded (%ld)", len > 1 ? data[1] : 0, result);
        mmp_SendGmmStatus(StatusCause(result));
        return nullptr;
    }
    switch (pMMCtx->IRadioMsg->Type) {
    case ID_mmDl_ATTACH_ACCEPT: return &mmp_AttAccEvt;
    case ID_mmDl_ATTACH_REJECT: return &mmp_AttRejEvt;
    case ID_mmDl_DETACH_REQUEST_MT: return &mmp_DetachMtReqEvt;
    case ID_mmDl_DETACH_ACCEPT: return &mmp_DetachAccEvt;
    case ID_mmDl_PTMSI_REALLOCATION_COMMAND: return &mmp_TmsiReallocCmdEvt;
    case ID_mmDl_AUTHENTICATION_AND_CIPHERING_REQUEST: return &mmp_AuthCiphReqEvt;
    case ID_mmDl_AUTHENTICATION_AND_CIPHERING_REJECT: return &mmp_AuthCiphRejEvt;
    case ID_mmDl_PIDENTITY_REQUEST: return &mmp_IdReqEvt;
    case ID_mmDl_RAU_ACCEPT: return &mmp_RauAccEvt;
    case ID_mmDl_RAU_REJECT: return &mmp_RauRejEvt;
    case ID_mmDl_PSTATUS: return &mmp_GmmStatusEvt;
    case ID_mmDl_GMM_INFORMATION:
        if (len <= 2) {
            sxs_fprintf(MM_TRC_MMP, "MM: Too Short MSG");
            return nullptr;
        }
        return &mmp_GmmInfoEvt;
    case ID_mmDl_GPRS_TEST_MODE_CMD: return &mmp_TestModeCmdEvt;
    default:
        mmp_SendGmmStatus(kCauseTypeUnknown);
        return nullptr;
    }
}
