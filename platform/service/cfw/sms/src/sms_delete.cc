// Deleting stored messages by number or by status, on the SIM or in the module store. A message
// deleted by number is read first, so that the counters of its status follow; every success
// frees room, which the network learns of when it was refused a message meanwhile.
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_sms.h"
#include "cfw_sms_sim.h"
#include "sms_internal.h"
#include "sms_stored_internal.h"

using namespace cfw_sms;

namespace {

// Carries one delete request from CFW_SmsDeleteMessage, which checks it and fills a StoredContext,
// to a single EV_CFW_SMS_DELETE_MESSAGE_RSP. In the module store sms_DleteAoProc does everything
// within its start event; on the SIM it sends a request, records in ctx.state which answer it
// waits for and goes on when that arrives. A number of 0 means delete by status, which skips the
// reading step. Done and Failed end the procedure, so the context must not be touched after them.
constexpr UINT8 kFailed = 0xF0;
enum : UINT8 { kReading = 1, kDeleting = 2 };

bool OwnNumber(UINT16 number, CFW_SIM_ID sim)
{
    // Numbers start at 1 and each SIM owns one run of them: SIM 1 has SMS_ME_PER_SIM + 1 to 2 *
    // SMS_ME_PER_SIM.
    return number > sim * SMS_ME_PER_SIM && number <= (sim + 1u) * SMS_ME_PER_SIM;
}

void Done(HAO hAo, StoredContext& ctx, CFW_SIM_ID sim, UINT16 deleted)
{
    // Ending the procedure frees its context: what the counters need is taken first.
    const UINT8 storage = ctx.nLocation;
    const bool byStatus = ctx.nIndex == 0;
    const UINT8 status = byStatus ? ctx.nStatus : ctx.recordStatus;
    FinishStored(hAo, ctx, sim, EV_CFW_SMS_DELETE_MESSAGE_RSP, ctx.nIndex, ctx.nLocation, 0);
    CountDeleted(storage, status, deleted, byStatus, sim);
}

void Failed(HAO hAo, StoredContext& ctx, CFW_SIM_ID sim, UINT32 code, UINT8 type = kFailed)
{
    FinishStored(hAo, ctx, sim, EV_CFW_SMS_DELETE_MESSAGE_RSP, MappedError(code), ctx.nIndex, type);
}

void DeleteInModuleStore(HAO hAo, StoredContext& ctx, CFW_SIM_ID sim)
{
    CFW_EV ev{};
    UINT16 deleted = 1;
    if (ctx.nIndex != 0) {
        ev.nParam1 = static_cast<UINT32>(reinterpret_cast<uintptr_t>(ctx.record));
        (void)CFW_MeReadMessage(kModuleStorage, ctx.nIndex, &ev);
        // A foreign number, a failed read and an empty slot get the same answer; the status octet
        // is looked at last, once the read is known to have worked.
        if (!OwnNumber(ctx.nIndex, sim) || ev.nType != 0 || SMS_SFSim2UserEX(ctx.record[0]) == 0) {
            FinishStored(hAo, ctx, sim, EV_CFW_SMS_DELETE_MESSAGE_RSP, 0x10100142u, ctx.nIndex, kFailed);
            return;
        }
        ctx.recordStatus = SMS_SFSim2UserEX(ctx.record[0]);
    } else {
        CFW_SMS_STORAGE_INFO info{};
        ev.nParam1 = static_cast<UINT32>(reinterpret_cast<uintptr_t>(&info));
        (void)CFW_MeGetStorageInfo(sim, ctx.nStatus, &ev);
        if (ev.nType != 0) {
            FinishStored(hAo, ctx, sim, EV_CFW_SMS_DELETE_MESSAGE_RSP, 0, ctx.nIndex, ev.nType);
            return;
        }
        // Taken before the delete, since afterwards the slots no longer count as used.
        deleted = info.usedSlot;
    }
    // Cleared so that the answer to the earlier call is not taken for this one's.
    ev = CFW_EV{};
    (void)CFW_MeDeleteMessage(sim, ctx.nIndex, ctx.nStatus, &ev);
    if (ev.nType != 0) {
        Failed(hAo, ctx, sim, ev.nParam1);
        return;
    }
    Done(hAo, ctx, sim, deleted);
}

UINT32 sms_DleteAoProc(HAO hAo, CFW_EV* pEvent)
{
    auto* ctx = static_cast<StoredContext*>(CFW_GetAoUserData(hAo));
    const CFW_SIM_ID sim = CFW_GetSimCardID(hAo);
    if (pEvent == CFW_AO_START) {
        (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED);
        if (ctx->nLocation == kModuleStorage) {
            DeleteInModuleStore(hAo, *ctx, sim);
            return ERR_SUCCESS;
        }
        // By number the record is read first for its status; by status the request already names
        // it, and the delete goes out at once.
        const UINT32 r = ctx->nIndex != 0
                             ? CFW_SimReadMessage(kSimStorage, ctx->nIndex, ctx->nUTI_Internal, sim)
                             : CFW_SimDeleteMessage(kSimStorage, 0, ctx->nStatus, ctx->nUTI_Internal, sim);
        if (r != ERR_SUCCESS) {
            Failed(hAo, *ctx, sim, r);
            return ERR_SUCCESS;
        }
        ctx->state = ctx->nIndex != 0 ? kReading : kDeleting;
        return ERR_SUCCESS;
    }
    if (ctx->state == kReading && IsSimAnswer(pEvent, *ctx, EV_CFW_SIM_READ_MESSAGE_RSP)) {
        if (pEvent->nType != 0 || pEvent->nParam1 == 0) {
            Failed(hAo, *ctx, sim, pEvent->nParam1, pEvent->nType);
            return ERR_SUCCESS;
        }
        ctx->recordStatus = sms_tool_StatusFromSim(*reinterpret_cast<const UINT8*>(static_cast<uintptr_t>(pEvent->nParam1)));
        // An empty slot has status 0 and is reported as an invalid index.
        if (ctx->recordStatus == 0) {
            Failed(hAo, *ctx, sim, SMS_ERR_INVALID_INDEX);
            return ERR_SUCCESS;
        }
        (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED);
        if (const UINT32 r = CFW_SimDeleteMessage(kSimStorage, ctx->nIndex, 0, ctx->nUTI_Internal, sim); r != ERR_SUCCESS) {
            Failed(hAo, *ctx, sim, r);
            return ERR_SUCCESS;
        }
        ctx->state = kDeleting;
        return ERR_SUCCESS;
    }
    if (ctx->state == kDeleting && IsSimAnswer(pEvent, *ctx, EV_CFW_SIM_DELETE_MESSAGE_RSP)) {
        if (pEvent->nType != 0) {
            Failed(hAo, *ctx, sim, pEvent->nParam1, pEvent->nType);
            return ERR_SUCCESS;
        }
        // By status, the SIM's answer tells how many records went; by number it is one.
        Done(hAo, *ctx, sim, ctx->nIndex != 0 ? 1 : static_cast<UINT16>(pEvent->nParam1));
        // The SIM's answer carries a count, not a block: nothing for the framework to free.
        pEvent->nParam1 = 0;
        return ERR_SUCCESS;
    }
    (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_NOT_CONSUMED);
    return ERR_SUCCESS;
}

}  // namespace

