// Where each overlay's image lies in flash and where it runs in internal SRAM. The speech path
// (overlay 5: voice service, speech recording, AMR player) and the media path (overlay 2: the
// MPEG and WAV players, MP3 recording) have their places; the others are empty until their paths
// exist. The images lie at the end of the firmware's flash region, below the
// user image; in the host build their code runs from the host program, so the copy carries the
// overlay's cost and ownership rather than the code itself.
#include "hal_overlay.h"
#include "hx41_ram_layout.h"

namespace {
constexpr UINT32 kOverlayFlashBase = 0x88230000u;

// An overlay of `size` bytes whose image starts at `flash`, run from the start of the location.
constexpr HAL_OVERLAY_DESC_T InLocation(UINT32 flash, UINT32 size)
{
    return {flash, flash + size, HX_OVERLAY_LOCATION_BASE, HX_OVERLAY_LOCATION_BASE + size, HX_OVERLAY_LOCATION_BASE + size,
            HX_OVERLAY_LOCATION_BASE + HX_OVERLAY_LOCATION_SIZE};
}

constexpr UINT32 kSpeechOverlaySize = 0x4000u;
static_assert(kSpeechOverlaySize <= HX_OVERLAY_LOCATION_SIZE);
constexpr HAL_OVERLAY_DESC_T kSpeechOverlay = InLocation(kOverlayFlashBase, kSpeechOverlaySize);
// The media overlay's image follows the speech overlay's in flash; the players' output buffer
// takes the start of the location once it is loaded.
constexpr UINT32 kMediaOverlaySize = 0x4000u;
static_assert(kMediaOverlaySize <= HX_OVERLAY_LOCATION_SIZE);
constexpr HAL_OVERLAY_DESC_T kMediaOverlay = InLocation(kOverlayFlashBase + kSpeechOverlaySize, kMediaOverlaySize);
}  // namespace

extern "C" const HAL_OVERLAY_DESC_T g_halOverlayDescs[HAL_OVERLAY_LOCATION_QTY][HAL_OVERLAY_INT_SRAM_ID_QTY] = {
    {{}, {}, kMediaOverlay, {}, {}, kSpeechOverlay},
};
