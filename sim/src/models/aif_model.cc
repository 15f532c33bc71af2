/*
 * Models an audio interface and its two buffer channels as register blocks that run on the
 * simulated event queue. Starting a channel schedules an event for each half buffer; the event
 * moves samples between memory and the sample vectors, sets a cause bit, updates the interrupt
 * levels and schedules the next half. Tones take a similar path in short synthesised chunks, which
 * reach the speaker vector only while the play channel is off. Stream lengths and rates derive
 * from clock words held by the system control model, so the strobe must run before a channel or a
 * tone can start. The speaker samples can be written out as a WAV file, and microphone input can
 * be loaded from one.
 */
#include "sim/models/aif_model.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fstream>

#include "aif.h"
#include "sim/chip.h"
#include "sim/memory.h"
#include "sim/models/aud_front_end.h"
#include "sim/models/intc_model.h"
#include "sim/models/sysctrl_model.h"
#include "sys_ctrl.h"

namespace sim {
namespace {
constexpr std::uint32_t kStereoCtrl = AIF_CTRL_STEREO;
constexpr std::uint32_t kApllQuarter = 624000000u / 4;   // the bit clock divider's input
constexpr std::uint32_t kMonoOnStereo = 0x2000u;    // serial word: mono stream on it
constexpr std::uint32_t kToneCodeMask = 0xFFFu;
constexpr std::uint32_t kComfortBit = 1u << 1;
constexpr double kDtmfRows[4] = {697, 770, 852, 941};
constexpr double kDtmfColumns[4] = {1209, 1336, 1477, 1633};
constexpr double kComfort[4] = {425, 950, 1400, 1800};
constexpr double kAttenuationDb[4] = {0, -3, -9, -15};
constexpr double kToneFullScale = 0.35 * 32767;     // each DTMF component, and a comfort tone
// At a strobe of 8000 Hz a chunk lasts 10 ms, which is also how soon a changed tone code is heard.
constexpr std::size_t kToneChunk = 80;              // samples per tone event
constexpr double kPi = 3.14159265358979323846;

// Writes the low bytes of v, least significant first, as RIFF files need whatever the host's byte
// order.
void PutLe(std::ofstream& f, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) { f.put(static_cast<char>((v >> (8 * i)) & 0xFF)); }
}
}  // namespace

// The channel registers sit at a bus address of their own, hence a separate block. It keeps no
// state: reads and writes go to the owner's ch_ array, so it must not outlive the AifModel it
// refers to.
class AifModel::Ifc : public RegisterBlock {
public:
    explicit Ifc(AifModel& aif) : RegisterBlock("AIF channels", REG_BB_IFC_BASE, 0x1000), aif_(aif) {}
    std::uint32_t Read(std::uint32_t offset) override
    {
        // The bound covers the whole register struct and comes before the division, so that the
        // quotient can serve as the channel index and the remainder as the register within that
        // channel.
        if (offset >= sizeof(HWP_BB_IFC_T)) { return Unmapped(offset); }
        Channel& c = aif_.ch_[offset / sizeof(HWP_BB_IFC_CH_T)];
        switch (offset % sizeof(HWP_BB_IFC_CH_T)) {
        case offsetof(HWP_BB_IFC_CH_T, ctrl):      return c.ctrl;
        // Bit 0 is made up from the enabled flag at each read; the cause bits are the stored part.
        case offsetof(HWP_BB_IFC_CH_T, status):    return c.status | (c.enabled ? 1u : 0u);
        case offsetof(HWP_BB_IFC_CH_T, startAddr): return c.start;
        case offsetof(HWP_BB_IFC_CH_T, size):      return c.size;
        case offsetof(HWP_BB_IFC_CH_T, intMask):   return c.mask;
        case offsetof(HWP_BB_IFC_CH_T, intClear):  return 0;
        default:                                   return Unmapped(offset);
        }
    }
    void Write(std::uint32_t offset, std::uint32_t value) override
    {
        if (offset >= sizeof(HWP_BB_IFC_T)) { Unmapped(offset, "write"); return; }
        const unsigned index = offset / sizeof(HWP_BB_IFC_CH_T);
        Channel& c = aif_.ch_[index];
        switch (offset % sizeof(HWP_BB_IFC_CH_T)) {
        case offsetof(HWP_BB_IFC_CH_T, ctrl):
            c.ctrl = value;
            // Disable is tested first, so a word with both bits set stops the channel.
            if (value & AIF_IFC_DISABLE) { aif_.StopChannel(index); }
            else if (value & AIF_IFC_ENABLE) { aif_.StartChannel(index); }
            break;
        case offsetof(HWP_BB_IFC_CH_T, startAddr): c.start = value; break;
        case offsetof(HWP_BB_IFC_CH_T, size):      c.size = value; break;
        case offsetof(HWP_BB_IFC_CH_T, intMask):   c.mask = value & (AIF_IFC_CAUSE_END | AIF_IFC_CAUSE_HALF); break;
        // Writing a one clears that cause; zeros leave theirs pending.
        case offsetof(HWP_BB_IFC_CH_T, intClear):  c.status &= ~value; break;
        default: Unmapped(offset, "write"); return;
        }
        // Mask, clear and control writes can all change an interrupt level, so the lines are
        // worked out again after each mapped write.
        aif_.UpdateLines();
    }

private:
    AifModel& aif_;
};

