// SMS settings: the message format and header display (RAM, indexes 0-3), the storage counters
// the SMS services keep, and the NV-backed storage, new-message and parameter-set settings.
#include <cstring>

#include "cfw_cfg.h"
#include "cfw_errors.h"

namespace {

// Keeps the SMS settings in two places: display flags and storage counters in static arrays that
// start at zero, everything else behind NV calls. The flag functions share SetFlag and GetFlag and
// accept indexes 0-3, while the counters and NV settings accept SIM 0-1 only. Reading the default
// parameters takes two steps: the stored set number is fetched first, then that set is read
// through CFW_CfgGetSmsParam.
constexpr UINT8 kSimCount = 2;
constexpr UINT8 kFormatIndexes = 4;
constexpr UINT8 kParameterSets = 5;
constexpr UINT16 kStoragePhone = 1;
constexpr UINT16 kStorageSim = 2;
constexpr UINT16 kStorageSimAlt = 8;

UINT8 g_smsFormat[kFormatIndexes];
UINT8 g_smsShowTextMode[kFormatIndexes];
// Entries 0 and 1 hold the phone storage of SIM 0 and 1, entries 2 and 3 their SIM storage.
CFW_SMS_STORAGE_INFO g_storageInfo[4];

bool Passes(UINT32 v, const char* range) { return CFW_CfgNumRangeCheck(v, reinterpret_cast<const UINT8*>(range)) == 0; }

UINT32 SetFlag(UINT8* flags, UINT8 value, UINT8 index)
{
    // The index is checked before the value, so when both are bad the caller sees
    // ERR_CFW_INVALID_PARAMETER. Nothing is stored in either case.
    if (index >= kFormatIndexes) { return ERR_CFW_INVALID_PARAMETER; }
    if (value > 1) { return ERR_CFW_INVALID_COMMAND; }
    flags[index] = value;
    return ERR_SUCCESS;
}

// The array passed in must have kFormatIndexes entries, as that is the only bound checked.
UINT32 GetFlag(const UINT8* flags, UINT8* value, UINT8 index)
{
    if (value == nullptr || index >= kFormatIndexes) { return ERR_CFW_INVALID_PARAMETER; }
    *value = flags[index];
    return ERR_SUCCESS;
}

}  // namespace

extern "C" UINT32 CFW_CfgSetSmsFormat(UINT8 nFormat, UINT8 nSimID) { return SetFlag(g_smsFormat, nFormat, nSimID); }
extern "C" UINT32 CFW_CfgGetSmsFormat(UINT8* nFormat, UINT8 nSimID) { return GetFlag(g_smsFormat, nFormat, nSimID); }
extern "C" UINT32 CFW_CfgSetSmsShowTextModeParam(UINT8 nShow, UINT8 nSimID)
{
    return SetFlag(g_smsShowTextMode, nShow, nSimID);
}
extern "C" UINT32 CFW_CfgGetSmsShowTextModeParam(UINT8* nShow, UINT8 nSimID)
{
    return GetFlag(g_smsShowTextMode, nShow, nSimID);
}

