// Network settings: the registration report mode (RAM), the communication and selection modes,
// the false-base-station watch,
// the band mask and the stored PLMN with its BA list (NV record).
#include <cstring>

#include "cfw_cfg.h"
#include "cfw_errors.h"

namespace {

// Checks and moves network settings between callers and two stores: the report mode lives in the
// shared MemoryInfo, the rest goes through NV calls. Settings in MemoryInfo take indexes 0-3,
// while the NV settings kept per SIM take 0-1. Range strings are judged by CFW_CfgNumRangeCheck,
// and NV error codes are mostly passed on unchanged. The stored PLMN, its count and its list are
// separate NV items, so the setter reads the old set first and writes it back if an update fails.
constexpr UINT8 kSimCount = 2;
constexpr UINT8 kProfileIndexes = 4;
constexpr UINT8 kBaListEntries = 33;

// The index must be below 4; both callers check it before the lookup, which has no check of its
// own.
UINT8* NwStatus(UINT8 index)
{
    UINT8* modes[kProfileIndexes] = {&MemoryInfo.NwStatus0, &MemoryInfo.NwStatus1, &MemoryInfo.NwStatus2,
                                     &MemoryInfo.NwStatus3};
    return modes[index];
}

// False covers both a value outside the range and a range string that can't be parsed.
bool Passes(UINT32 v, const char* range) { return CFW_CfgNumRangeCheck(v, reinterpret_cast<const UINT8*>(range)) == 0; }

}  // namespace