AifModel::AifModel(Chip& chip) : RegisterBlock("AIF", REG_AIF_BASE, 0x1000), chip_(chip), ifc_(std::make_unique<Ifc>(*this))
{
    chip.GetBus().Attach(ifc_.get());
}

AifModel::~AifModel()
{
    // The queued callbacks capture this, so none may stay in the queue once the model is gone.
    for (Channel& c : ch_) { chip_.Events().Cancel(c.next); }
    chip_.Events().Cancel(toneEvent_);
}

std::uint32_t AifModel::Read(std::uint32_t offset)
{
    switch (offset) {
    case offsetof(HWP_AIF_T, data):       return 0;
    case offsetof(HWP_AIF_T, ctrl):       return ctrl_;
    case offsetof(HWP_AIF_T, serialCtrl): return serial_;
    case offsetof(HWP_AIF_T, tone):       return tone_;
    case offsetof(HWP_AIF_T, sideTone):   return sideTone_;
    case offsetof(HWP_AIF_T, bufferCfg):  return bufferCfg_;
    case offsetof(HWP_AIF_T, fmRecPath):  return fmPath_;
    default:                              return Unmapped(offset);
    }
}

void AifModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_AIF_T, data):       break;   // priming words: silence
    case offsetof(HWP_AIF_T, ctrl):
        ctrl_ = value;
        // The word is stored first because the recalculation reads ctrl_ through Channels().
        ControlWritten();
        break;
    case offsetof(HWP_AIF_T, serialCtrl): serial_ = value; break;
    case offsetof(HWP_AIF_T, tone):
        tone_ = value;
        ScheduleTone();
        break;
    case offsetof(HWP_AIF_T, sideTone):   sideTone_ = value & 0xFu; break;
    case offsetof(HWP_AIF_T, bufferCfg):  bufferCfg_ = value; break;
    case offsetof(HWP_AIF_T, fmRecPath):  fmPath_ = value & 1u; break;
    default: Unmapped(offset, "write"); break;
    }
}

// The strobe divider counts half the codec PLL's clock: the same divider gives 44100 Hz on the
// 44.1 kHz family's PLL and 48000 Hz on the other, as the codec's rate set for the stream decides.
std::uint32_t AifModel::StrobeRate() const
{
    const std::uint32_t word = chip_.Model<SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, cfgClkAifStrobe));
    const std::uint32_t divider = word & SYS_CTRL_AIF_STROBE_MASK;
    if ((word & SYS_CTRL_AIF_STROBE_RUN) == 0 || divider == 0) { return 0; }
    return CodecPllRate(chip_) / 2 / divider;
}

// The interface's channel count: its control word (written when a stream starts, after the
// channel's enable) and the serial word's mono-on-stereo choice (written at open).
unsigned AifModel::Channels() const { return (ctrl_ & kStereoCtrl) && !(serial_ & kMonoOnStereo) ? 2 : 1; }

// The time for half the buffer at the present strobe and channel count. With a size of 3200 bytes
// at 8000 Hz, stereo gives 400 frames or 50 ms, mono 800 frames or 100 ms. The strobe must be
// running, since its rate is the divisor.
Time AifModel::HalfDuration(const Channel& c) const
{
    const std::uint64_t frames = c.size / 2 / 2 / Channels();   // half the buffer, 16-bit samples
    return frames * kUnitsPerSecond / StrobeRate();
}

// A new control word while the play channel waits for its first half: that half's frames and the
// sink's channel count follow the word, timed from the channel's start.
void AifModel::ControlWritten()
{
    Channel& c = ch_[AIF_IFC_PLAY];
    if (!c.enabled) { return; }
    speakerChannels_ = Channels();
    // Only the first half is retimed; later halves take the new channel count when they are
    // scheduled.
    if (c.halvesDone == 0 && c.next != EventQueue::kNone) {
        chip_.Events().Cancel(c.next);
        // The new due time may have passed already: a half of 100 ms that becomes 50 ms at 60 ms
        // after the start is due at once, not 10 ms ago.
        const Time due = std::max(c.startedAt + HalfDuration(c), chip_.Now());
        c.next = chip_.Events().After(due - chip_.Now(), [this] { HalfDone(AIF_IFC_PLAY); });
    }
}

