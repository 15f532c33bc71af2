// The media programs' images, then the dynamic-range control's history buffer.
#include "vpp_media_images.h"

#include "hx41_ram_layout.h"
#include "vpp_images.h"

namespace vpp {
namespace {

// Rows are looked up by the numeric value of MediaImage, so they must keep the enumerators' order;
// a new image needs its row at the same position.
constexpr std::array<ImageDesc, static_cast<std::size_t>(MediaImage::Count)> kImages {{
    {ImageIdOf("MDMN"), 1120},
    {ImageIdOf("MMPC"), 4096},
    {ImageIdOf("MMPX"), 2048},
    {ImageIdOf("MMPY"), 2048},
    {ImageIdOf("MAAC"), 4096},
    {ImageIdOf("MAAY"), 2048},
    {ImageIdOf("ML2Y"), 1024},
    {ImageIdOf("MEQY"), 512},
    {ImageIdOf("MSBC"), 2048},
    {ImageIdOf("MDRC"), 1024},
    {ImageIdOf("MDRK"), 512},
    {ImageIdOf("MEMN"), 508},
    {ImageIdOf("MECC"), 4096},
    {ImageIdOf("MECX"), 2048},
    {ImageIdOf("MECY"), 2048},
    {ImageIdOf("MYUV"), 1024},
}};

using Images = ImageSet<kImages>;
// The sizes add up to 30300 bytes, which rounds up to 30304, the next multiple of 32.
constexpr UINT32 kHistoryOffset = Images::kEnd;
static_assert(kHistoryOffset + kDrcHistoryWords * 4 <= HX_VPP_MEDIA_REGION_SIZE);

UINT8* Region() { return reinterpret_cast<UINT8*>(static_cast<uintptr_t>(HX_VPP_MEDIA_REGION)); }

}  // namespace

// Copies the whole image only when its first eight bytes, id and version, differ from the constant
// data.
INT32* MediaImageAddress(MediaImage image) { return Images::Place(Region(), static_cast<std::size_t>(image)); }
UINT32 MediaImageBytes(MediaImage image) { return kImages[static_cast<std::size_t>(image)].bytes; }
UINT32 MediaImageId(MediaImage image) { return kImages[static_cast<std::size_t>(image)].id; }

// Nothing is initialised here; vpp_AudioJpegDecOpen fills the buffer before handing it to the VoC.
UINT32* DrcHistory()
{
    return reinterpret_cast<UINT32*>(static_cast<uintptr_t>(HX_Uncached(HX_VPP_MEDIA_REGION + kHistoryOffset)));
}

}  // namespace vpp
