// Listing stored messages of a status, on the SIM or in the module store, into one result the
// application walks with CFW_SmsGetMessageNode: entry 0 the count, then one block per message (a
// node with the raw record behind it). A request with count 0 asks for the number only.
#include <algorithm>
#include <cstring>

#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_sms.h"
#include "cfw_sms_sim.h"
#include "cos.h"
#include "sms_internal.h"
#include "sms_stored_internal.h"

using namespace cfw_sms;

namespace {

// Collects matching records into ctx.nListAddr, an array whose entries are block addresses held as
// 32-bit values. The module store is searched in a loop within the start event, while the SIM
// delivers one record per event; both hand each record to AddEntry and end in Listed or Fail.
// Listed passes the array on to the application in the response event, Fail releases it. The array
// is made at the first usable record, so a null pointer means nothing has been found yet.
constexpr UINT8 kFailed = 0xF0;
constexpr UINT32 kNothingListed = 0x1010012Fu;
constexpr UINT8 kListing = 1;

// 0x7C covers statuses 4 to 64, the unsent and sent ones; 1 and 2 are received messages and 128 is
// left out.
bool Outgoing(UINT8 status) { return (status & 0x7C) != 0; }

// The block of one record whose status octet is in the card's coding; 0, the decoder's result,
// or SMS_ERR_NO_MEMORY.
UINT32 AddEntry(StoredContext& ctx, const UINT8* raw, UINT16 number)
{
    UINT8 record[SMS_ME_RECORD_SIZE] = {};
    const bool moduleStore = ctx.nLocation == kModuleStorage;
    std::memcpy(record, raw, moduleStore ? SMS_ME_RECORD_SIZE : SMS_RECORD_SIZE);
    UINT32 decoded = 0;
    UINT8 status = 0;
    CFW_SMS_MULTIPART_INFO concat{};
    // Decoder type 8 serves to prove the record readable and to give its length and concatenation
    // data; its block is freed again below.
    const UINT32 r = sms_tool_DecomposePDU(record, 8, &decoded, &status, &concat);
    if (decoded == 0) { return r != 0 ? r : SMS_CODER_REFUSED; }
    auto* pduNode = reinterpret_cast<CFW_SMS_NODE*>(static_cast<uintptr_t>(decoded));
    UINT16 dataSize = static_cast<const CFW_SMS_PDU_INFO*>(pduNode->pNode)->nDataSize;
    CSW_Free(pduNode);
    if (dataSize > 200) { dataSize = SMS_RECORD_SIZE; }
    // An outgoing module-store record is kept whole for the storing time at its end. Others shrink
    // to the status octet plus the data: a data size of 29 copies 30 octets.
    const size_t size = moduleStore && Outgoing(status) ? SMS_ME_RECORD_SIZE
                                                         : std::min<size_t>(1u + dataSize, SMS_RECORD_SIZE);
    // Room for nListCount entries behind the count in slot 0; the callers stop at that number,
    // which keeps the store below in bounds.
    if (ctx.nListAddr == nullptr) {
        ctx.nListAddr = static_cast<UINT32*>(CSW_Malloc((ctx.nListCount + 1u) * sizeof(UINT32)));
        if (ctx.nListAddr == nullptr) { return SMS_ERR_NO_MEMORY; }
        ctx.nListAddr[0] = 0;
    }
    auto* node = static_cast<CFW_SMS_NODE*>(CSW_Malloc(sizeof(CFW_SMS_NODE) + size));
    if (node == nullptr) { return SMS_ERR_NO_MEMORY; }
    *node = CFW_SMS_NODE{};
    node->pNode = node + 1;
    std::memcpy(node->pNode, record, size);
    node->nStorage = ctx.nLocation;
    node->nStatus = status;
    const bool concatenated = concat.count != 0;
    node->nConcatPrevIndex = concatenated ? concat.id : 0xFFFF;
    // Part 2 of 3 gives 0x0203; an unconcatenated message gives 1, with 0xFFFF as its reference.
    node->nConcatNextIndex = concatenated ? static_cast<UINT16>(concat.current << 8 | concat.count) : 1;
    node->nConcatCurrentIndex = number;
    node->nType = 0;
    // The count is raised first, so the first block lands in slot 1.
    ctx.nListAddr[++ctx.nListAddr[0]] = static_cast<UINT32>(reinterpret_cast<uintptr_t>(node));
    ctx.nIndex = number;
    return 0;
}

void FreeList(UINT32* list)
{
    if (list == nullptr) { return; }
    for (UINT32 i = 1; i <= list[0]; ++i) { CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(list[i]))); }
    CSW_Free(list);
}

