// General and call settings kept in the NV record.
#include <initializer_list>

#include "cfw_cfg.h"
#include "cfw_errors.h"

namespace {

constexpr UINT8 kSimCount = 2;
constexpr UINT8 kUnchanged = 255;

UINT32 FromNv(INT32 nvResult) { return static_cast<UINT32>(nvResult); }

}  // namespace

extern "C" UINT32 CFW_CfgSetTimeParam(const UINT32* pTM)
{
    if (pTM == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    UINT8 bytes[4];
    for (UINT32 i = 0; i < 4; ++i) { bytes[i] = static_cast<UINT8>(*pTM >> (8 * i)); }
    return FromNv(NV_SetTmTime(bytes, sizeof bytes));
}

extern "C" UINT32 CFW_CfgGetSSN(UINT8* bCSSI, UINT8* bCSSU, UINT8 nSimID)
{
    if (bCSSI == nullptr || bCSSU == nullptr || nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    UINT32 word = 0;
    const INT32 r = NV_GetCmPublic(&word);
    if (r != NV_OK) { return FromNv(r); }
    *bCSSI = (word >> (2 * nSimID)) & 1;
    *bCSSU = (word >> (2 * nSimID + 1)) & 1;
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_CfgSetSSN(UINT8 bCSSI, UINT8 bCSSU, UINT8 nSimID)
{
    if (nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    for (const UINT8 v : {bCSSI, bCSSU}) {
        if (v > 1 && v != kUnchanged) { return ERR_CFW_INVALID_COMMAND; }
    }
    UINT32 word = 0;
    const INT32 r = NV_GetCmPublic(&word);
    if (r != NV_OK) { return FromNv(r); }
    const UINT32 bits[2] = {bCSSI, bCSSU};
    for (UINT32 i = 0; i < 2; ++i) {
        if (bits[i] == kUnchanged) { continue; }
        const UINT32 mask = 1u << (2 * nSimID + i);
        word = bits[i] != 0 ? word | mask : word & ~mask;
    }
    return FromNv(NV_SetCmPublic(word));
}

// The call service's per-SIM settings: call waiting, CLIR and connected-line presentation.
// A stored COLP outside 0-1 is refused rather than handed on: the call service reads it as a
// switch, and a record written by an older layout must not stop the module.
extern "C" UINT32 CFW_CfgGetCallWaiting(UINT8* n, UINT8 nSimID)
{
    if (n == nullptr || nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    return FromNv(NV_GetCmCcwaSim(nSimID, n));
}

extern "C" UINT32 CFW_CfgGetClir(UINT8* n, UINT8 nSimID)
{
    if (n == nullptr || nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    return FromNv(NV_GetCmClirSim(nSimID, n));
}

extern "C" UINT32 CFW_CfgGetColp(UINT8* n, UINT8 nSimID)
{
    if (n == nullptr || nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    UINT8 value = 0;
    const INT32 r = NV_GetCmColpSim(nSimID, &value);
    if (r != NV_OK) { return FromNv(r); }
    if (value > 1) { return ERR_CFW_INVALID_COMMAND; }
    *n = value;
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_CfgSetSoftReset(UINT8 cause)
{
    if (CFW_CfgNumRangeCheck(cause, reinterpret_cast<const UINT8*>("0-4")) != ERR_SUCCESS) {
        return ERR_CFW_INVALID_COMMAND;
    }
    return FromNv(NV_SetSimSoftReset(cause));
}
