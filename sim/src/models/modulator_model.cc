#include "sim/models/modulator_model.h"

#include <algorithm>
#include <iterator>

#include "bb_accel.h"
#include "sim/chip.h"
#include "sim/models/air_model.h"
#include "sim/models/bb_accel_models.h"
#include "sim/models/xcv_model.h"

namespace sim {

namespace {

constexpr std::uint32_t kStartGmskEvent = 13;
constexpr std::uint32_t kFifoBits = 30;
constexpr std::uint32_t kDescLengthMask = 0xFFFFu;
constexpr std::uint32_t kDescPsk8 = 1u << 16;
constexpr std::uint32_t kDescLast = 1u << 24;
constexpr unsigned kMaxBursts = 4;

// The model's PA: output power against the ramp DAC, straight between its points. The middle
// sections are what the default calibration's power profiles assume (in the low bands a DAC of
// 130 gives -6 dBm and 650 gives 33.3 dBm, in the high bands 160 and 900 give -9 and 30 dBm),
// so a module on its default calibration sends the power its power control level asks for.
struct PaPoint {
    std::uint32_t dac;
    std::int32_t centiDbm;
};
constexpr PaPoint kLowBandPa[] = {{0, -5000}, {130, -600}, {650, 3330}, {1023, 3500}};
constexpr PaPoint kHighBandPa[] = {{0, -5000}, {160, -900}, {900, 3000}, {1023, 3100}};
static_assert(std::size(kLowBandPa) == std::size(kHighBandPa));

}  // namespace

std::int32_t ModulatorModel::PaOutputCentiDbm(std::uint32_t band, std::uint32_t dac)
{
    const PaPoint* curve = band <= 1 ? kLowBandPa : kHighBandPa;
    dac = std::min<std::uint32_t>(dac, 1023);
    for (unsigned i = 1; i < std::size(kLowBandPa); ++i) {
        const PaPoint& a = curve[i - 1];
        const PaPoint& b = curve[i];
        if (dac <= b.dac) {
            return a.centiDbm + static_cast<std::int32_t>((static_cast<std::int64_t>(b.centiDbm) - a.centiDbm) *
                                                          (dac - a.dac) / (b.dac - a.dac));
        }
    }
    return curve[std::size(kLowBandPa) - 1].centiDbm;
}

ModulatorModel::ModulatorModel(Chip& chip) : chip_(chip)
{
    // Registered after the transceiver's listener: the window of this start is recorded first.
    chip.Model<TcuModel>().AddListener(TcuModel::EventSet(kStartGmskEvent), [this](const TcuModel::Fired& f) {
        if (f.id == kStartGmskEvent) { OnStart(f); }
    });
}

void ModulatorModel::OnStart(const TcuModel::Fired& fired)
{
    BbRfIfModel& rfIf = chip_.Model<BasebandModels>().RfIf();
    const std::vector<std::uint32_t> words = rfIf.DrainTxWords();
    if ((rfIf.Ctrl() & BB_RF_IF_MOD_ENABLE) != BB_RF_IF_MOD_ENABLE || words.empty()) { return; }
    const std::vector<XcvModel::Window>& windows = chip_.Model<XcvModel>().Windows();
    if (windows.empty() || windows.back().dir != XcvModel::Dir::Tx || windows.back().start != fired.at) {
        faults_.push_back("modulator start at frame " + std::to_string(fired.frame) + " without a transmit tuning");
        return;
    }
    const XcvModel::Window& tuning = windows.back();
    std::size_t at = 0;
    for (unsigned position = 0; position < kMaxBursts && at < words.size(); ++position) {
        const std::uint32_t desc = words[at++];
        const std::uint32_t length = (desc & kDescLengthMask) + 1;
        const std::size_t dataWords = (length + kFifoBits - 1) / kFifoBits;
        if ((desc & kDescPsk8) != 0 || at + dataWords > words.size() || length < ModulatedBurst::kAccessBits) {
            faults_.push_back("modulator start at frame " + std::to_string(fired.frame) + ": burst " +
                              std::to_string(position) + " not a GMSK burst the FIFO holds");
            return;
        }
        ModulatedBurst burst;
        // The bits after a burst's own (guard period, postamble) are ones the ramp hides.
        burst.access = length < ModulatedBurst::kNormalBits;
        const unsigned bits = burst.access ? ModulatedBurst::kAccessBits : ModulatedBurst::kNormalBits;
        for (unsigned i = 0; i < bits; ++i) {
            burst.bits[i] = static_cast<std::uint8_t>((words[at + i / kFifoBits] >> (i % kFifoBits)) & 1u);
        }
        at += dataWords;
        // Slot by slot after the preamble, whatever the guard bits between the bursts.
        burst.start = fired.at + QuarterBits(4 * kPreambleSymbols) + static_cast<Time>(position) * kTimeslot;
        burst.arfcn = tuning.arfcn;
        burst.band = tuning.band;
        burst.position = position;
        burst.powerCentiDbm = PaOutputCentiDbm(tuning.band, tuning.ramp[position % kMaxBursts]);
        sent_.push_back(burst);
        if (sink_ != nullptr) { sink_->Receive(burst); }
        if (desc & kDescLast) { break; }
    }
}

}  // namespace sim
