// Marking an unread stored message read: the record is read, its status octet set to read and
// the record written back in place; the counters of the storage follow.
#include <algorithm>
#include <cstring>

#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_sms.h"
#include "cfw_sms_sim.h"
#include "sms_internal.h"
#include "sms_stored_internal.h"
#include "tm.h"

using namespace cfw_sms;

namespace {

constexpr UINT8 kFailed = 0xF0;
constexpr UINT32 kNotUnread = 0x1010012Fu;
constexpr UINT32 kBadIndex = 0x10100142u;
enum : UINT8 { kReading = 1, kWriting = 2 };

// The error code goes out with the record index. The type stays 0xF0 when the procedure itself
// finds the fault; callers pass the nType of the store or the card when an answer carried one.
void Fail(HAO hAo, const StoredContext& ctx, CFW_SIM_ID sim, UINT32 code, UINT8 type = kFailed)
{
    FinishStored(hAo, ctx, sim, EV_CFW_SMS_SET_UNREAD2READ_RSP, code, ctx.nIndex, type);
}

void Written(HAO hAo, const StoredContext& ctx, CFW_SIM_ID sim)
{
    CFW_SMS_STORAGE_INFO info{};
    (void)CFW_CfgGetSmsStorageInfo(&info, ctx.nLocation, sim);
    // The counters are held within their range: an unread count of 0 stays 0 instead of wrapping
    // to 65535, and the read count stops at totalSlot.
    info.unReadRecords = info.unReadRecords > 0 ? static_cast<UINT16>(info.unReadRecords - 1) : 0;
    info.readRecords = std::min<UINT16>(static_cast<UINT16>(info.readRecords + 1), info.totalSlot);
    (void)CFW_CfgSetSmsStorageInfo(&info, ctx.nLocation, sim);
    // Storage and index share one parameter: location 1 and index 5 give 0x00010005.
    FinishStored(hAo, ctx, sim, EV_CFW_SMS_SET_UNREAD2READ_RSP, static_cast<UINT32>(ctx.nLocation) << 16 | ctx.nIndex,
                 0, 0);
}

// The record just read (its status octet in the card's coding): false when the procedure ended.
bool CheckUnread(HAO hAo, StoredContext& ctx, CFW_SIM_ID sim)
{
    // The mapped status 0 is answered like a bad index, apart from a record that exists but is not
    // unread.
    const UINT8 status = sms_tool_StatusFromSim(ctx.record[0]);
    if (status == 0) {
        Fail(hAo, ctx, sim, kBadIndex);
        return false;
    }
    if (status != CFW_SMS_STORED_STATUS_UNREAD) {
        Fail(hAo, ctx, sim, kNotUnread);
        return false;
    }
    // Only the copy in the context changes here; the caller still has to write it back.
    ctx.record[0] = CFW_SMS_STORED_STATUS_READ;
    return true;
}

// The module store answers within the call, through `ev`, so reading, checking and writing all
// finish during the start event and no state is set.
void MarkInModuleStore(HAO hAo, StoredContext& ctx, CFW_SIM_ID sim)
{
    CFW_EV ev{};
    // The read takes its destination from nParam1, so the address must be set before the call;
    // after a failure the same field holds the error.
    ev.nParam1 = static_cast<UINT32>(reinterpret_cast<uintptr_t>(ctx.record));
    // Module store indices run on from one SIM to the next, starting at 1: with N records per SIM,
    // SIM 1 owns N + 1 to 2N.
    if (ctx.nIndex <= sim * SMS_ME_PER_SIM || ctx.nIndex > (sim + 1u) * SMS_ME_PER_SIM) {
        Fail(hAo, ctx, sim, kBadIndex);
        return;
    }
    (void)CFW_MeReadMessage(kModuleStorage, ctx.nIndex, &ev);
    if (ev.nType != 0) {
        Fail(hAo, ctx, sim, MappedError(ev.nParam1), ev.nType);
        return;
    }
    if (!CheckUnread(hAo, ctx, sim)) { return; }
    // Cleared so that nothing of the read is left when the write reports its result.
    ev = CFW_EV{};
    (void)CFW_MeWriteMessage(sim, ctx.nIndex, ctx.record, SMS_RECORD_SIZE, TM_GetTime(), 0, &ev);
    if (ev.nType != 0) {
        Fail(hAo, ctx, sim, SMS_ERR_PDU_INVALID, ev.nType);
        return;
    }
    Written(hAo, ctx, sim);
}

// The SIM path takes three events: start sends the read, its answer sends the write, and the
// write's answer ends the procedure.
UINT32 sms_SetUnRead2ReadProc(HAO hAo, CFW_EV* pEvent)
{
    auto* ctx = static_cast<StoredContext*>(CFW_GetAoUserData(hAo));
    const CFW_SIM_ID sim = CFW_GetSimCardID(hAo);
    if (pEvent == CFW_AO_START) {
        (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED);
        if (ctx->nLocation == kModuleStorage) {
            MarkInModuleStore(hAo, *ctx, sim);
        } else if (CFW_SimReadMessage(kSimStorage, ctx->nIndex, ctx->nUTI_Internal, sim) != ERR_SUCCESS) {
            Fail(hAo, *ctx, sim, SMS_ERR_PDU_INVALID);
        } else {
            // Set only once the request is accepted; a refused one has already ended the procedure
            // through Fail.
            ctx->state = kReading;
        }
        return ERR_SUCCESS;
    }
    // State and event must both match, so a read answer arriving while the write is pending is
    // left unconsumed.
    if (ctx->state == kReading && IsSimAnswer(pEvent, *ctx, EV_CFW_SIM_READ_MESSAGE_RSP)) {
        // nParam1 is the record's address on success, so zero must be caught before the copy
        // below.
        if (pEvent->nType != 0 || pEvent->nParam1 == 0) {
            Fail(hAo, *ctx, sim, MappedError(pEvent->nParam1), pEvent->nType);
            return ERR_SUCCESS;
        }
        std::memcpy(ctx->record, reinterpret_cast<const UINT8*>(static_cast<uintptr_t>(pEvent->nParam1)), SMS_RECORD_SIZE);
        if (!CheckUnread(hAo, *ctx, sim)) { return ERR_SUCCESS; }
        (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED);
        if (CFW_SimWriteMessage(kSimStorage, ctx->nIndex, ctx->record, SMS_RECORD_SIZE, ctx->nUTI_Internal, sim) !=
            ERR_SUCCESS) {
            Fail(hAo, *ctx, sim, SMS_ERR_PDU_INVALID);
            return ERR_SUCCESS;
        }
        ctx->state = kWriting;
        return ERR_SUCCESS;
    }
    if (ctx->state == kWriting && IsSimAnswer(pEvent, *ctx, EV_CFW_SIM_WRITE_MESSAGE_RSP)) {
        if (pEvent->nType != 0) {
            Fail(hAo, *ctx, sim, SMS_ERR_PDU_INVALID, pEvent->nType);
        } else {
            Written(hAo, *ctx, sim);
        }
        pEvent->nParam1 = 0;   // a record number, not a block
        return ERR_SUCCESS;
    }
    (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_NOT_CONSUMED);
    return ERR_SUCCESS;
}

}  // namespace

extern "C" UINT32 CFW_SmsSetUnRead2Read(UINT8 nStorage, UINT8 nType, UINT16 nIndex, UINT16 nUTI, CFW_SIM_ID nSimId)
{
    if (nType != 1 || nSimId >= CFW_SIM_COUNT) { return ERR_CFW_INVALID_PARAMETER; }
    UINT8 storage = 0;
    if (const UINT32 r = ResolveStorage(nStorage, nSimId, &storage); r != ERR_SUCCESS) { return r; }
    // Checked after the storage is resolved, because the upper limit depends on it. Indices start
    // at 1.
    if (nIndex == 0 || nIndex > TotalOf(storage, nSimId)) { return kBadIndex; }
    StoredContext init{};
    init.nUTI_UserInput = nUTI;
    init.nLocation = storage;
    init.nIndex = nIndex;
    // The return value tells only whether the procedure started; the outcome comes with
    // EV_CFW_SMS_SET_UNREAD2READ_RSP.
    return StartStored(sms_SetUnRead2ReadProc, init, nSimId);
}
