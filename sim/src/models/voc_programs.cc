// The VoC programs the model runs, each found by its image's id.
#include <algorithm>
#include <cstring>

#include "sim/models/voc_model.h"
#include "sim/models/voc_media_program.h"
#include "sim/models/voc_speech_program.h"

namespace sim {
namespace {

// Copies 16-bit samples with a gain. Words 0 and 2 hold the source and destination DMA words, word
// 4 the sample count, word 5 the gain in 1/256 steps, and word 6 counts frames, failed ones
// included.
class ScaledCopy : public VocProgram {
public:
    FrameResult Frame(VocCore& core, unsigned) override
    {
        const std::uint32_t count = core.Word(4);
        const auto gain = static_cast<std::int32_t>(core.Word(5));
        const std::uint32_t bytes = count * 2;
        const std::uint8_t* in = core.Dma(core.DmaWord(0), bytes, false);
        std::uint8_t* out = core.Dma(core.DmaWord(2), bytes, true);
        if (in != nullptr && out != nullptr) {
            for (std::uint32_t i = 0; i < count; ++i) {
                std::int16_t sample;
                std::memcpy(&sample, in + 2 * i, 2);
                // Gain 256 is unity; 20000 at gain 512 gives 40000 and is clamped to 32767. The
                // gain is unsigned, and even -32768 * 65535 fits in 32 bits.
                const std::int32_t scaled = std::clamp<std::int32_t>(sample * gain / 256, -32768, 32767);
                const auto result = static_cast<std::int16_t>(scaled);
                std::memcpy(out + 2 * i, &result, 2);
            }
        }
        core.SetWord(6, static_cast<std::uint16_t>(core.Word(6) + 1));
        return {kVocScaledCopyCyclesPerFrame + 2 * count, true};
    }
};

// PageWrite() takes the first entry whose id matches the loaded image's header, so ids must be
// unique.
const VocProgramEntry kPrograms[] = {
    {kVocScaledCopyId, [] { return std::unique_ptr<VocProgram>(std::make_unique<ScaledCopy>()); }},
    {voc_speech::kMainImage.id, voc_speech::MakeProgram},
    {voc_media::kDecMainImage.id, voc_media::MakeDecoder},
    {voc_media::kEncMainImage.id, voc_media::MakeEncoder},
};

}  // namespace

std::span<const VocProgramEntry> VocPrograms() { return kPrograms; }

}  // namespace sim
