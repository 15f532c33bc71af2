// The user profile, the indication masks and the indicator values: the first two loaded from the
// NV record at start, all changed in RAM.
#include <cstring>

#include "cfw_cfg.h"
#include "cfw_errors.h"

// Holds the user profile shared with the network settings, and filters indicator values through
// per-SIM masks. CFW_CfgInit has to run first: it sets starting masks, resets the SIM blocks,
// loads the profile and then loads the stored mask. After that, setters check their input and
// change RAM alone, so a later profile load overwrites the profile changes. Profile settings take
// indexes 0-3, the indicator data only 0-1.
MEM_INFO_STORAGE MemoryInfo;

namespace {

constexpr UINT8 kSimCount = 2;
constexpr UINT8 kProfileIndexes = 4;
constexpr UINT16 kMaskBeforeLoad = 0xFF;

// One NV value fills both entries, so the two SIMs start with the same mask.
UINT16 IND_EVENT_general[kSimCount];
CFW_IND_EVENT_INFO IndEventInfo[kSimCount];

// Mask bits that let a value of the indicator record be kept.
enum : UINT16 {
    kMaskBc = 1u << 0, kMaskSq = 1u << 1, kMaskNwSrv = 1u << 2, kMaskSounder = 1u << 3, kMaskSmsReceive = 1u << 4,
    kMaskCall = 1u << 5, kMaskRoam = 1u << 7, kMaskSmsFull = 1u << 8, kMaskBitErr = 1u << 9,
};

bool Passes(UINT32 v, const char* range) { return CFW_CfgNumRangeCheck(v, reinterpret_cast<const UINT8*>(range)) == 0; }

// The index must be below 4; CFW_CfgGetClip and CFW_CfgSetClip check it before calling.
UINT8* ClipValue(UINT8 index)
{
    UINT8* clips[kProfileIndexes] = {&MemoryInfo.Clip_Value0, &MemoryInfo.Clip_Value1, &MemoryInfo.Clip_Value2,
                                     &MemoryInfo.Clip_Value3};
    return clips[index];
}

}  // namespace

extern "C" UINT32 CFW_CfgRestoreFactoryProfile(void)
{
    // The record goes through a zeroed buffer, so a failed read leaves MemoryInfo as it was, and a
    // shorter record leaves the remaining fields zero.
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
    // Set before the NV read so that the masks are usable if it fails. 0xFF covers bits 0 to 7, so
    // sms_full (bit 8) and bit_err (bit 9) aren't kept until a stored mask with those bits is
    // loaded.
    IND_EVENT_general[0] = IND_EVENT_general[1] = kMaskBeforeLoad;
    (void)CFW_CfgSimParamsInit();
    (void)CFW_CfgGetUserProfile();
    UINT16 mask = 0;
    // Only this read decides the result; failures of the two calls above are dropped and don't
    // stop the start.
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

// Takes a whole indicator record, checks every value, then keeps just the fields whose mask bit is
// set. A masked field retains its earlier value and the call still succeeds.
extern "C" UINT32 CFW_CfgSetIndicatorEventInfo(CFW_IND_EVENT_INFO* pIndInfo, UINT8 nSimID)
{
    if (pIndInfo == nullptr || nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    const CFW_IND_EVENT_INFO& in = *pIndInfo;
    const struct { UINT32 value; const char* range; } checks[] = {
        {in.bc, "0-5"}, {in.sq, "0-5"}, {in.nw_srv, "0-1"}, {in.sms_receive, "0-1"}, {in.call, "0-1"},
        {in.roam, "0-1"}, {in.sms_full, "0-1"}, {in.sounder, "0-1"}, {in.bit_err, "0,1,2,3,4,5,6,7,99"},
    };
    // All checks finish before anything is stored, so one bad value rejects the whole record. This
    // applies to masked fields too: a bit_err of 8 fails even when bit 9 is clear, while 7 and 99
    // pass.
    for (const auto& c : checks) {
        if (!Passes(c.value, c.range)) { return ERR_CFW_INVALID_COMMAND; }
    }
    const UINT16 mask = IND_EVENT_general[nSimID];
    CFW_IND_EVENT_INFO& kept = IndEventInfo[nSimID];
    // With a mask of 0x0003, for example, only bc and sq are taken over.
    if ((mask & kMaskBc) != 0) { kept.bc = in.bc; }
    if ((mask & kMaskSq) != 0) { kept.sq = in.sq; }
    if ((mask & kMaskNwSrv) != 0) { kept.nw_srv = in.nw_srv; }
    if ((mask & kMaskSounder) != 0) { kept.sounder = in.sounder; }
    if ((mask & kMaskSmsReceive) != 0) { kept.sms_receive = in.sms_receive; }
    if ((mask & kMaskCall) != 0) { kept.call = in.call; }
    if ((mask & kMaskRoam) != 0) { kept.roam = in.roam; }
    if ((mask & kMaskSmsFull) != 0) { kept.sms_full = in.sms_full; }
    if ((mask & kMaskBitErr) != 0) { kept.bit_err = in.bit_err; }
    return ERR_SUCCESS;
}

// Returns a copy of the kept values, not of the last record passed in: fields masked at that time
// show older values, or zero if never set.
extern "C" UINT32 CFW_CfgGetIndicatorEventInfo(CFW_IND_EVENT_INFO* pIndInfo, UINT8 nSimID)
{
    if (pIndInfo == nullptr || nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    *pIndInfo = IndEventInfo[nSimID];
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
    // There is one character set for the whole module, hence no SIM index.
    if (chset > 1) { return ERR_CFW_INVALID_COMMAND; }
    MemoryInfo.CharacterSet = chset;
    return ERR_SUCCESS;
}