void AifModel::StartChannel(unsigned index)
{
    Channel& c = ch_[index];
    // Enabling a running channel again changes nothing, so its position and timing carry on.
    if (c.enabled) { return; }
    // Either zero would break the timing: no strobe means a division by zero, and no buffer means
    // halves that take no time.
    if (StrobeRate() == 0 || c.size == 0) {
        chip_.Fault("AIF channel started without a strobe or a buffer");
        return;
    }
    c.enabled = true;
    c.secondHalf = false;
    c.halvesDone = 0;
    c.startedAt = chip_.Now();
    if (index == AIF_IFC_PLAY) {
        speakerChannels_ = Channels();
        speakerRate_ = SinkRate();
    }
    c.next = chip_.Events().After(HalfDuration(c), [this, index] { HalfDone(index); });
}

// Drops the half in progress without moving its samples. Cause bits stay set, so an interrupt
// already raised lasts until it is cleared or masked.
void AifModel::StopChannel(unsigned index)
{
    Channel& c = ch_[index];
    chip_.Events().Cancel(c.next);
    c.enabled = false;
}

// Half a buffer has gone by: the play side's half reaches the speaker (silence while the
// interface is paused or its output off), the record side's half is filled from the microphone.
void AifModel::HalfDone(unsigned index)
{
    Channel& c = ch_[index];
    // The event that called this has fired, so its handle no longer stands for anything pending.
    c.next = EventQueue::kNone;
    const std::uint32_t halfBytes = c.size / 2;
    // Start and size are read afresh for each half, so writes to them during a stream count from
    // the next event.
    const std::uint32_t address = c.start + (c.secondHalf ? halfBytes : 0);
    const bool write = index == AIF_IFC_RECORD;
    std::uint8_t* data = DmaDataAt(address, write ? BusAccess::Write : BusAccess::Read);
    // A buffer outside memory ends the stream: the channel is switched off and no further event is
    // scheduled.
    if (data == nullptr) {
        chip_.Fault("AIF channel buffer in no memory");
        c.enabled = false;
        return;
    }
    const bool running = (ctrl_ & AIF_CTRL_ENABLE) != 0;
    // Starts as silence, which is what remains when a pause or a switched-off output skips the
    // copy below.
    std::vector<std::int16_t> half(halfBytes / 2, 0);
    if (write) {
        if (running) { Record(half); }
        // The record buffer is overwritten even while paused, with zeros, so old samples don't
        // stay in it.
        std::memcpy(data, half.data(), half.size() * 2);
    } else {
        if (running && !(ctrl_ & AIF_CTRL_OUTPUT_OFF)) { std::memcpy(half.data(), data, half.size() * 2); }
        Play(half);
    }
    // The cause must be chosen before the flag flips: the first half to finish reports HALF, the
    // second END, and then the buffer starts over.
    c.status |= c.secondHalf ? AIF_IFC_CAUSE_END : AIF_IFC_CAUSE_HALF;
    c.secondHalf = !c.secondHalf;
    ++c.halvesDone;
    UpdateLines();
    // The channel runs round its buffer until it is stopped, and each half is timed with the
    // settings in force when it is scheduled.
    c.next = chip_.Events().After(HalfDuration(c), [this, index] { HalfDone(index); });
}

// The parallel side goes through the internal codec and the front end to the speaker, the serial
// side to the outside codec as it is.
void AifModel::Play(std::vector<std::int16_t>& half)
{
    // Both outputs may be on at once. The serial copy is taken first, as the codec stage below
    // works on the same vector.
    if (ctrl_ & AIF_CTRL_SERIAL_OUT) { serialOut_.insert(serialOut_.end(), half.begin(), half.end()); }
    if (ctrl_ & AIF_CTRL_PARALLEL_OUT) {
        ThroughStage(SpeakerStage(chip_), half);
        speaker_.insert(speaker_.end(), half.begin(), half.end());
    }
}

