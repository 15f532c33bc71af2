// The audio driver's version record for the map engine.
#include "aud_codec_common.h"
#include "aud_m.h"
#include "hal_map_engine.h"

namespace {
const HAL_MAP_VERSION_T g_audMapVersion = {0xFFFFFFFFu, 0x00000101u, 20181218u, "Audio driver v(1).(1) Branch: none"};
}

extern "C" void aud_RegisterYourself(void)
{
    aud_CoreResetState();
    g_audCodec = AUD_CODEC_COMMON_AT_START;
    (void)hal_MapEngineRegisterModule(HAL_MAP_ID_AUD, &g_audMapVersion, nullptr);
}
