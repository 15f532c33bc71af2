// Adding, reading, overwriting, deleting and listing records. Arguments are checked before the
// semaphore is taken; a failed call changes nothing.
#include <cstring>

#include "sms_dm_internal.h"

namespace {

SMS_DM_NV_REC& Record(UINT16 index) { return g_sms_dm_nv.smsRec[index]; }

// The checks of a call on one existing record, in their order; 0 when it is used.
INT32 CheckIndex(UINT16 index, bool needsData, const void* data)
{
    if (!sms_dm::Initialised()) { return ERR_SMS_DM_NOT_INITIALISED; }
    if (index >= SMS_DM_RECORD_COUNT || (needsData && data == nullptr)) { return ERR_SMS_DM_INVALID_PARAMETER; }
    return 0;
}

// With the lock held.
INT32 CheckUsed(UINT16 index)
{
    const UINT16 status = Record(index).recStatus;
    if (status == SMS_DM_REC_FREE) { return ERR_SMS_DM_INDEX_NOT_USED; }
    if (status != SMS_DM_REC_USED) { return ERR_SMS_DM_RECORD_DAMAGED; }
    return 0;
}

}  // namespace

extern "C" INT32 SMS_DM_GetRange(CFW_SIM_ID nSimId, UINT16* nStartIndex, UINT16* nEndIndex)
{
    if (nSimId >= CFW_SIM_COUNT || nStartIndex == nullptr || nEndIndex == nullptr) { return ERR_SMS_DM_INVALID_PARAMETER; }
    *nStartIndex = static_cast<UINT16>(SMS_DM_RECORDS_PER_SIM * nSimId);
    *nEndIndex = static_cast<UINT16>(*nStartIndex + SMS_DM_RECORDS_PER_SIM);
    return 0;
}

extern "C" INT32 SMS_DM_GetFreeIndexFromNv(UINT16* pIndex, CFW_SIM_ID nSimId)
{
    UINT16 start = 0;
    UINT16 end = 0;
    if (pIndex == nullptr || SMS_DM_GetRange(nSimId, &start, &end) != 0) { return ERR_SMS_DM_INVALID_PARAMETER; }
    // Exactly free: a damaged record is never taken for a free one.
    for (UINT16 i = start; i < end; ++i) {
        if (Record(i).recStatus == SMS_DM_REC_FREE) {
            *pIndex = i;
            return 0;
        }
    }
    return ERR_SMS_DM_SPACE_FULL;
}

extern "C" INT32 SMS_DM_Add(UINT16* pIndex, PVOID pData, CFW_SIM_ID nSimId)
{
    if (!sms_dm::Initialised()) { return ERR_SMS_DM_NOT_INITIALISED; }
    if (pIndex == nullptr || pData == nullptr || static_cast<const UINT8*>(pData)[0] == 0 || nSimId >= CFW_SIM_COUNT) {
        return ERR_SMS_DM_INVALID_PARAMETER;
    }
    const sms_dm::Lock lock;   // across the search and the marking: two adds never share a record
    UINT16 index = 0;
    if (INT32 r = SMS_DM_GetFreeIndexFromNv(&index, nSimId); r != 0) { return r; }
    std::memcpy(Record(index).data, pData, SMS_DM_DATA_SIZE);
    Record(index).recStatus = SMS_DM_REC_USED;
    (void)SMS_DM_Update();
    *pIndex = index;
    return 0;
}

extern "C" INT32 SMS_DM_Read(UINT16 iIndex, PVOID pData)
{
    if (INT32 r = CheckIndex(iIndex, true, pData); r != 0) { return r; }
    const sms_dm::Lock lock;
    if (INT32 r = CheckUsed(iIndex); r != 0) { return r; }
    std::memcpy(pData, Record(iIndex).data, SMS_DM_DATA_SIZE);
    return 0;
}

extern "C" INT32 SMS_DM_OverWrite(UINT16 iIndex, PVOID pData)
{
    if (INT32 r = CheckIndex(iIndex, true, pData); r != 0) { return r; }
    const sms_dm::Lock lock;
    if (INT32 r = CheckUsed(iIndex); r != 0) { return r; }
    std::memcpy(Record(iIndex).data, pData, SMS_DM_DATA_SIZE);
    (void)SMS_DM_Update();
    return 0;
}

extern "C" INT32 SMS_DM_Delete(UINT16 iIndex)
{
    if (INT32 r = CheckIndex(iIndex, false, nullptr); r != 0) { return r; }
    const sms_dm::Lock lock;
    if (INT32 r = CheckUsed(iIndex); r != 0) { return r; }
    // The data stay until the record is reused.
    Record(iIndex).recStatus = SMS_DM_REC_FREE;
    (void)SMS_DM_Update();
    return 0;
}

extern "C" UINT16 SMS_DM_GetIndexByStatus(UINT16* pIndex, UINT8 iStatus, CFW_SIM_ID nSimId)
{
    UINT16 start = 0;
    UINT16 end = 0;
    if (pIndex == nullptr || iStatus == 0 || !sms_dm::Initialised() || SMS_DM_GetRange(nSimId, &start, &end) != 0) { return 0; }
    const sms_dm::Lock lock;
    UINT16 count = 0;
    for (UINT16 i = start; i < end; ++i) {
        if (Record(i).recStatus == SMS_DM_REC_USED && (Record(i).data[0] & iStatus) != 0) { pIndex[count++] = i; }
    }
    return count;
}