extern "C" UINT32 CFW_CfgGetSmsStorageInfo(CFW_SMS_STORAGE_INFO* pInfo, UINT16 nStorage, UINT8 nSimID)
{
    if (pInfo == nullptr || nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    // Storage 2 and storage 8 read the same entry: for SIM 1 both give 2 + 1 = 3. A storage number
    // not named here falls back to entry 0, whatever the SIM.
    const UINT32 entry = nStorage == kStoragePhone ? nSimID
                         : nStorage == kStorageSim || nStorage == kStorageSimAlt ? 2u + nSimID : 0u;
    *pInfo = g_storageInfo[entry];
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_CfgSetSmsStorageInfo(const CFW_SMS_STORAGE_INFO* pInfo, UINT16 nStorage, UINT8 nSimID)
{
    if (pInfo == nullptr || nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    const UINT32 entry = nStorage == kStoragePhone ? nSimID : nStorage == kStorageSim ? 2u + nSimID : 0u;
    g_storageInfo[entry] = *pInfo;
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_CfgGetSmsStorage(UINT8* pStorage, UINT8 nSimID)
{
    if (pStorage == nullptr || nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    const INT32 r = NV_GetSmsStorage(nSimID, pStorage);
    if (r != NV_OK) { return static_cast<UINT32>(r); }
    // Only a single storage bit is accepted: 4 passes, but 3, which would combine 1 and 2, gives
    // ERR_CFW_INVALID_COMMAND. The value is already in *pStorage by then, so the result has to be
    // checked before using it.
    return Passes(*pStorage, "1,2,4,8,16,32,64") ? ERR_SUCCESS : ERR_CFW_INVALID_COMMAND;
}

extern "C" UINT32 CFW_CfgGetNewSmsOption(UINT8* pOption, UINT8* pNewSmsStorage, UINT8 nSimID)
{
    if (pOption == nullptr || pNewSmsStorage == nullptr || nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    INT32 r = NV_GetSmsSimOption(nSimID, pOption);
    // The second read runs only if the first worked. When it fails, *pOption has already been
    // passed to the first read, so neither output should be used on an error.
    if (r == NV_OK) { r = NV_GetSmsSimOptStor(nSimID, pNewSmsStorage); }
    return static_cast<UINT32>(r);
}

extern "C" UINT32 CFW_CfgSetNewSmsOption(UINT8 nOption, UINT8 nNewSmsStorage, UINT8 nSimID)
{
    if (nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    // The short-circuit skips the storage write once the option write fails. Either failure
    // becomes ERR_CFW_WRITE_NV_FAILED, whereas the getter passes on the NV code itself.
    if (NV_SetSmsSimOption(nSimID, nOption) != NV_OK || NV_SetSmsSimOptStor(nSimID, nNewSmsStorage) != NV_OK) {
        return ERR_CFW_WRITE_NV_FAILED;
    }
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_CfgGetSmsFullForNew(UINT8* n, UINT8 nSimID)
{
    if (n == nullptr || nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    return static_cast<UINT32>(NV_GetSmsFullForNew(nSimID, n));
}

extern "C" UINT32 CFW_CfgSetSmsFullForNew(UINT8 n, UINT8 nSimID)
{
    if (nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    return static_cast<UINT32>(NV_SetSmsFullForNew(nSimID, n));
}

extern "C" UINT32 CFW_CfgGetSmsOverflowInd(UINT8* nMode, UINT8 nSimID)
{
    if (nMode == nullptr || nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    return static_cast<UINT32>(NV_GetSmsOverInd(nSimID, nMode));
}

extern "C" UINT32 CFW_CfgSetSmsOverflowInd(UINT8 nMode, UINT8 nSimID)
{
    if (nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    // The mode is a switch, so 2 and above are refused before the NV record is touched.
    if (nMode > 1) { return ERR_CFW_INVALID_COMMAND; }
    return static_cast<UINT32>(NV_SetSmsOverInd(nSimID, nMode));
}

// Reads one of five parameter sets, numbered 0-4, for a SIM. A null pointer or bad set number
// gives ERR_CFW_INVALID_COMMAND, a bad SIM ERR_CFW_INVALID_PARAMETER.
extern "C" UINT32 CFW_CfgGetSmsParam(CFW_SMS_PARAMETER* pInfo, UINT8 nIndex, UINT8 nSimID)
{
    if (pInfo == nullptr || nIndex >= kParameterSets) { return ERR_CFW_INVALID_COMMAND; }
    if (nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    UINT8 bytes[sizeof(CFW_SMS_PARAMETER)] = {};
    UINT32 len = sizeof bytes;
    const INT32 r = NV_GetSmsSimParaml(nSimID, nIndex, bytes, &len);
    // Cleared before the result is examined, so a failed read hands back zeros instead of the
    // caller's old content. On success the zeros also cover fields beyond the stored length.
    std::memset(pInfo, 0, sizeof *pInfo);
    if (r != NV_OK) { return static_cast<UINT32>(r); }
    std::memcpy(pInfo, bytes, len);
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_CfgSetDefaultSmsParam(CFW_SMS_PARAMETER* pInfo, UINT8 nSimID)
{
    if (pInfo == nullptr) { return ERR_CFW_INVALID_COMMAND; }
    if (nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    return static_cast<UINT32>(NV_SetSmsSimParaml(nSimID, 0, reinterpret_cast<UINT8*>(pInfo), sizeof *pInfo));
}

// Finds the default set by its stored number, then reads it. The result can therefore be an NV
// error or a refusal from CFW_CfgGetSmsParam as well as this method's own codes.
extern "C" UINT32 CFW_CfgGetDefaultSmsParam(CFW_SMS_PARAMETER* pInfo, UINT8 nSimID)
{
    if (pInfo == nullptr) { return ERR_CFW_INVALID_COMMAND; }
    UINT8 index = 0;
    // The SIM check has to come first so that a bad index never reaches the NV call. Both cases
    // clear the output and share ERR_CFW_READ_NV_FAILED, so here a bad SIM isn't reported as a
    // parameter error.
    if (nSimID >= kSimCount || NV_GetSmsDefParamInd(nSimID, &index) != NV_OK) {
        std::memset(pInfo, 0, sizeof *pInfo);
        return ERR_CFW_READ_NV_FAILED;
    }
    // The stored number is range-checked by this call: a 5 comes back as ERR_CFW_INVALID_COMMAND,
    // with *pInfo left unchanged.
    return CFW_CfgGetSmsParam(pInfo, index, nSimID);
}
