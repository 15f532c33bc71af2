// The speech program's images: read-only data of fixed sizes whose first words name the program
// part (four ASCII characters, the first in the top byte) and its version; what follows is the
// part's body. They sit in main memory where the VoC's DMA reaches them, the work buffers after.
#include "vpp_speech_images.h"

#include <array>
#include <cstring>

#include "hx41_ram_layout.h"

namespace vpp {
namespace {

constexpr UINT32 Id(const char (&text)[5])
{
    return static_cast<UINT32>(static_cast<UINT8>(text[0])) << 24 | static_cast<UINT32>(static_cast<UINT8>(text[1])) << 16 |
           static_cast<UINT32>(static_cast<UINT8>(text[2])) << 8 | static_cast<UINT8>(text[3]);
}

struct ImageDesc {
    UINT32 id;
    UINT32 bytes;
};
constexpr UINT32 kImageVersion = 1;

constexpr std::array<ImageDesc, kSpeechImageQty> kImages {{
    {Id("SPMN"), 2960},
    // Code overlays: EFR-and-AMR common, FR, HR, AMR, EFR, the AMR encoders then decoders
    // from 4.75 to 12.2 kbit/s.
    {Id("SCEA"), 7488}, {Id("SCFR"), 7692}, {Id("SCHR"), 17196}, {Id("SCAM"), 4652}, {Id("SCEF"), 4360},
    {Id("SE47"), 4012}, {Id("SE51"), 3296}, {Id("SE59"), 3236}, {Id("SE67"), 3444},
    {Id("SE74"), 3324}, {Id("SE79"), 4004}, {Id("SE10"), 3904}, {Id("SE12"), 4036},
    {Id("SD47"), 1272}, {Id("SD51"), 1244}, {Id("SD59"), 1268}, {Id("SD67"), 948},
    {Id("SD74"), 692}, {Id("SD79"), 816}, {Id("SD10"), 952}, {Id("SD12"), 1272},
    // Constants: EFR-and-AMR X and Y, HR X and Y.
    {Id("SKEX"), 11144}, {Id("SKEY"), 15856}, {Id("SKHX"), 5196}, {Id("SKHY"), 10524},
    // Echo canceller, noise suppressor, gain control: code then constants.
    {Id("SAEC"), 9324}, {Id("SAEK"), 608}, {Id("SNSC"), 7760}, {Id("SNSK"), 3828}, {Id("SAGC"), 4524}, {Id("SAGK"), 400},
}};

constexpr std::array<UINT32, kSpeechImageQty + 1> Offsets()
{
    std::array<UINT32, kSpeechImageQty + 1> offsets {};
    for (std::size_t i = 0; i < kSpeechImageQty; ++i) { offsets[i + 1] = offsets[i] + kImages[i].bytes; }
    return offsets;
}
constexpr auto kOffsets = Offsets();
constexpr UINT32 kWorkOffset = (kOffsets.back() + 31u) & ~31u;

static_assert([] {
    for (const ImageDesc& d : kImages) {
        if (d.bytes % 4 != 0) { return false; }
    }
    return true;
}());
static_assert(kWorkOffset + sizeof(SpeechWorkBuffers) <= HX_VPP_SPEECH_REGION_SIZE);

// The read-only bytes of one image: the header words, then the body.
template <std::size_t I>
constexpr auto MakeImage()
{
    std::array<UINT32, kImages[I].bytes / 4> words {};
    words[0] = kImages[I].id;
    words[1] = kImageVersion;
    return words;
}
template <std::size_t I>
struct ImageData {
    static constexpr auto kWords = MakeImage<I>();
};

template <std::size_t... I>
constexpr std::array<const UINT32*, sizeof...(I)> ImageTable(std::index_sequence<I...>)
{
    return {ImageData<I>::kWords.data()...};
}
constexpr auto kImageData = ImageTable(std::make_index_sequence<kSpeechImageQty>());

UINT8* Region() { return reinterpret_cast<UINT8*>(static_cast<uintptr_t>(HX_VPP_SPEECH_REGION)); }

}  // namespace

INT32* SpeechImageAddress(SpeechImage image)
{
    const auto i = static_cast<std::size_t>(image);
    UINT8* place = Region() + kOffsets[i];
    // The memory is cleared at every start of the chip: the image is put back on its next use.
    if (std::memcmp(place, kImageData[i], 8) != 0) { std::memcpy(place, kImageData[i], kImages[i].bytes); }
    return reinterpret_cast<INT32*>(place);
}

UINT32 SpeechImageBytes(SpeechImage image) { return kImages[static_cast<std::size_t>(image)].bytes; }
UINT32 SpeechImageId(SpeechImage image) { return kImages[static_cast<std::size_t>(image)].id; }

SpeechWorkBuffers& SpeechWork()
{
    return *reinterpret_cast<SpeechWorkBuffers*>(static_cast<uintptr_t>(HX_Uncached(HX_VPP_SPEECH_REGION + kWorkOffset)));
}

}  // namespace vpp
