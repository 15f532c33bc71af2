// The speech program's images in main memory where the VoC's DMA reaches them, the work buffers
// after.
#include "vpp_speech_images.h"

#include <array>
#include <cstring>

#include "hx41_ram_layout.h"
#include "vpp_images.h"

namespace vpp {
namespace {

constexpr std::array<ImageDesc, kSpeechImageQty> kImages {{
    {ImageIdOf("SPMN"), 2960},
    // Code overlays: EFR-and-AMR common, FR, HR, AMR, EFR, the AMR encoders then decoders
    // from 4.75 to 12.2 kbit/s.
    {ImageIdOf("SCEA"), 7488}, {ImageIdOf("SCFR"), 7692}, {ImageIdOf("SCHR"), 17196}, {ImageIdOf("SCAM"), 4652},
    {ImageIdOf("SCEF"), 4360},
    {ImageIdOf("SE47"), 4012}, {ImageIdOf("SE51"), 3296}, {ImageIdOf("SE59"), 3236}, {ImageIdOf("SE67"), 3444},
    {ImageIdOf("SE74"), 3324}, {ImageIdOf("SE79"), 4004}, {ImageIdOf("SE10"), 3904}, {ImageIdOf("SE12"), 4036},
    {ImageIdOf("SD47"), 1272}, {ImageIdOf("SD51"), 1244}, {ImageIdOf("SD59"), 1268}, {ImageIdOf("SD67"), 948},
    {ImageIdOf("SD74"), 692}, {ImageIdOf("SD79"), 816}, {ImageIdOf("SD10"), 952}, {ImageIdOf("SD12"), 1272},
    // Constants: EFR-and-AMR X and Y, HR X and Y.
    {ImageIdOf("SKEX"), 11144}, {ImageIdOf("SKEY"), 15856}, {ImageIdOf("SKHX"), 5196}, {ImageIdOf("SKHY"), 10524},
    // Echo canceller, noise suppressor, gain control: code then constants.
    {ImageIdOf("SAEC"), 9324}, {ImageIdOf("SAEK"), 608}, {ImageIdOf("SNSC"), 7760}, {ImageIdOf("SNSK"), 3828},
    {ImageIdOf("SAGC"), 4524}, {ImageIdOf("SAGK"), 400},
}};

using Images = ImageSet<kImages>;
constexpr UINT32 kWorkOffset = Images::kEnd;
static_assert(kWorkOffset + sizeof(SpeechWorkBuffers) <= HX_VPP_SPEECH_REGION_SIZE);

UINT8* Region() { return reinterpret_cast<UINT8*>(static_cast<uintptr_t>(HX_VPP_SPEECH_REGION)); }

}  // namespace

INT32* SpeechImageAddress(SpeechImage image) { return Images::Place(Region(), static_cast<std::size_t>(image)); }

UINT32 SpeechImageBytes(SpeechImage image) { return kImages[static_cast<std::size_t>(image)].bytes; }
UINT32 SpeechImageId(SpeechImage image) { return kImages[static_cast<std::size_t>(image)].id; }

SpeechWorkBuffers& SpeechWork()
{
    return *reinterpret_cast<SpeechWorkBuffers*>(static_cast<uintptr_t>(HX_Uncached(HX_VPP_SPEECH_REGION + kWorkOffset)));
}

}  // namespace vpp
