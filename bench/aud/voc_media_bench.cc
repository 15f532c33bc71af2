// The VoC media programs' host cost per frame: an MP3 file (lame, 128 kbit/s stereo at 44100 Hz)
// decoded frame by frame and the same PCM encoded back to MP3, driven through the VoC model's
// words and events as the media control drives them, against the 26.1 ms an MP3 frame of 1152
// samples lasts. The seconds of audio may be given as the first argument.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/chip.h"
#include "sim/models/voc_media_program.h"
#include "sys_ctrl.h"
#include "voc.h"

namespace {

using namespace sim;
using namespace sim::voc_media;

// The main image lies at the base and table image i at (i + 1) strides, so slot 0 starts 0x2000
// bytes above it; an image longer than the stride would run into the next.
constexpr std::uint32_t kImages = HX_PSRAM_BASE + 0x100000u;
constexpr std::uint32_t kImageStride = 0x2000u;
constexpr std::uint32_t kInput = HX_PSRAM_BASE + 0x180000u;
constexpr std::uint32_t kOutput = HX_PSRAM_BASE + 0x280000u;
constexpr std::uint32_t kVocClockIndex178M = 10;

std::uint8_t* Mem(std::uint32_t address)
{
    return reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(HX_Uncached(address)));
}
// The index counts 16-bit words, hence the doubling: word 3 is at byte offset 6.
std::uint16_t& Word(std::uint32_t w)
{
    return *reinterpret_cast<std::uint16_t*>(static_cast<std::uintptr_t>(HX_VOC_RAM_BASE + 2u * w));
}
// Low half first: 44100 (0xAC44) becomes 0xAC44 in word w and 0 in w + 1. Long reads the pair back
// in the same order.
void SetLong(std::uint32_t w, std::uint32_t v)
{
    Word(w) = static_cast<std::uint16_t>(v);
    Word(w + 1) = static_cast<std::uint16_t>(v >> 16);
}
// The cast comes before the shift because a 16-bit word promotes to signed int, where a set top
// bit would be shifted into the sign.
std::uint32_t Long(std::uint32_t w) { return Word(w) | static_cast<std::uint32_t>(Word(w + 1)) << 16; }

// The clear covers the header's place too, so the header has to be written after it.
void PutImage(std::uint32_t address, ImageKind kind)
{
    std::memset(Mem(address), 0, kind.bytes);
    const VocImageHeader header {kind.id, 1};
    std::memcpy(Mem(address), &header, sizeof(header));
}

// Loads the main image, names the images of the table, starts the program.
template <std::size_t N>
bool Open(Chip& chip, ImageKind main, const std::array<ImageSlot, N>& slots)
{
    PutImage(kImages, main);
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint32_t at = kImages + kImageStride * static_cast<std::uint32_t>(i + 1);
        PutImage(at, slots[i].kind);
        SetLong(slots[i].word, at & VOC_DMA_ADDRESS_MASK);
    }
    // Stride 12 stays clear of the table's images as long as the table has at most 11 entries.
    SetLong(kWordDrcHistory, (kImages + kImageStride * 12) & VOC_DMA_ADDRESS_MASK);
    hwp_vocCtrl->halt = 1;
    hwp_vocCtrl->loadSource = kImages & VOC_DMA_ADDRESS_MASK;
    hwp_vocCtrl->loadSize = main.bytes | VOC_LOAD_RUN;
    // The load completes in simulated time, which moves only when the events are advanced; the
    // finished bit is tested after that.
    chip.Events().AdvanceTo(chip.Now() + kMillisecond);
    if ((hwp_vocCtrl->cause & VOC_LOAD_FINISHED) == 0) { return false; }
    hwp_vocCtrl->cause = VOC_LOAD_STATUS_CLEAR | VOC_CAUSE_ALL;
    SetLong(kWordOutGain, 0x7FFF4000u);
    // Raised before the start so that the first frame sees it; main lowers it after the first
    // Step.
    Word(kWordIn + kInReset) = 1;
    VOC_CtrlWordPair(VOC_WORD_CONTROL) = VOC_CONTROL_START;
    return true;
}

// One frame: event 0 and the program's step waited out.
void Step(Chip& chip)
{
    // The 50 ms are simulated, not host time: the wait is fixed and does not poll for the end of
    // the step. Clearing the program's cause afterwards leaves the next frame a fresh one.
    VOC_CtrlWordPair(VOC_WORD_CONTROL) = VOC_CONTROL_EVENT0;
    chip.Events().AdvanceTo(chip.Now() + 50 * kMillisecond);
    hwp_vocCtrl->cause = VOC_CAUSE_PROGRAM;
}

