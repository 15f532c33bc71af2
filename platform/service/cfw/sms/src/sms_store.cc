// The module-store layer: numbers, status codings and synchronous results over the SMS record
// store. A SIM only ever reaches its own 50 records.
#include <algorithm>
#include <array>
#include <cstring>

#include "cfw_cfg.h"
#include "cfw_events.h"
#include "cfw_sms_pdu.h"
#include "cfw_sms_store.h"
#include "sms_dm.h"
#include "sms_internal.h"

namespace {

// Turns message numbers, which start at 1, into the record store's zero-based indexes and answers
// the CFW_Me requests at once by filling the caller's event. Those functions return 0 even on
// failure: the outcome is in nType, 0 or kFailed, with the error code in nParam1. For reads, lists
// and storage queries nParam1 is the output buffer's address on entry, so it must be fetched
// before Result overwrites it. Status filters work on the framework coding, and the status is
// converted only in the copy handed out.
constexpr UINT8 kFailed = 0xF0;
// CFW_MeGetStorageInfo widens this request value to 0xFF, the mask it gives the store for all
// statuses.
constexpr UINT8 kEveryStatus = 0x80;

// With 50 records per SIM, SIM 0 owns numbers 1 to 50 and SIM 1 owns 51 to 100.
UINT16 FirstNumber(CFW_SIM_ID sim) { return static_cast<UINT16>(sim * SMS_ME_PER_SIM + 1); }
UINT16 LastNumber(CFW_SIM_ID sim) { return static_cast<UINT16>((sim + 1) * SMS_ME_PER_SIM); }
bool OwnNumber(CFW_SIM_ID sim, UINT16 number)
{
    // Number 0 fails for both SIMs, so callers that give 0 a meaning of its own test for it first.
    return sim < CFW_SIM_COUNT && number >= FirstNumber(sim) && number <= LastNumber(sim);
}

void Result(CFW_EV* ev, UINT32 id, UINT32 p1, UINT32 p2, UINT8 type)
{
    ev->nEventId = id;
    ev->nParam1 = p1;
    ev->nParam2 = p2;
    ev->nType = type;
}

// The used record of a number, its status in framework coding; false when free or unreadable.
bool ReadRecord(UINT16 number, UINT8* out)
{
    if (number == 0 || number > SMS_DM_RECORD_COUNT) { return false; }
    return SMS_DM_Read(static_cast<UINT16>(number - 1), out) == 0;
}

}  // namespace

extern "C" UINT8 SMS_SFUser2SimEX(UINT8 nStatus) { return cfw_sms::SimOfStatus(nStatus, 255); }

extern "C" UINT8 SMS_SFSim2UserEX(UINT8 nStatus) { return cfw_sms::StatusOfSim(nStatus, 255); }

extern "C" UINT32 SMS_GetStorageInfoEX(UINT16* pUsedSlot, UINT16* pMaxSlot, CFW_SIM_ID nSimId, UINT8 nStatus)
{
    // Sized for a SIM whose records all match; the indexes are dropped and only their count is
    // used.
    UINT16 indexes[SMS_ME_PER_SIM];
    *pUsedSlot = SMS_DM_GetIndexByStatus(indexes, nStatus, nSimId);
    *pMaxSlot = SMS_ME_PER_SIM;
    return 0;
}

extern "C" INT32 SMS_HaveFreeSlotEX(CFW_SIM_ID nSimId)
{
    UINT16 used = 0, total = 0;
    (void)SMS_GetStorageInfoEX(&used, &total, nSimId, 0xFF);
    // Zero means there is room and -1 means full, so the result must not be read as a boolean.
    return used < total ? 0 : -1;
}

extern "C" UINT32 CFW_MeGetStorageInfo(CFW_SIM_ID nSimId, UINT8 nStatus, CFW_EV* pEvent)
{
    auto* info = reinterpret_cast<CFW_SMS_STORAGE_INFO*>(static_cast<uintptr_t>(pEvent->nParam1));
    UINT16 used = 0, total = 0;
    (void)SMS_GetStorageInfoEX(&used, &total, nSimId, nStatus == kEveryStatus ? 0xFF : nStatus);
    if (info == nullptr || nSimId >= CFW_SIM_COUNT) {
        Result(pEvent, EV_CFW_SMS_GET_STORAGE_RSP, 0x101001F5u, 0, kFailed);
        return 0;
    }
    std::memset(info, 0, sizeof *info);
    info->usedSlot = used;
    info->totalSlot = total;
    info->storageId = 1;
    Result(pEvent, EV_CFW_SMS_GET_STORAGE_RSP, pEvent->nParam1, 0, 0);
    return 0;
}

extern "C" UINT32 CFW_MeReadMessage(UINT16 nLocation, UINT16 nIndex, CFW_EV* pEvent)
{
    auto* out = reinterpret_cast<UINT8*>(static_cast<uintptr_t>(pEvent->nParam1));
    // The call names no SIM, so the number is checked against the whole store and not against one
    // SIM's range.
    if (nIndex == 0 || nIndex > SMS_DM_RECORD_COUNT || out == nullptr) {
        Result(pEvent, EV_CFW_SMS_READ_MESSAGE_RSP, SMS_ERR_INVALID_INDEX, 0, kFailed);
        return 0;
    }
    if (!ReadRecord(nIndex, out)) {
        Result(pEvent, EV_CFW_SMS_READ_MESSAGE_RSP, SMS_ERR_STORE, 0, kFailed);
        return 0;
    }
    out[0] = SMS_SFUser2SimEX(out[0]);
    Result(pEvent, EV_CFW_SMS_READ_MESSAGE_RSP, pEvent->nParam1, nIndex, 0);
    return 0;
}