void Fail(HAO hAo, StoredContext& ctx, CFW_SIM_ID sim, UINT32 code)
{
    // Released before FinishStored, which ends the context that holds the pointer.
    FreeList(ctx.nListAddr);
    ctx.nListAddr = nullptr;
    FinishStored(hAo, ctx, sim, EV_CFW_SMS_LIST_MESSAGE_RSP, code, 0, kFailed);
}

void Listed(HAO hAo, StoredContext& ctx, CFW_SIM_ID sim)
{
    if (ctx.nListAddr == nullptr) {
        FinishStored(hAo, ctx, sim, EV_CFW_SMS_LIST_MESSAGE_RSP, kNothingListed, 0, kFailed);
        return;
    }
    const UINT32 n = ctx.nListAddr[0];
    // The upper half is the number of entries, the lower the last record number: 3 entries ending
    // at record 12 give 0x0003000C.
    FinishStored(hAo, ctx, sim, EV_CFW_SMS_LIST_MESSAGE_RSP, static_cast<UINT32>(reinterpret_cast<uintptr_t>(ctx.nListAddr)),
                 n << 16 | ctx.nIndex, 0);
}

// The card's matching records, counted in the records-status image the SIM service keeps.
UINT16 CountOnSim(UINT8 mask, CFW_SIM_ID sim)
{
    const SimSMSRecordsInfo& image = gSimSMSRecordsImage[sim];
    UINT16 n = 0;
    for (UINT16 i = 0; i < image.nTotal; ++i) {
        const UINT8 s = image.nImage[i];
        // Bit 0 of the card's status octet marks a used record; free ones are not counted.
        if ((s & 1) != 0 && (sms_tool_StatusFromSim(s) & mask) != 0) { ++n; }
    }
    return n;
}

void ListModuleStore(HAO hAo, StoredContext& ctx, CFW_SIM_ID sim)
{
    CFW_EV ev{};
    if (ctx.nListCount == 0) {
        (void)CFW_MeListMessage(sim, ctx.nStatus, 0, ctx.nListStartIndex, &ev);
        FinishStored(hAo, ctx, sim, EV_CFW_SMS_LIST_MESSAGE_RSP, 0, ev.nParam2, ev.nType);
        return;
    }
    UINT8 record[SMS_ME_RECORD_SIZE];
    while (ctx.nListAddr == nullptr || ctx.nListAddr[0] < ctx.nListCount) {
        ev = CFW_EV{};
        ev.nParam1 = static_cast<UINT32>(reinterpret_cast<uintptr_t>(record));
        (void)CFW_MeListMessage(sim, ctx.nStatus, 1, ctx.nListStartIndex, &ev);
        if (ev.nType != 0) {
            Fail(hAo, ctx, sim, SMS_ERR_PDU_INVALID);
            return;
        }
        // Without the end bit one record was found at the number given; with it, a record found
        // can only be the range's last.
        const bool end = (ev.nParam2 & SMS_LIST_END) != 0;
        const bool found = !end || (ev.nParam2 & 0xFFFF) != 0;
        const UINT16 number = end ? static_cast<UINT16>((sim + 1u) * SMS_ME_PER_SIM) : static_cast<UINT16>(ev.nParam2);
        if (found) {
            // Here one undecodable record fails the entire listing, unlike on the SIM, where it is
            // passed over.
            if (const UINT32 r = AddEntry(ctx, record, number); r != 0) {
                Fail(hAo, ctx, sim, r);
                return;
            }
        }
        if (end) { break; }
        // Without this step the next search would find the same record again.
        ctx.nListStartIndex = static_cast<UINT16>(number + 1);
    }
    Listed(hAo, ctx, sim);
}

