/*
 * Supplies the IMEISV of each of four SIMs: the station's value if its digits pass the check, a
 * built-in default otherwise. pal_GetImei asks for the station's value on every call and refills
 * that SIM's buffer, so a change shows at the next call. The layer's version record is registered
 * with the map engine separately.
 */
#include "pal_imei.h"

#include "hal_assert.h"
#include "hal_map_engine.h"
#include "tgt_station.h"

namespace {

constexpr UINT8 kSimQty = 4;

UINT8 g_palImeiSv_sim[kSimQty][PAL_IMEISV_SIZE];

// IMEISVs 35 209900 176148 x with software version 01, in the mobile identity's BCD layout.
constexpr UINT8 g_palDefaultImeiSv_4sim[kSimQty][PAL_IMEISV_SIZE] = {
    {0x33, 0x25, 0x90, 0x09, 0x71, 0x16, 0x84, 0x01, 0xF1},
    {0x33, 0x25, 0x90, 0x09, 0x71, 0x16, 0x84, 0x11, 0xF1},
    {0x33, 0x25, 0x90, 0x09, 0x71, 0x16, 0x84, 0x21, 0xF1},
    {0x33, 0x25, 0x90, 0x09, 0x71, 0x16, 0x84, 0x31, 0xF1},
};

constexpr UINT32 kBuildDate = 20261212;
const HAL_MAP_VERSION_T g_palMapVersion = {0xFFFFFFFFu, 0, kBuildDate, "Hello, I'm PAL! Branch: none"};
UINT32 g_palMapAccess = 0;

}  // namespace

extern "C" BOOL pal_CheckImei(const UINT8* imeisv)
{
    // The low half of this byte holds the identity type and parity flag, not a digit, so only the
    // high half is checked.
    if (imeisv[0] >= 0xA0) { return FALSE; }
    for (int i = 1; i <= 7; ++i) {
        // Each half must be a decimal digit: 0xA1 fails on the high one, 0x1A on the low one.
        if (imeisv[i] >= 0xA0 || (imeisv[i] & 0x0F) >= 10) { return FALSE; }
    }
    return TRUE;
}

extern "C" BOOL pal_GetFactoryImei(UINT8 sim, UINT8* imeisv)
{
    if (sim >= kSimQty) { hal_DbgAssert("Invalid simIndex: %d", sim); }
    UINT8 factory[PAL_IMEISV_SIZE];
    // Reading into a local copy leaves the caller's buffer untouched when FALSE is returned.
    if (tgt_GetImeiSv(sim, factory) != 0 || !pal_CheckImei(factory)) { return FALSE; }
    for (int i = 0; i < PAL_IMEISV_SIZE; ++i) { imeisv[i] = factory[i]; }
    return TRUE;
}

extern "C" UINT8* pal_GetImei(UINT8 sim)
{
    if (sim >= kSimQty) { hal_DbgAssert("Invalid simIndex: %d", sim); }
    if (!pal_GetFactoryImei(sim, g_palImeiSv_sim[sim])) {
        for (int i = 0; i < PAL_IMEISV_SIZE; ++i) { g_palImeiSv_sim[sim][i] = g_palDefaultImeiSv_4sim[sim][i]; }
    }
    // The buffer belongs to this layer, and the next call for the same SIM rewrites it.
    return g_palImeiSv_sim[sim];
}

extern "C" void pal_RegisterYourself(void)
{
    (void)hal_MapEngineRegisterModule(HAL_MAP_ID_PAL, &g_palMapVersion, &g_palMapAccess);
}