extern "C" UINT32 CFW_MeWriteMessage(CFW_SIM_ID nSimId, UINT16 nIndex, UINT8* pData, UINT8 nDataSize, UINT32 nTime,
                                     UINT32 nAppInt32, CFW_EV* pEvent)
{
    if (nSimId >= CFW_SIM_COUNT || pData == nullptr || (nIndex != 0 && !OwnNumber(nSimId, nIndex))) {
        Result(pEvent, EV_CFW_SMS_WRITE_MESSAGE_RSP, SMS_ERR_INVALID_INDEX, 0, kFailed);
        return 0;
    }
    CFW_ME_SMS_PARAM record{};
    // The record starts zeroed, so a short message leaves a zero tail. Time and application value
    // are set after the copy so that the caller's bytes cannot replace them.
    std::memcpy(&record, pData, std::min<size_t>(nDataSize, SMS_RECORD_SIZE));
    record.nTime = nTime;
    record.nAppInt32 = nAppInt32;
    UINT16 index = static_cast<UINT16>(nIndex - 1);
    INT32 r = 0;
    // Number 0 asks the store for a slot, whose index comes back through the pointer; another
    // number overwrites the record it names.
    if (nIndex == 0) {
        r = SMS_DM_Add(&index, &record, nSimId);
    } else {
        r = SMS_DM_OverWrite(index, &record);
    }
    if (r != 0) {
        Result(pEvent, EV_CFW_SMS_WRITE_MESSAGE_RSP, r == ERR_SMS_DM_SPACE_FULL ? SMS_ERR_STORE_FULL : SMS_ERR_STORE, 0, kFailed);
        return 0;
    }
    // Index 54 is reported as number 55. The free-slot test runs after the write, so a second
    // parameter of 1 says the SIM's share is full now.
    Result(pEvent, EV_CFW_SMS_WRITE_MESSAGE_RSP, index + 1u, SMS_HaveFreeSlotEX(nSimId) != 0 ? 1u : 0u, 0);
    return 0;
}

extern "C" UINT32 CFW_MeDeleteMessage(CFW_SIM_ID nSimId, UINT16 nIndex, UINT8 nStatus, CFW_EV* pEvent)
{
    if (nSimId >= CFW_SIM_COUNT || (nIndex != 0 && !OwnNumber(nSimId, nIndex))) {
        Result(pEvent, EV_CFW_SMS_DELETE_MESSAGE_RSP, SMS_ERR_INVALID_INDEX, 0, kFailed);
        return 0;
    }
    INT32 r = 0;
    if (nIndex != 0) {
        r = SMS_DM_Delete(static_cast<UINT16>(nIndex - 1));
    } else {
        UINT16 indexes[SMS_ME_PER_SIM];
        const UINT16 n = SMS_DM_GetIndexByStatus(indexes, nStatus, nSimId);
        // The matches were collected before the first delete, so removing records cannot disturb
        // the walk. A failure stops it and leaves earlier deletions in place; no match at all
        // counts as success.
        for (UINT16 i = 0; i < n && r == 0; ++i) { r = SMS_DM_Delete(indexes[i]); }
    }
    if (r != 0) {
        Result(pEvent, EV_CFW_SMS_DELETE_MESSAGE_RSP, SMS_ERR_STORE, 0, kFailed);
        return 0;
    }
    Result(pEvent, EV_CFW_SMS_DELETE_MESSAGE_RSP, 0, nIndex, 0);
    return 0;
}

extern "C" UINT32 CFW_MeListMessage(CFW_SIM_ID nSimId, UINT8 nStatus, UINT16 nCount, UINT16 nIndex, CFW_EV* pEvent)
{
    if (nCount > SMS_ME_PER_SIM || nSimId >= CFW_SIM_COUNT) {
        Result(pEvent, EV_CFW_SMS_LIST_MESSAGE_RSP, SMS_ERR_LIST_COUNT, 0, kFailed);
        return 0;
    }
    if (nCount == 0) {
        UINT16 used = 0, total = 0;
        (void)SMS_GetStorageInfoEX(&used, &total, nSimId, nStatus);
        Result(pEvent, EV_CFW_SMS_LIST_MESSAGE_RSP, pEvent->nParam1, used, 0);
        return 0;
    }
    auto* out = reinterpret_cast<UINT8*>(static_cast<uintptr_t>(pEvent->nParam1));
    UINT16 found = 0;
    // A start below the SIM's range, such as 0, is raised to its first number. One beyond the
    // range skips the loop and yields SMS_LIST_END with nothing found.
    UINT16 number = std::max(nIndex, FirstNumber(nSimId));
    UINT16 last = number;
    for (; number <= LastNumber(nSimId) && found < nCount; ++number) {
        UINT8 record[SMS_ME_RECORD_SIZE];
        last = number;
        // The mask is in framework coding, so this test must come before the conversion below.
        if (!ReadRecord(number, record) || (record[0] & nStatus) == 0) { continue; }
        record[0] = SMS_SFUser2SimEX(record[0]);
        // Matches are packed by found, so skipped numbers leave no gaps; the buffer needs room for
        // nCount records.
        if (out != nullptr) { std::memcpy(out + found * SMS_ME_RECORD_SIZE, record, SMS_ME_RECORD_SIZE); }
        ++found;
    }
    // For SIM 0 with nCount 2 and matches at 3 and 7, number ends at 8 and 7 is reported, so a
    // caller can go on from 8. With the second match at 50, number ends at 51 and the result is 2
    // combined with SMS_LIST_END.
    const bool passedEnd = number > LastNumber(nSimId);
    Result(pEvent, EV_CFW_SMS_LIST_MESSAGE_RSP, pEvent->nParam1, passedEnd ? (found | SMS_LIST_END) : last, 0);
    return 0;
}