extern "C" UINT32 CFW_CfgGetNwStatus(UINT8* n, UINT8 nSimID)
{
    if (n == nullptr || nSimID >= kProfileIndexes) { return ERR_CFW_INVALID_PARAMETER; }
    *n = *NwStatus(nSimID);
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_CfgSetNwStatus(UINT8 n, UINT8 nSimID)
{
    if (nSimID >= kProfileIndexes) { return ERR_CFW_INVALID_PARAMETER; }
    if (!Passes(n, "0-2")) { return ERR_CFW_INVALID_COMMAND; }
    *NwStatus(nSimID) = n;
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_CfgNwGetFM(CFW_COMM_MODE* bMode, UINT8 nSimID)
{
    if (bMode == nullptr || nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    // The mode is read into a local and checked there, so the caller's variable changes only on
    // success.
    UINT8 stored = 0;
    const INT32 r = NV_GetNwSimFlightMode(nSimID, &stored);
    if (r != NV_OK) { return static_cast<UINT32>(r); }
    if (!Passes(stored, "0-2")) { return ERR_CFW_READ_NV_FAILED; }
    *bMode = stored;
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_CfgNwSetFM(CFW_COMM_MODE bMode, UINT8 nSimID)
{
    if (nSimID >= kSimCount || bMode > CFW_CHECK_COMM) { return ERR_CFW_INVALID_PARAMETER; }
    return static_cast<UINT32>(NV_SetNwSimFlightMode(nSimID, static_cast<UINT8>(bMode)));
}

extern "C" UINT32 CFW_CfgNwGetDetectMBS(UINT8* pMode)
{
    if (pMode == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    return static_cast<UINT32>(NV_GetNwDetectMBS(pMode));
}

extern "C" UINT32 CFW_CfgNwGetNetWorkMode(UINT8* pMode, UINT8 nSimID)
{
    if (pMode == nullptr || nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    // This reads straight into the caller's byte, so a stored 2 stays in *pMode although the
    // result is ERR_CFW_READ_NV_FAILED. Callers must look at the result first.
    const INT32 r = NV_GetNwSimWorkMode(nSimID, pMode);
    if (r != NV_OK) { return static_cast<UINT32>(r); }
    // A damaged stored value reads as an error instead of stopping the system.
    return Passes(*pMode, "0,1,4") ? ERR_SUCCESS : ERR_CFW_READ_NV_FAILED;
}

extern "C" UINT32 CFW_CfgNwSetNetWorkMode(UINT8 nMode, UINT8 nSimID)
{
    // An unlisted mode gives ERR_CFW_INVALID_PARAMETER here, whereas CFW_CfgSetNwStatus answers a
    // bad value with ERR_CFW_INVALID_COMMAND.
    if (nSimID >= kSimCount || !Passes(nMode, "0,1,4")) { return ERR_CFW_INVALID_PARAMETER; }
    return static_cast<UINT32>(NV_SetNwSimWorkMode(nSimID, nMode));
}

extern "C" UINT32 CFW_CfgNwGetFrequencyBand(UINT8* pBand, UINT8 nSimID)
{
    if (pBand == nullptr || nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    return static_cast<UINT32>(NV_GetNwSimFregBand(nSimID, pBand));
}

extern "C" UINT32 CFW_CfgNwSetFrequencyBand(UINT8 nBand, UINT8 nSimID)
{
    if (nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    return static_cast<UINT32>(NV_SetNwSimFregBand(nSimID, nBand));
}

extern "C" UINT32 CFW_CfgGetStoredPlmnList(CFW_StoredPlmnList* pPlmnL, UINT8 nSimId)
{
    // A null list counts as nothing to fill. This comes before the SIM check, so it succeeds even
    // with a bad index.
    if (pPlmnL == nullptr) { return ERR_SUCCESS; }
    if (nSimId >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    UINT32 len = sizeof pPlmnL->Plmn;
    INT32 r = NV_GetNwSimPlmn(nSimId, pPlmnL->Plmn, &len);
    if (r == NV_OK) { r = NV_GetNwSimBaCount(nSimId, &pPlmnL->nCount); }
    if (r != NV_OK) { return static_cast<UINT32>(r); }
    // The count is cleared before failing, so a caller that ignores the result doesn't walk more
    // than 33 entries.
    if (pPlmnL->nCount > kBaListEntries) {
        pPlmnL->nCount = 0;
        return ERR_CFW_READ_NV_FAILED;
    }
    // The list is read into a zeroed local first: a failed read leaves ArfcnL as it was, and bytes
    // the read doesn't fill become zero.
    UINT8 list[sizeof pPlmnL->ArfcnL] = {};
    len = sizeof list;
    r = NV_GetNwSimArfceList(nSimId, list, &len);
    if (r != NV_OK) { return static_cast<UINT32>(r); }
    std::memcpy(pPlmnL->ArfcnL, list, sizeof list);
    // Entry 33, at index 32, has its own NV item, which replaces what the list read put there.
    // With 32 entries or fewer that item isn't read.
    if (pPlmnL->nCount == kBaListEntries) {
        r = NV_GetNwSimStoreLast(nSimId, &pPlmnL->ArfcnL[kBaListEntries - 1]);
        if (r != NV_OK) { return static_cast<UINT32>(r); }
    }
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_CfgSetStoredPlmnList(CFW_StoredPlmnList* pPlmnL, UINT8 nSimId)
{
    if (pPlmnL == nullptr || nSimId >= kSimCount || pPlmnL->nCount > kBaListEntries) {
        return ERR_CFW_INVALID_PARAMETER;
    }
    CFW_StoredPlmnList backup{};
    // The old set must be read before the first write, since that write already replaces the
    // stored PLMN. If this read fails, the update still goes ahead, but without a way back.
    const bool haveBackup = CFW_CfgGetStoredPlmnList(&backup, nSimId) == ERR_SUCCESS;
    auto write = [nSimId](CFW_StoredPlmnList& l) {
        INT32 r = NV_SetNwSimPlmn(nSimId, l.Plmn, sizeof l.Plmn);
        if (r == NV_OK) { r = NV_SetNwSimBaCount(nSimId, l.nCount); }
        if (r == NV_OK) { r = NV_SetNwSimArfceList(nSimId, reinterpret_cast<UINT8*>(l.ArfcnL), sizeof l.ArfcnL); }
        return r;
    };
    INT32 r = write(*pPlmnL);
    if (r == NV_OK && pPlmnL->nCount == kBaListEntries) {
        r = NV_SetNwSimStoreLast(nSimId, pPlmnL->ArfcnL[kBaListEntries - 1]);
    }
    // The result of writing the old set back is dropped, so the caller gets the error that stopped
    // the update.
    if (r != NV_OK && haveBackup) { (void)write(backup); }
    return static_cast<UINT32>(r);
}