UINT32 sms_ListAoProc(HAO hAo, CFW_EV* pEvent)
{
    auto* ctx = static_cast<StoredContext*>(CFW_GetAoUserData(hAo));
    const CFW_SIM_ID sim = CFW_GetSimCardID(hAo);
    if (pEvent == CFW_AO_START) {
        (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED);
        if (ctx->nLocation == kModuleStorage) {
            ListModuleStore(hAo, *ctx, sim);
        } else if (ctx->nListCount == 0) {
            // A count is answered from the image at once, with no request to the card.
            FinishStored(hAo, *ctx, sim, EV_CFW_SMS_LIST_MESSAGE_RSP, 0, CountOnSim(ctx->nStatus, sim), 0);
        } else if (const UINT32 r = CFW_SimListMessage(kSimStorage, ctx->nStatus, ctx->nListCount,
                                                       ctx->nListStartIndex, ctx->nUTI_Internal, sim);
                   r != ERR_SUCCESS) {
            Fail(hAo, *ctx, sim, SMS_ERR_PDU_INVALID);
        } else {
            ctx->state = kListing;
        }
        return ERR_SUCCESS;
    }
    if (ctx->state != kListing || !IsSimAnswer(pEvent, *ctx, EV_CFW_SIM_LIST_MESSAGE_RSP)) {
        (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_NOT_CONSUMED);
        return ERR_SUCCESS;
    }
    (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED);
    if (pEvent->nType != 0) {
        Fail(hAo, *ctx, sim, MappedError(pEvent->nParam1));
        return ERR_SUCCESS;
    }
    if (pEvent->nParam1 == 0) {   // the card's end marker
        Listed(hAo, *ctx, sim);
        return ERR_SUCCESS;
    }
    const UINT32 r = AddEntry(*ctx, reinterpret_cast<const UINT8*>(static_cast<uintptr_t>(pEvent->nParam1)),
                              static_cast<UINT16>(pEvent->nParam2));
    // Only a lack of memory stops the listing early. Once the requested count is reached it ends
    // without waiting for the card's end marker.
    if (r == SMS_ERR_NO_MEMORY) {
        Fail(hAo, *ctx, sim, r);
    } else if (ctx->nListAddr != nullptr && ctx->nListAddr[0] >= ctx->nListCount) {
        Listed(hAo, *ctx, sim);
    }
    // An undecodable record of the card is skipped: the next one is on its way.
    return ERR_SUCCESS;
}

}  // namespace

extern "C" UINT32 CFW_SmsListMessages(CFW_SMS_LIST* pListInfo, UINT16 nUTI, CFW_SIM_ID nSimId)
{
    // Record numbers start at 1, so a start index of 0 is refused; bit 0 of nOption must be set.
    if (pListInfo == nullptr || nSimId >= CFW_SIM_COUNT || pListInfo->nType != 1 || pListInfo->nStartIndex == 0 ||
        (pListInfo->nOption & 1) == 0) {
        return ERR_CFW_INVALID_PARAMETER;
    }
    UINT8 storage = 0;
    if (ResolveStorage(pListInfo->nStorage, nSimId, &storage) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    if (pListInfo->nStartIndex > TotalOf(storage, nSimId)) { return ERR_CFW_INVALID_PARAMETER; }
    StoredContext init{};
    init.nUTI_UserInput = nUTI;
    init.nLocation = storage;
    // 0xFF becomes status 1, and 0x80 becomes 0x7F, a mask that matches each of the statuses 1 to
    // 64.
    init.nStatus = pListInfo->nStatus == 0xFF ? 1 : pListInfo->nStatus == 0x80 ? 0x7F : pListInfo->nStatus;
    init.nListCount = pListInfo->nCount;
    init.nListStartIndex = pListInfo->nStartIndex;
    return StartStored(sms_ListAoProc, init, nSimId);
}