extern "C" UINT32 CFW_SmsDeleteMessage(UINT16 nIndex, UINT8 nStatus, UINT8 nStorage, UINT8 nType, UINT16 nUTI,
                                       CFW_SIM_ID nSimId)
{
    if (nType != 1 || nStorage > kSimStorage || (nIndex == 0 && nStatus == 0)) { return ERR_CFW_INVALID_PARAMETER; }
    if (nSimId >= CFW_SIM_COUNT) { return ERR_CFW_INVALID_PARAMETER; }
    UINT8 storage = 0;
    if (const UINT32 r = ResolveStorage(nStorage, nSimId, &storage); r != ERR_SUCCESS) { return r; }
    // An index of 0 passes, as it selects delete by status; whether a module-store number belongs
    // to this SIM is checked later by OwnNumber.
    if (nIndex > TotalOf(storage, nSimId)) { return 0x10100142u; }
    StoredContext init{};
    init.nUTI_UserInput = nUTI;
    init.nLocation = storage;
    init.nIndex = nIndex;
    // 0x80 asks for all: the module store gets the seven status bits 0x7F, the SIM gets 0x80
    // unchanged.
    init.nStatus = storage == kModuleStorage && nStatus == 0x80 ? 0x7F : nStatus;
    return StartStored(sms_DleteAoProc, init, nSimId);
}
