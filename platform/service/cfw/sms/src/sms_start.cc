// The SMS service's start per SIM (the power-on shell asks for it once the card is read): the
// module store's counts (once after power-on, for both SIMs), then the card's count of EF SMS,
// both kept as the storage counters the receive side and the application read.
#include "cfw_aom.h"
#include "cfw_cfg.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_notify.h"
#include "cfw_sim.h"
#include "cfw_sms.h"
#include "cfw_sms_sim.h"
#include "cfw_sms_store.h"
#include "cfw_task.h"
#include "cos.h"

namespace {

// Runs one short asynchronous procedure per SIM. CFW_SmsMoInit registers sms_InitAoProc, whose
// start event writes the module store counts and asks the card for its own; the answer event then
// saves the card counts. The runs share one flag, so whichever SIM starts first counts the module
// store for both. A refused request and an answer alike end in Report, which posts one indication
// and unregisters the procedure.
constexpr UINT16 kModuleStore = 1;
constexpr UINT16 kSimStore = 2;
constexpr UINT8 kStarted = 16;
constexpr UINT8 kNotStarted = 17;

bool g_moduleStoreCounted = false;

struct StartContext {
    UINT16 nUti;
    bool waiting;
};

UINT16 UsedOf(CFW_SIM_ID sim, UINT8 statusMask)
{
    UINT16 used = 0, total = 0;
    (void)SMS_GetStorageInfoEX(&used, &total, sim, statusMask);
    return used;
}

// The mask 0xFF counts all used records, and 0x78 gathers four sent states into one figure.
// unknownRecords stays 0 from the initialiser.
void CountModuleStore()
{
    for (UINT8 s = 0; s < CFW_SIM_COUNT; ++s) {
        const auto sim = static_cast<CFW_SIM_ID>(s);
        CFW_SMS_STORAGE_INFO info{};
        info.usedSlot = UsedOf(sim, 0xFF);
        info.totalSlot = SMS_ME_PER_SIM;
        info.unReadRecords = UsedOf(sim, 0x01);
        info.readRecords = UsedOf(sim, 0x02);
        info.sentRecords = UsedOf(sim, 0x78);
        info.unsentRecords = UsedOf(sim, 0x04);
        info.storageId = kModuleStore;
        (void)CFW_CfgSetSmsStorageInfo(&info, kModuleStore, sim);
    }
    g_moduleStoreCounted = true;
}

// The outcome goes out twice, as 0 or 1 in the second parameter and as 16 or 17 in the type, under
// the UTI given to CFW_SmsMoInit.
void Report(HAO hAo, const StartContext& ctx, CFW_SIM_ID sim, bool started)
{
    (void)CFW_PostNotifyEvent(EV_CFW_SRV_STATUS_IND, 0, started ? 0 : 1, CFW_TRANS_ID(ctx.nUti, sim),
                              started ? kStarted : kNotStarted);
    (void)CFW_UnRegisterAO(CFW_APP_SRV_ID, hAo);
}

void KeepSimCounts(const SIM_SMS_INIT_INFO& counts, CFW_SIM_ID sim)
{
    CFW_SMS_STORAGE_INFO info{};
    info.usedSlot = counts.usedSlot;
    info.totalSlot = counts.totalSlot;
    info.readRecords = counts.readRecords;
    info.unReadRecords = counts.unReadRecords;
    info.sentRecords = counts.sentRecords;
    info.unsentRecords = counts.unsentRecords;
    info.unknownRecords = counts.unknownRecords;
    info.storageId = kSimStore;
    (void)CFW_CfgSetSmsStorageInfo(&info, kSimStore, sim);
}

UINT32 sms_InitAoProc(HAO hAo, CFW_EV* pEvent)
{
    auto* ctx = static_cast<StartContext*>(CFW_GetAoUserData(hAo));
    const CFW_SIM_ID sim = CFW_GetSimCardID(hAo);
    if (pEvent == CFW_AO_START) {
        (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED);
        if (!g_moduleStoreCounted) { CountModuleStore(); }
        // On a refused request waiting stays false and the failure is reported at once; module
        // store counts already written remain.
        if (CFW_SimSmsInit(sim) != ERR_SUCCESS) {
            Report(hAo, *ctx, sim, false);
            return ERR_SUCCESS;
        }
        ctx->waiting = true;
        return ERR_SUCCESS;
    }
    // The transaction must be this SIM's own, SMS_SIM_INIT_UTI plus the SIM number, so that
    // neither SIM's procedure takes the other's counts.
    if (pEvent == nullptr || !ctx->waiting || pEvent->nEventId != EV_CFW_SIM_INIT_SMS_RSP ||
        pEvent->nTransId != SMS_SIM_INIT_UTI + sim) {
        (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_NOT_CONSUMED);
        return ERR_SUCCESS;
    }
    (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED);
    const bool counted = pEvent->nType == 0 && pEvent->nParam1 != 0;
    // nParam1 carries the address of the counts, so it is followed only after the checks above.
    // The counts are stored before the status is posted, so a listener finds them in place.
    if (counted) { KeepSimCounts(*reinterpret_cast<const SIM_SMS_INIT_INFO*>(static_cast<uintptr_t>(pEvent->nParam1)), sim); }
    Report(hAo, *ctx, sim, counted);
    return ERR_SUCCESS;
}

}  // namespace

extern "C" UINT32 CFW_SmsMoInit(UINT16 nUti, CFW_SIM_ID nSimID)
{
    if (nSimID >= CFW_SIM_COUNT) { return ERR_CFW_INVALID_PARAMETER; }
    auto* ctx = static_cast<StartContext*>(CSW_Malloc(sizeof(StartContext)));
    if (ctx == nullptr) { return SMS_ERR_NO_MEMORY; }
    *ctx = StartContext{nUti, false};
    const HAO hAo = CFW_RegisterAo(CFW_APP_SRV_ID, ctx, sms_InitAoProc, nSimID);
    // No procedure took over the context, so it is freed here.
    if (hAo == 0) {
        CSW_Free(ctx);
        return SMS_ERR_NO_MEMORY;
    }
    (void)CFW_SetUTI(hAo, nUti, 0);
    (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONTINUE);
    return ERR_SUCCESS;
}
