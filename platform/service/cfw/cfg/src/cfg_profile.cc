// The user profile and the indication masks: loaded from the NV record at start, changed in RAM.
#include <cstring>

#include "cfw_cfg.h"
#include "cfw_errors.h"

MEM_INFO_STORAGE MemoryInfo;

namespace {

constexpr UINT8 kSimCount = 2;
constexpr UINT8 kProfileIndexes = 4;
constexpr UINT16 kMaskBeforeLoad = 0xFF;

UINT16 IND_EVENT_general[kSimCount];

bool Passes(UINT32 v, const char* range) { return CFW_CfgNumRangeCheck(v, reinterpret_cast<const UINT8*>(range)) == 0; }

UINT8* ClipValue(UINT8 index)
{
    UINT8* clips[kProfileIndexes] = {&MemoryInfo.Clip_Value0, &MemoryInfo.Clip_Value1, &MemoryInfo.Clip_Value2,
                                     &MemoryInfo.Clip_Value3};
    return clips[index];
}

}  // namespace

extern "C" UINT32 CFW_CfgRestoreFactoryProfile(void)
{
    UINT8 bytes[sizeof(MEM_INFO_STORAGE)] = {};
    UINT32 len = sizeof bytes;
    if (NV_GetGenMemInfo(bytes, &len) != NV_OK) { return ERR_CFW_READ_NV_FAILED; }
    std::memset(&MemoryInfo, 0, sizeof MemoryInfo);
    std::memcpy(&MemoryInfo, bytes, len);
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_CfgGetUserProfile(void)
{
    const UINT32 r = CFW_CfgRestoreFactoryProfile();
    if (r != ERR_SUCCESS) { return r; }
    if (!Passes(MemoryInfo.Clip_Value0, "0-1") || !Passes(MemoryInfo.Clip_Value1, "0-1") ||
        !Passes(MemoryInfo.NwStatus0, "0-2") || !Passes(MemoryInfo.NwStatus1, "0-2")) {
        return CFW_CfgRestoreFactoryProfile();
    }
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_CfgInit(void)
{
    IND_EVENT_general[0] = IND_EVENT_general[1] = kMaskBeforeLoad;
    (void)CFW_CfgSimParamsInit();
    (void)CFW_CfgGetUserProfile();
    UINT16 mask = 0;
    const INT32 r = NV_GetGenIndEvent(&mask);
    if (r == NV_OK) { IND_EVENT_general[0] = IND_EVENT_general[1] = mask; }
    return static_cast<UINT32>(r);
}

extern "C" UINT32 CFW_CfgGetIndicatorEvent(UINT16* pind, UINT8 nSimID)
{
    if (pind == nullptr || nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    *pind = IND_EVENT_general[nSimID];
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_CfgGetClip(UINT8* pEnable, UINT8 nSimID)
{
    if (pEnable == nullptr || nSimID >= kProfileIndexes) { return ERR_CFW_INVALID_PARAMETER; }
    *pEnable = *ClipValue(nSimID);
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_CfgSetClip(UINT8 nEnable, UINT8 nSimID)
{
    if (nSimID >= kProfileIndexes) { return ERR_CFW_INVALID_PARAMETER; }
    if (!Passes(nEnable, "0-1")) { return ERR_CFW_INVALID_COMMAND; }
    *ClipValue(nSimID) = nEnable;
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_CfgSetCharacterSet(UINT8 chset)
{
    if (chset > 1) { return ERR_CFW_INVALID_COMMAND; }
    MemoryInfo.CharacterSet = chset;
    return ERR_SUCCESS;
}