void AifModel::Record(std::span<std::int16_t> half)
{
    // Serial input wins when both inputs are on. Each source keeps its own position, which moves
    // only while that source is used, and gives zeros once its samples run out.
    if (ctrl_ & AIF_CTRL_SERIAL_IN) {
        for (std::int16_t& s : half) { s = serialInPos_ < serialIn_.size() ? serialIn_[serialInPos_++] : 0; }
    } else if (ctrl_ & AIF_CTRL_PARALLEL_IN) {
        for (std::int16_t& s : half) { s = micPos_ < mic_.size() ? mic_[micPos_++] : 0; }
        ThroughStage(MicrophoneStage(chip_), half);
    }
}

// The sink hears the DAC's rate; without a DAC clock (silence anyway) the strobe's.
std::uint32_t AifModel::SinkRate() const
{
    const std::uint32_t dac = SpeakerStage(chip_).rate;
    return dac != 0 ? dac : StrobeRate();
}

// The serial frame rate, or 0 when the interface isn't master or has no divider. A divider of 156
// gives a 1 MHz bit clock; a field of 9 means 25 bits a frame in mode 1, so 40000 Hz, and 50 in
// the other modes, so 20000 Hz.
std::uint32_t AifModel::SerialFrameRate() const
{
    const std::uint32_t divider = chip_.Model<SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, cfgClkAifBclk)) & SYS_CTRL_AIF_BCK_MASK;
    const std::uint32_t field = (serial_ >> AIF_SERIAL_RATIO_SHIFT) & AIF_SERIAL_RATIO_MASK;
    const std::uint32_t ratio = (serial_ & AIF_SERIAL_MODE_MASK) == 1 ? field + 16 : (field + 16) * 2;
    if (divider == 0 || (serial_ & AIF_SERIAL_MASTER) == 0) { return 0; }
    return kApllQuarter / divider / ratio;
}

// Each line is a level: high while an unmasked cause is pending. A masked cause is kept and raises
// the line once its mask bit is set.
void AifModel::UpdateLines()
{
    IntcModel& intc = chip_.Model<IntcModel>();
    intc.SetLevel(SYS_IRQ_LINE_AIF_RECORD, (ch_[AIF_IFC_RECORD].status & ch_[AIF_IFC_RECORD].mask) != 0);
    intc.SetLevel(SYS_IRQ_LINE_AIF_PLAY, (ch_[AIF_IFC_PLAY].status & ch_[AIF_IFC_PLAY].mask) != 0);
}

// Called for a tone register write and again after each chunk, so it both starts a tone and keeps
// it going.
void AifModel::ScheduleTone()
{
    if ((tone_ & AIF_TONE_ON) == 0) {
        // The stop time is noted only if a chunk was pending, for the pause that a later tone has
        // to fill in.
        if (toneEvent_ != EventQueue::kNone) { toneStoppedAt_ = chip_.Now(); }
        chip_.Events().Cancel(toneEvent_);
        return;
    }
    // A pending chunk isn't restarted; it reads tone_ when it fires and so picks up the new code
    // by itself.
    if (toneEvent_ != EventQueue::kNone || StrobeRate() == 0) { return; }
    toneRate_ = StrobeRate();
    speakerRate_ = SinkRate();
    speakerChannels_ = 1;
    // Keeps the pause between two tones audible: 20 ms at 8000 Hz adds 160 zeros. A running play
    // channel supplies the speaker's samples itself, so nothing is added then.
    if (toneStoppedAt_ != kNever && !ch_[AIF_IFC_PLAY].enabled) {
        const auto gap = static_cast<std::size_t>((chip_.Now() - toneStoppedAt_) * toneRate_ / kUnitsPerSecond);
        speaker_.insert(speaker_.end(), gap, 0);
    }
    // Forgetting the stop time keeps the next chunk of the same tone from adding the pause again.
    toneStoppedAt_ = kNever;
    toneEvent_ = chip_.Events().After(kToneChunk * kUnitsPerSecond / toneRate_, [this] { ToneChunk(); });
}

void AifModel::ToneChunk()
{
    // Must be cleared before ScheduleTone below, which would otherwise take the chunk as still
    // pending and end the tone.
    toneEvent_ = EventQueue::kNone;
    if (!ch_[AIF_IFC_PLAY].enabled) {
        std::vector<std::int16_t> chunk;
        SynthesiseTone(tone_, toneRate_, toneSample_, kToneChunk, chunk);
        ThroughStage(SpeakerStage(chip_), chunk);
        speaker_.insert(speaker_.end(), chunk.begin(), chunk.end());
    }
    // Counts on even when the chunk wasn't played. The next chunk starts at the following sample
    // number, so the sine waves join without a jump.
    toneSample_ += kToneChunk;
    ScheduleTone();
}

