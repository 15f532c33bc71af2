// The test-only window driver: a chip whose BCPU runs its program, fed by the receiver front end
// over an air the test puts cells on, and a search for a cell's synchronisation made through the
// frame cycle as layer 1 makes it for the cell it camps on (an FCCH window open across frames
// until the FCCH is found, the measured offset handed to the AFC, then an SCH window on the next
// SCH burst). Where the bursts fall comes from the cell's own timeline, the truth a test holds.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "pal_frame_fixture.h"
#include "pal_mailbox.h"
#include "sim/models/air_model.h"
#include "sim/models/rx_front_end.h"

// Stands between the RF-input DMA and the front end and keeps each sample delivered, by the
// absolute instant it was taken for.
class RecordingSource final : public sim::RfSampleSource {
public:
    explicit RecordingSource(sim::RfSampleSource& inner) : inner_(inner) {}
    void SetIqSwap(bool swap) override { inner_.SetIqSwap(swap); }
    void Capture(const sim::XcvModel::Window& tuning, sim::Time captureStart, std::uint32_t firstSymbol,
                 unsigned samplesPerSymbol, std::span<sim::RfSample> out) override;
    std::map<sim::Time, sim::RfSample> samples;

private:
    sim::RfSampleSource& inner_;
};

// A cell's frames where they reach the module's antenna.
struct CellFrame {
    std::uint32_t fn;
    sim::Time start;
};
class CellTimeline {
public:
    virtual CellFrame FrameAt(sim::Time t) const = 0;                       // the frame in progress at t
    virtual sim::Time FrameStart(std::uint32_t fn, sim::Time near) const = 0;   // the one nearest `near`

protected:
    ~CellTimeline() = default;
};

struct SynchOutcome {
    bool found = false;
    pal_FchResult_t fch {};
    sim::Time fchBurstStart = 0;     // where the FCCH result puts the burst's first symbol
    CellFrame fchTruth {};           // the cell's frame there
    bool schRead = false;
    BOOL schGood = FALSE;
    pal_SchResult_t sch {};
    std::uint32_t schFn = 0;
};

class PalSynchDriver : public PalCycleTest {
protected:
    PalSynchDriver();

    // The search on `arfcn` over at most `frames` frames.
    SynchOutcome SearchSynch(UINT16 arfcn, UINT8 gain, const CellTimeline& cell, int frames);

    static constexpr INT16 kFchDate = 500;
    sim::Air air {7};
    sim::RxFrontEnd frontEnd;
    RecordingSource recorder {frontEnd};
    std::vector<std::vector<std::uint8_t>>* resultTrace = nullptr;   // the BCPU's results, per frame

private:
    bool AskSch(const SynchOutcome& out, UINT16 arfcn, UINT8 gain, const CellTimeline& cell);
};
