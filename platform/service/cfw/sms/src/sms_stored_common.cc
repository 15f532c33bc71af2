// The requests on stored messages and what their procedures share: registration, storage
// resolution, error folding and the storage counters after a delete.
#include <algorithm>
#include <cstring>

#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_notify.h"
#include "cfw_sms.h"
#include "cos.h"
#include "sms_stored_internal.h"

namespace cfw_sms {

namespace {

// Gives the procedures on stored messages a common beginning and end. ResolveStorage settles which
// store is meant, StartStored registers the procedure with its own copy of the request, and
// IsSimAnswer picks out the card's answer by the internal UTI derived there. CountDeleted adjusts
// the saved counters, and FinishStored posts the result under the user's UTI and unregisters the
// procedure.
constexpr UINT32 kBadIndex = 0x10100142u;
constexpr UINT32 kSimNotReady = 0x1010002Au;

}  // namespace

UINT32 StartStored(PFN_AO_PORC proc, const StoredContext& init, CFW_SIM_ID sim)
{
    // UTI and SIM are refused before anything is allocated, so these returns need no cleanup.
    if (const UINT32 busy = CFW_IsFreeUTI(init.nUTI_UserInput, CFW_APP_SRV_ID); busy != ERR_SUCCESS) { return busy; }
    if (sim >= CFW_SIM_COUNT) { return ERR_CFW_INVALID_PARAMETER; }
    auto* ctx = static_cast<StoredContext*>(CSW_Malloc(sizeof(StoredContext)));
    if (ctx == nullptr) { return SMS_ERR_NO_MEMORY; }
    *ctx = init;
    // User UTI 5 gives 0x2005 for the card request, which keeps the card's answer apart from
    // events under the user's number.
    ctx->nUTI_Internal = static_cast<UINT16>(init.nUTI_UserInput + kStoredUtiOffset);
    const HAO hAo = CFW_RegisterAo(CFW_APP_SRV_ID, ctx, proc, sim);
    if (hAo == 0) {
        CSW_Free(ctx);
        return SMS_ERR_NO_MEMORY;
    }
    (void)CFW_SetUTI(hAo, init.nUTI_UserInput, 0);
    (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONTINUE);
    return ERR_SUCCESS;
}

UINT32 ResolveStorage(UINT8 requested, CFW_SIM_ID sim, UINT8* storage)
{
    if (requested > kSimStorage) { return ERR_CFW_INVALID_PARAMETER; }
    if (requested != 0) {
        *storage = requested;
        return ERR_SUCCESS;
    }
    UINT8 preferred = 0;
    if (const UINT32 r = CFW_CfgGetSmsStorage(&preferred, sim); r != ERR_SUCCESS) { return r; }
    // The configured preference is checked like a request, and on a refusal *storage stays
    // untouched.
    if (preferred != kModuleStorage && preferred != kSimStorage) { return ERR_CFW_INVALID_PARAMETER; }
    *storage = preferred;
    return ERR_SUCCESS;
}

UINT16 TotalOf(UINT8 storage, CFW_SIM_ID sim)
{
    // The module store counts both SIMs' shares whichever SIM asks, 100 with 50 each. The card's
    // total comes from the counters that the service start saved.
    if (storage == kModuleStorage) { return 2 * SMS_ME_PER_SIM; }
    CFW_SMS_STORAGE_INFO info{};
    (void)CFW_CfgGetSmsStorageInfo(&info, kSimStorage, sim);
    return info.totalSlot;
}

UINT32 MappedError(UINT32 code)
{
    switch (code) {
    case SMS_ERR_STORE: case SMS_ERR_INVALID_INDEX: case kBadIndex: return kBadIndex;
    case 0x1008000Bu: case 0x1008000Cu: case 0x1008000Eu: return kSimNotReady;
    // Pass failures only: a code of 0 would also come out as an error here.
    default: return SMS_ERR_PDU_INVALID;
    }
}

void FinishStored(HAO hAo, const StoredContext& ctx, CFW_SIM_ID sim, UINT32 event, UINT32 p1, UINT32 p2, UINT8 type)
{
    (void)CFW_PostNotifyEvent(event, p1, p2, CFW_TRANS_ID(ctx.nUTI_UserInput, sim), type);
    (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED);
    (void)CFW_UnRegisterAO(CFW_APP_SRV_ID, hAo);
}

bool IsSimAnswer(const CFW_EV* ev, const StoredContext& ctx, UINT32 event)
{
    return ev != nullptr && ev != CFW_AO_START && ev->nEventId == event && ev->nTransId == ctx.nUTI_Internal;
}

void CountDeleted(UINT8 storage, UINT8 status, UINT16 n, bool byStatus, CFW_SIM_ID sim)
{
    UINT8 refused = 0;
    // With 3 refused and 2 deleted, 1 remains, so the next delete sends the report again. Deleting
    // more than were refused stops at 0.
    if (CFW_CfgGetSmsFullForNew(&refused, sim) == ERR_SUCCESS && refused != 0 && n != 0) {
        (void)sms_mo_SmsPPSendMMAReq(sim);
        (void)CFW_CfgSetSmsFullForNew(static_cast<UINT8>(refused > n ? refused - n : 0), sim);
    }
    CFW_SMS_STORAGE_INFO info{};
    (void)CFW_CfgGetSmsStorageInfo(&info, storage, sim);
    // Fullness is judged before the counters go down: at 50 of 50 used, deleting 2 posts the
    // indication and then leaves 48.
    if (info.totalSlot != 0 && info.usedSlot >= info.totalSlot && n != 0) {
        (void)CFW_PostNotifyEvent(EV_CFW_SMS_INFO_IND, 0, storage, CFW_TRANS_ID(0, sim), 0);
    }
    const auto down = [](UINT16& counter, UINT16 by) { counter = counter > by ? static_cast<UINT16>(counter - by) : 0; };
    down(info.usedSlot, n);
    // A delete by status empties whole classes, so their counters are zeroed and not reduced by n;
    // 0x7F clears all four.
    if (byStatus) {
        if (status == 0x7F || status == 0x80) { info.usedSlot = 0; }
        if ((status & 0x01) != 0) { info.unReadRecords = 0; }
        if ((status & 0x02) != 0) { info.readRecords = 0; }
        if ((status & 0x04) != 0) { info.unsentRecords = 0; }
        if ((status & 0x78) != 0) { info.sentRecords = 0; }
    } else if (status == CFW_SMS_STORED_STATUS_UNREAD) {
        // A single message has one exact status, so just one class counter loses 1.
        down(info.unReadRecords, 1);
    } else if (status == CFW_SMS_STORED_STATUS_READ) {
        down(info.readRecords, 1);
    } else if (status == CFW_SMS_STORED_STATUS_UNSENT) {
        down(info.unsentRecords, 1);
    } else if ((status & 0x78) != 0) {
        down(info.sentRecords, 1);
    }
    (void)CFW_CfgSetSmsStorageInfo(&info, storage, sim);
}

}  // namespace cfw_sms
