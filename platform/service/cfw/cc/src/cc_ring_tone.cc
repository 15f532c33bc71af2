// The ring of a waiting call: three short bursts of the device manager's ring tone. It needs the
// device manager's tone calls, which are not in the image yet: this file is built into its own
// library, which only the tests link (against a recording double of the tone calls), and the
// call procedure notes the ring in a trace until the tones land.
#include "cfw_cc.h"
#include "cos.h"
#include "sxs_io.h"

extern "C" {
// The device manager's tone calls.
BOOL DM_StartRingTone(void);
BOOL DM_StopTone(void);
}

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