void AifModel::SynthesiseTone(std::uint32_t toneRegister, std::uint32_t rate, std::uint64_t first, std::size_t count,
                              std::vector<std::int16_t>& out)
{
    const std::uint32_t code = toneRegister & kToneCodeMask;
    // Two components of 0.35 of full scale peak at 0.70 together, so their sum fits 16 bits.
    // Attenuation only lowers this: index 2 is -9 dB, a factor of about 0.355.
    const double gain = kToneFullScale * std::pow(10.0, kAttenuationDb[(toneRegister >> AIF_TONE_ATT_SHIFT) & 3u] / 20);
    double f1 = 0, f2 = 0;
    if (code & kComfortBit) {
        f1 = kComfort[(code >> 8) & 3u];
    } else {
        // Bits 4 to 7 number the keypad row by row: a code of 0x050 is position 5, row 1 and
        // column 1, so 770 Hz with 1336 Hz.
        const unsigned position = (code >> 4) & 0xFu;
        f1 = kDtmfRows[position / 4];
        f2 = kDtmfColumns[position % 4];
    }
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(first + i) / rate;
        double v = std::sin(2 * kPi * f1 * t);
        if (f2 != 0) { v += std::sin(2 * kPi * f2 * t); }
        out.push_back(static_cast<std::int16_t>(std::lround(gain * v)));
    }
}

// One header describes all the samples collected, with the channel count and rate set last.
// Returns false if the file can't be opened or a write fails.
bool AifModel::WriteSpeakerWav(const std::string& path) const
{
    std::ofstream f(path, std::ios::binary);
    if (!f) { return false; }
    const std::uint32_t bytes = static_cast<std::uint32_t>(speaker_.size() * 2);
    f.write("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes of the 44-byte header, hence 36 plus the sample
    // data.
    PutLe(f, 36 + bytes, 4);
    f.write("WAVEfmt ", 8);
    PutLe(f, 16, 4);
    PutLe(f, 1, 2);
    PutLe(f, speakerChannels_, 2);
    PutLe(f, speakerRate_, 4);
    PutLe(f, speakerRate_ * speakerChannels_ * 2, 4);
    PutLe(f, speakerChannels_ * 2, 2);
    PutLe(f, 16, 2);
    f.write("data", 4);
    PutLe(f, bytes, 4);
    for (std::int16_t s : speaker_) { PutLe(f, static_cast<std::uint16_t>(s), 2); }
    return static_cast<bool>(f);
}

namespace {
// The samples of a 16-bit PCM WAV file: the chunks are walked until "data"; false when the file
// is not one.
bool ReadPcm16Wav(const std::string& path, std::vector<std::int16_t>& out)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<char> all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (all.size() < 12 || std::memcmp(all.data(), "RIFF", 4) != 0 || std::memcmp(all.data() + 8, "WAVE", 4) != 0) { return false; }
    std::size_t at = 12;
    bool pcm16 = false;
    while (at + 8 <= all.size()) {
        std::uint32_t len;
        std::memcpy(&len, all.data() + at + 4, 4);
        const char* id = all.data() + at;
        if (std::memcmp(id, "fmt ", 4) == 0 && at + 8 + 16 <= all.size()) {
            std::uint16_t format, bits;
            std::memcpy(&format, all.data() + at + 8, 2);
            // The sample width is the last field of the 16-byte format body: 14 bytes in, after
            // the 8-byte chunk header.
            std::memcpy(&bits, all.data() + at + 22, 2);
            pcm16 = format == 1 && bits == 16;
        } else if (std::memcmp(id, "data", 4) == 0) {
            // The format chunk has to come before the data, or the samples can't be accepted as
            // 16-bit PCM.
            if (!pcm16) { return false; }
            // A length beyond the end of the file is cut to what is there, and an odd last byte is
            // dropped.
            const std::size_t n = std::min<std::size_t>(len, all.size() - at - 8) / 2;
            out.resize(n);
            std::memcpy(out.data(), all.data() + at + 8, n * 2);
            return true;
        }
        at += 8 + len + (len & 1);
    }
    return false;
}
}  // namespace

// Runs the same reader as the loader and discards the samples, so both accept the same files.
bool AifModel::IsPcm16Wav(const std::string& path)
{
    std::vector<std::int16_t> samples;
    return ReadPcm16Wav(path, samples);
}

bool AifModel::LoadMicrophoneWav(const std::string& path)
{
    std::vector<std::int16_t> samples;
    // A file that can't be read leaves the present microphone samples untouched.
    if (!ReadPcm16Wav(path, samples)) { return false; }
    SetMicrophone(std::move(samples));
    return true;
}

}  // namespace sim