void Close()
{
    VOC_CtrlWordPair(VOC_WORD_CONTROL) = VOC_CONTROL_STOP;
    hwp_vocCtrl->halt = 1;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const std::string wav = "/tmp/voc_media_bench.wav", mp3 = "/tmp/voc_media_bench.mp3";
    // With -t lame writes no info tag, so the stream holds audio frames only. The two sines give
    // the channels different signals.
    const std::string make = "sox -R -r 44100 -c 2 -n -b 16 " + wav + " synth " + std::to_string(seconds) +
                             " sine 300-3000 sine 440 vol 0.4 && lame --quiet -t -b 128 " + wav + " " + mp3;
    if (std::system(("(" + make + ") >/dev/null 2>&1").c_str()) != 0) {
        std::printf("sox and lame make the bench's file\n");
        return 1;
    }
    std::ifstream f(mp3, std::ios::binary);
    const std::vector<std::uint8_t> stream {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    std::remove(wav.c_str());
    std::remove(mp3.c_str());

    Board board;
    Chip chip(board);
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    hwp_sysCtrl->cfgClkVoc = kVocClockIndex178M;
    hwp_sysCtrl->resetClr = SYS_CTRL_RESET_VOC;
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;

    // Decoding.
    std::memcpy(Mem(kInput), stream.data(), stream.size());
    // Zeros after the stream keep a read past its last frame from meeting stale memory.
    std::memset(Mem(kInput) + stream.size(), 0, 4096);
    if (!Open(chip, kDecMainImage, kDecImages)) { return 1; }
    Word(kWordIn + kInMode) = kModeMp3Decode;
    std::vector<std::int16_t> pcm;
    int frames = 0, errors = 0;
    // The clock starts after Open, so loading the images is not part of the cost per frame.
    auto start = std::chrono::steady_clock::now();
    // The decoder's consumed count, not a fixed frame size, moves the position. A count of 0 ends
    // the loop, which would otherwise repeat the same input for ever.
    for (std::size_t pos = 0; pos < stream.size(); ++frames) {
        SetLong(kWordIn + kInStream, (kInput + static_cast<std::uint32_t>(pos)) & VOC_DMA_ADDRESS_MASK);
        SetLong(kWordIn + kOutStream, (kOutput & VOC_DMA_ADDRESS_MASK) | VOC_DMA_WRITE);
        Step(chip);
        Word(kWordIn + kInReset) = 0;
        errors += Word(kWordDecOut + kOutError) != 0;
        const std::uint32_t bytes = Long(kWordDecOut + kOutLen);
        const auto* out = reinterpret_cast<const std::int16_t*>(Mem(kOutput));
        // Each step writes to the same output address, so the samples are copied out before the
        // next one. The length is in bytes: 4608 bytes are 2304 values, or 1152 stereo pairs.
        pcm.insert(pcm.end(), out, out + bytes / 2);
        if (Word(kWordDecOut + kOutConsumed) == 0) { break; }
        pos += Word(kWordDecOut + kOutConsumed);
    }
    const double decodeMs = 1000 * Seconds(start) / std::max(frames, 1);
    Close();
    // 26.12 ms is 1152 / 44100 s, so 2.612 ms per frame would print as 10 % of real time.
    std::printf("%-56s %8.3f ms host per frame (%.1f %% of real time), %d frames, %d errors\n",
                "VoC media decoder, MP3 128 kbit/s stereo 44100 Hz", decodeMs, 100 * decodeMs / 26.12, frames, errors);

    // Encoding the decoded PCM.
    std::memcpy(Mem(kInput), pcm.data(), pcm.size() * 2);
    if (!Open(chip, kEncMainImage, kEncImages)) { return 1; }
    Word(kWordIn + kEncMode) = kModeMp3Encode;
    SetLong(kWordIn + kEncRate, 44100);
    Word(kWordIn + kEncBitRate) = 128;
    Word(kWordIn + kEncChannels) = 2;
    constexpr std::size_t kFrameBytes = 1152 * 2 * 2;
    // Counters and clock start again, so the encoder's figures do not include the decoder's.
    frames = errors = 0;
    start = std::chrono::steady_clock::now();
    // Only whole frames of 4608 bytes are encoded: 10000 bytes of PCM give frames at 0 and 4608,
    // and the last 784 bytes are left out.
    for (std::size_t pos = 0; pos + kFrameBytes <= pcm.size() * 2; pos += kFrameBytes, ++frames) {
        SetLong(kWordIn + kEncIn, (kInput + static_cast<std::uint32_t>(pos)) & VOC_DMA_ADDRESS_MASK);
        SetLong(kWordIn + kEncOutStream, (kOutput & VOC_DMA_ADDRESS_MASK) | VOC_DMA_WRITE);
        Step(chip);
        Word(kWordIn + kEncReset) = 0;
        errors += Word(kWordEncOut + kEncOutError) != 0;
    }
    const double encodeMs = 1000 * Seconds(start) / std::max(frames, 1);
    Close();
    std::printf("%-56s %8.3f ms host per frame (%.1f %% of real time), %d frames, %d errors\n",
                "VoC media encoder, MP3 128 kbit/s stereo 44100 Hz", encodeMs, 100 * encodeMs / 26.12, frames, errors);
    return errors == 0 && chip.Faults().empty() ? 0 : 1;
}
