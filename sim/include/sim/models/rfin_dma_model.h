// The RF-input DMA: records the transceiver's samples into the BCPU's buffers (bcpu_ctrl.h
// describes the transfer). The samples come from the installed sample source, rendered for the
// transceiver's tuning of the recording window; with no source installed, or for a recording
// the transceiver was not tuned for, they are zero. The RF interface's swap bit swaps I and Q.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/bus.h"
#include "sim/event_queue.h"
#include "sim/models/rf_samples.h"
#include "sim/models/tcu_model.h"
#include "sim/models/xcv_model.h"

namespace sim {

class BcpuModel;
class Chip;

class RfinDmaModel : public RegisterBlock {
public:
    RfinDmaModel(Chip& chip, BcpuModel& bcpu);
    ~RfinDmaModel();

    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

    // The source the recordings take their samples from; nullptr: zero samples.
    void SetSampleSource(RfSampleSource* source) { source_ = source; }

    // One filled part, for the tests: where and when it was recorded.
    struct Part {
        Time recordingStart;         // the START_RFIN_RECORD event that opened the input
        std::uint32_t firstSymbol;   // of the recording
        unsigned samplesPerSymbol;
        std::uint32_t address;
        std::uint32_t samples;
        Time done;
    };
    const std::vector<Part>& Parts() const { return log_; }
    void ClearParts() { log_.clear(); }

private:
    void OnTcu(const TcuModel::Fired& f);
    void Begin();                     // the armed transfer starts at the recording's next sample
    void ScheduleCompletion();
    void CompletePart();
    void Stop();
    Time SampleTime(std::uint64_t index) const;
    std::uint32_t PartAddress(std::uint32_t part) const;
    // The last part may be shorter or longer than the others (lastSize).
    std::uint32_t PartSize(std::uint32_t part) const;

    Chip& chip_;
    BcpuModel& bcpu_;
    RfSampleSource* source_ = nullptr;
    // The sample input, opened and closed by the TCU.
    bool open_ = false;
    Time openedAt_ = 0;
    bool tuned_ = false;
    XcvModel::Window tuning_ {};
    // The transfer.
    std::uint32_t ctrl_ = 0;
    std::uint32_t status_ = 0;
    std::uint32_t addr_ = 0, addr2_ = 0, size_ = 0, parts_ = 1, lastSize_ = 0;
    bool armed_ = false;              // waits for the input to open
    bool running_ = false;
    unsigned samplesPerSymbol_ = 1;
    std::uint64_t partFirstSample_ = 0;   // index in the recording of the part's first sample
    std::uint32_t part_ = 0;
    EventQueue::Handle completion_ = EventQueue::kNone;
    std::vector<RfSample> scratch_;
    std::vector<Part> log_;
};

}  // namespace sim
