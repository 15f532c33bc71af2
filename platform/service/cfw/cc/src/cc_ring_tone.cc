// The ring of a waiting call: three short bursts of the device manager's ring tone.
#include "cfw_cc.h"
#include "cos.h"
#include "dm_audio.h"
#include "sxs_io.h"

namespace {
constexpr int kBursts = 3;
constexpr UINT32 kPauseMs = 10;
}  // namespace

extern "C" void CFW_StartRingTone(void)
{
    sxs_fprintf(SXS_TRC_MODULE(25) | SXS_TRC_LEVEL(2), "CFW_StartRingTone \n");
    for (int i = 0; i < kBursts; ++i) {
        (void)DM_StartRingTone();
        (void)COS_Sleep(kPauseMs);
    }
    (void)DM_StopTone();
}
