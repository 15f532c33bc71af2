// Saving an SMS parameter set: kept in the NV record and, when the caller asks, copied into the
// card's EF SMSP; a set the card refuses stays in the NV record, and the refusal is reported.
#include <cstring>

#include "cfw_aom.h"
#include "cfw_cfg.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_notify.h"
#include "cfw_nv.h"
#include "cfw_sim.h"
#include "cfw_sms.h"
#include "cfw_sms_sim.h"
#include "cos.h"

namespace {

constexpr UINT8 kParameterSets = 5;
constexpr UINT16 kSimUtiOffset = 0x2000;   // the card's answer comes back to this service
constexpr UINT8 kWaitingForSim = 3;

struct SaveContext {
    CFW_SMS_PARAMETER fresh;
    CFW_SMS_PARAMETER old;
    UINT16 uti;
    UINT8 state;
};

// Stores `set` as set `index` (the set's own nIndex is what the caller once stored, not where
// it goes).
UINT32 StoreInNv(CFW_SMS_PARAMETER& set, UINT8 index, CFW_SIM_ID sim)
{
    if (set.bDefault != 0) {
        if (const INT32 r = NV_SetSmsDefParamInd(sim, index); r != NV_OK) { return static_cast<UINT32>(r); }
    }
    const INT32 r = NV_SetSmsSimParaml(sim, index, reinterpret_cast<UINT8*>(&set), sizeof set);
    return r == NV_OK ? ERR_SUCCESS : static_cast<UINT32>(r);
}

void End(HAO hAo, const SaveContext& ctx, CFW_SIM_ID sim, UINT32 p1, UINT8 type)
{
    (void)CFW_PostNotifyEvent(EV_CFW_SMS_SET_PARAM_RSP, p1, 0, CFW_TRANS_ID(ctx.uti, sim), type);
    (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED);
    (void)CFW_UnRegisterAO(CFW_APP_SRV_ID, hAo);
}

UINT32 sms_SetParamAoProc(HAO hAo, CFW_EV* pEvent)
{
    auto* ctx = static_cast<SaveContext*>(CFW_GetAoUserData(hAo));
    const CFW_SIM_ID sim = CFW_GetSimCardID(hAo);
    const auto simUti = static_cast<UINT16>(ctx->uti + kSimUtiOffset);
    if (pEvent == CFW_AO_START) {
        CFW_SIM_SMS_PARAMETERS set{};
        std::memcpy(set.nSMSCInfo, ctx->fresh.nNumber, sizeof set.nSMSCInfo);
        set.nPID = ctx->fresh.pid;
        set.nDCS = ctx->fresh.dcs;
        set.nVP = ctx->fresh.vp;
        set.nFlag = ctx->fresh.nSaveToSimFlag;
        if (CFW_SimSetSmsParameters(&set, 1, ctx->fresh.nIndex, simUti, sim) != ERR_SUCCESS) {
            End(hAo, *ctx, sim, SMS_ERR_NO_MEMORY, 0xF0);
            return ERR_SUCCESS;
        }
        ctx->state = kWaitingForSim;
        (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED);
        return ERR_SUCCESS;
    }
    if (pEvent == nullptr || ctx->state != kWaitingForSim || pEvent->nEventId != EV_CFW_SIM_SET_SMS_PARAMETERS_RSP ||
        pEvent->nTransId != simUti) {
        (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_NOT_CONSUMED);
        return ERR_SUCCESS;
    }
    if (pEvent->nType == 0) {
        End(hAo, *ctx, sim, 0, 0);
        return ERR_SUCCESS;
    }
    // The card kept its old set (write-protected, or without that record). The NV record keeps
    // the caller's: messages take their parameters from it, and taking it back would lose what
    // the caller was told was saved. The card's refusal goes to the caller.
    End(hAo, *ctx, sim, pEvent->nParam1, 0xF0);
    return ERR_SUCCESS;
}

}  // namespace

extern "C" UINT32 CFW_CfgSetSmsParam(CFW_SMS_PARAMETER* pInfo, UINT16 nUTI, CFW_SIM_ID nSimID)
{
    if (pInfo == nullptr || pInfo->nIndex >= kParameterSets) { return ERR_CFW_INVALID_COMMAND; }
    if (nSimID >= CFW_SIM_COUNT) { return ERR_CFW_INVALID_PARAMETER; }
    if (pInfo->nSaveToSimFlag == 0) {
        const UINT32 r = StoreInNv(*pInfo, pInfo->nIndex, nSimID);
        (void)CFW_RelaseUsingUTI(CFW_APP_SRV_ID, static_cast<UINT8>(nUTI));
        return r;
    }
    if (const UINT32 busy = CFW_IsFreeUTI(nUTI, CFW_APP_SRV_ID); busy != ERR_SUCCESS) { return ERR_CFW_UTI_BUSY; }
    auto* ctx = static_cast<SaveContext*>(CSW_Malloc(sizeof(SaveContext)));
    if (ctx == nullptr) { return SMS_ERR_NO_MEMORY; }
    std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
    ctx->fresh = *pInfo;
    ctx->uti = nUTI;
    (void)CFW_CfgGetSmsParam(&ctx->old, pInfo->nIndex, nSimID);
    if (const UINT32 r = StoreInNv(ctx->fresh, pInfo->nIndex, nSimID); r != ERR_SUCCESS) {
        CSW_Free(ctx);
        return r;
    }
    const HAO hAo = CFW_RegisterAo(CFW_APP_SRV_ID, ctx, sms_SetParamAoProc, nSimID);
    if (hAo == 0) {
        (void)StoreInNv(ctx->old, pInfo->nIndex, nSimID);
        CSW_Free(ctx);
        return SMS_ERR_NO_MEMORY;
    }
    (void)CFW_SetUTI(hAo, nUTI, 0);
    (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONTINUE);
    return ERR_SUCCESS;
}
