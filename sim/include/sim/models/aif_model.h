// The audio interface and its two channels. The play channel feeds the speaker sink through the
// internal codec and the analog front end (aud_front_end.h: what the firmware programmed there
// shapes what the sink hears) or, on the serial interfaces, an outside codec's link; the record
// channel reads the microphone source through the front end (silence unless one is given) or the
// serial link's source. Samples move half a buffer
// at a time, at the moment that half is done at the strobe rate, which is when the chip raises
// the half or end cause. The tone generator writes its tone into the sink while no play channel
// runs, whenever its register is on and the strobe runs (the streams' enable bit does not gate it), and the sink hears silence between two tones (a tone over a playing stream is not mixed
// in this model).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/bus.h"
#include "sim/event_queue.h"

namespace sim {

class Chip;

class AifModel : public RegisterBlock {
public:
    explicit AifModel(Chip& chip);
    ~AifModel() override;
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

    // The speaker sink: every sample played, interleaved by channel as the stream gives them.
    const std::vector<std::int16_t>& Speaker() const { return speaker_; }
    unsigned SpeakerChannels() const { return speakerChannels_; }
    std::uint32_t SpeakerRate() const { return speakerRate_; }
    void ClearSpeaker() { speaker_.clear(); }
    // Writes the sink as a 16-bit PCM WAV file; false when the file cannot be written.
    bool WriteSpeakerWav(const std::string& path) const;
    // The microphone source, read from the start and then silence.
    void SetMicrophone(std::vector<std::int16_t> samples) { mic_ = std::move(samples); micPos_ = 0; }
    // Reads a 16-bit PCM WAV file as the microphone source; false when it is not one.
    bool LoadMicrophoneWav(const std::string& path);
    static bool IsPcm16Wav(const std::string& path);
    // The serial link to an outside codec: every sample the interface sent on it as the stream
    // gives them, and the samples it receives (then silence).
    const std::vector<std::int16_t>& SerialOut() const { return serialOut_; }
    void SetSerialIn(std::vector<std::int16_t> samples) { serialIn_ = std::move(samples); serialInPos_ = 0; }
    // The serial link's frame rate as master: the bit clock from a quarter of the audio PLL by
    // system control's divider, over the serial word's bit clocks per frame; 0 without a divider.
    std::uint32_t SerialFrameRate() const;
    // The strobe rate system control's divider sets from half the codec PLL's clock (0 while the
    // divider does not run).
    std::uint32_t StrobeRate() const;

    // Samples of a tone code (bit 0 on, position in bits 4-7 or comfort tones bits 8-9 with
    // bit 1) at an attenuation, for `count` samples from sample `first` at `rate`.
    static void SynthesiseTone(std::uint32_t toneRegister, std::uint32_t rate, std::uint64_t first, std::size_t count,
                               std::vector<std::int16_t>& out);

private:
    class Ifc;
    struct Channel {
        std::uint32_t ctrl = 0, status = 0, start = 0, size = 0, mask = 0;
        bool enabled = false;
        bool secondHalf = false;
        std::uint64_t halvesDone = 0;
        Time startedAt = 0;
        EventQueue::Handle next = EventQueue::kNone;
    };
    void StartChannel(unsigned index);
    void StopChannel(unsigned index);
    void HalfDone(unsigned index);
    void UpdateLines();
    void ToneChunk();
    void ScheduleTone();
    unsigned Channels() const;
    void ControlWritten();
    Time HalfDuration(const Channel& c) const;
    std::uint32_t SinkRate() const;
    void Play(std::vector<std::int16_t>& half);
    void Record(std::span<std::int16_t> half);

    Chip& chip_;
    std::unique_ptr<Ifc> ifc_;
    std::array<Channel, 2> ch_ {};
    std::uint32_t ctrl_ = 0, serial_ = 0, tone_ = 0, sideTone_ = 0, bufferCfg_ = 0, fmPath_ = 0;
    std::vector<std::int16_t> speaker_;
    unsigned speakerChannels_ = 1;
    std::uint32_t speakerRate_ = 8000;
    std::vector<std::int16_t> mic_;
    std::size_t micPos_ = 0;
    std::vector<std::int16_t> serialOut_, serialIn_;
    std::size_t serialInPos_ = 0;
    std::uint32_t toneRate_ = 8000;   // the strobe rate the tone generator runs at
    std::uint64_t toneSample_ = 0;
    Time toneStoppedAt_ = kNever;
    EventQueue::Handle toneEvent_ = EventQueue::kNone;
};

}  // namespace sim
