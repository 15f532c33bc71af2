/*
 * Follows the transceiver through its register writes and turns TCU start events into a record of
 * receive and transmit windows. OnWrite stores each written word and tracks the state that depends
 * on write order: a pending synthesiser word, the trim code and parking. OnStart uses up the
 * pending word and copies the registers into a Window, so settings must be written before the
 * start event; later writes do not alter a window already recorded.
 */
#include "sim/models/xcv_model.h"

#include "sim/bounded_record.h"
#include "sim/chip.h"
#include "sim/models/serial_models.h"
#include "sim/models/tcu_model.h"

namespace sim {

namespace {
// Registers of the transceiver that the model decodes.
constexpr std::uint32_t kGainReg = 0x01;
constexpr std::uint32_t kRamp0Reg = 0x03;       // slot 0's ramp value, the last slot in bits 13-14
constexpr std::uint32_t kFilterReg = 0x12;
constexpr std::uint32_t kTrimReg = 0x19;
constexpr std::uint32_t kRamp1Reg = 0x2A;
constexpr std::uint32_t kRamp2Reg = 0x2C;
constexpr std::uint32_t kRamp3Reg = 0x34;
constexpr std::uint32_t kFofReg = 0x35;
constexpr std::uint32_t kRampTableReg = 0x3D;   // shape << 9 | row << 4 | (15 - column)
constexpr std::uint32_t kDcHighReg = 0x7A;      // bits 0-2: I's high bits
constexpr std::uint32_t kDcLowReg = 0x7B;       // bits 10-16: I's low bits, 0-9: Q
constexpr std::uint32_t kRampCurveReg = 0x92;
constexpr std::uint32_t kOpenTrimReg = 0xC0;
constexpr std::uint32_t kParkCodeReg = 0xC2;
constexpr std::uint32_t kParkReg = 0xC3;

// Synthesiser word: channel bits 0-9, transmit 0x400, receive 0x800, band bits 12-13, mode above.
constexpr std::uint32_t kTxBit = 0x400;
constexpr std::uint32_t kRxBit = 0x800;

constexpr std::uint32_t kStartGmskEvent = 13;
constexpr std::uint32_t kStartRfinEvent = 21;
constexpr std::uint32_t kPdnTco = 11;
}  // namespace

XcvModel::XcvModel(Chip& chip) : chip_(chip)
{
    chip.Model<RfSpiModel>().AddWriteListener([this](const RfSpiModel::XcvWrite& w) { OnWrite(w.addr, w.data); });
    const std::uint64_t windowStarts = TcuModel::EventSet(kStartRfinEvent, kStartGmskEvent);
    chip.Model<TcuModel>().AddListener(windowStarts, [this](const TcuModel::Fired& f) {
        if (f.id == kStartRfinEvent) { OnStart(Dir::Rx, f.at, f.frame, f.count); }
        if (f.id == kStartGmskEvent) { OnStart(Dir::Tx, f.at, f.frame, f.count); }
    });
}

// Sums the weights of the set bits 0 to 6 and ignores higher ones: 0x46 sets bits 1, 2 and 6,
// giving 1 + 2 + 24 = 27 dB.
std::uint32_t XcvModel::DigitalGainDb(std::uint32_t code)
{
    constexpr std::uint32_t kBitDb[] = {0, 1, 2, 4, 6, 12, 24};   // bit 0 adds nothing
    std::uint32_t db = 0;
    for (std::uint32_t bit = 0; bit < 7; ++bit) {
        if (code & (1u << bit)) { db += kBitDb[bit]; }
    }
    return db;
}

XcvModel::Power XcvModel::PowerMode() const
{
    // Parking outranks the pin: a parked transceiver is Off whatever TCO 11 says.
    if (parked_) { return Power::Off; }
    return (chip_.Model<TcuModel>().TcoPins() & (1u << kPdnTco)) ? Power::On : Power::LowPower;
}

void XcvModel::OnWrite(std::uint32_t addr, std::uint32_t data)
{
    // Stored before decoding, since Snapshot later reads registers the switch does not handle,
    // such as gain and filter.
    regs_[addr] = data;
    switch (addr) {
    case kFreqReg:
        tuned_ = true;
        break;
    case kTrimReg:
        // Six bits here, seven from the open trim register; whichever of the two is written last
        // sets the code.
        cdac_ = (data >> 10) & 0x3Fu;
        parked_ = false;                      // the wake-up rewrites the trim
        break;
    case kOpenTrimReg:
        cdac_ = (data >> 10) & 0x7Fu;
        break;
    case kRampTableReg: {
        const std::uint32_t row = (data >> 4) & 0x1Fu;
        // The low four bits count columns backwards: 0x623 puts shape 3 in row 2, column 12. Rows
        // beyond the table are dropped.
        if (row < rampTable_.size()) { rampTable_[row][15 - (data & 0xFu)] = data >> 9; }
        break;
    }
    case kParkReg:
        // Parking takes two writes, zero and then non-zero; a non-zero value with no zero before
        // it changes no parking state.
        if (data == 0) {
            parking_ = true;
        } else if (parking_) {
            parking_ = false;
            parked_ = true;
        }
        break;
    case kParkCodeReg:
        parkCode_ = data;
        break;
    default:
        break;
    }
}

XcvModel::Window XcvModel::Snapshot(Dir dir) const
{
    const std::uint32_t freq = regs_[kFreqReg];
    const std::uint32_t gain = regs_[kGainReg];
    Window w {};
    w.dir = dir;
    w.arfcn = freq & 0x3FFu;
    w.band = (freq >> 12) & 3u;
    w.synthMode = freq & ~0x3FFFu;
    w.afc = regs_[kAfcReg] & 0x3FFFu;
    w.cdac = cdac_;
    if (dir == Dir::Rx) {
        w.gainWord = gain;
        w.analogStep = (gain >> 14) & 7u;
        w.digitalDb = DigitalGainDb(gain & 0x3FFFu);
        w.fofWord = regs_[kFofReg] & 0xFFFFu;
        w.dcI = ((regs_[kDcHighReg] & 7u) << 7) | ((regs_[kDcLowReg] >> 10) & 0x7Fu);
        w.dcQ = regs_[kDcLowReg] & 0x3FFu;
        w.filter = regs_[kFilterReg];
    } else {
        w.ramp = {regs_[kRamp0Reg] & 0x3FFu, regs_[kRamp1Reg] & 0x3FFu, regs_[kRamp2Reg] & 0x3FFu,
                  regs_[kRamp3Reg] & 0x3FFu};
        w.lastSlot = (regs_[kRamp0Reg] >> 13) & 3u;
        w.rampCurves = regs_[kRampCurveReg];
    }
    return w;
}

// A start takes the tuning of the last synthesiser word; a further receive start without a new
// word reopens the same window (the next run of slots of a multislot window).
void XcvModel::OnStart(Dir dir, Time at, std::uint64_t frame, std::uint32_t count)
{
    const std::uint32_t freq = regs_[kFreqReg];
    const bool tunedForDir = (freq & (dir == Dir::Rx ? kRxBit : kTxBit)) != 0;
    // With no pending word, a receive start is accepted only if the last recorded window was a
    // receive one; any other start is noted as a fault and opens no window.
    if (!tuned_) {
        if (dir == Dir::Rx && !windows_.empty() && windows_.back().dir == Dir::Rx) {
            windows_.back().reopenings.push_back(at);
            return;
        }
        faults_.push_back((dir == Dir::Rx ? "receive" : "transmit") + std::string(" start at frame ") +
                          std::to_string(frame) + " count " + std::to_string(count) + " without a synthesiser word");
        return;
    }
    // A word of the other direction is reported, yet the window is still recorded below.
    if (!tunedForDir) {
        faults_.push_back((dir == Dir::Rx ? "receive" : "transmit") + std::string(" start at frame ") +
                          std::to_string(frame) + " count " + std::to_string(count) +
                          " on a synthesiser word of the other direction");
    }
    // Used up here, so the next start needs a fresh write of the word, even if its value is the
    // same.
    tuned_ = false;
    Window w = Snapshot(dir);
    w.start = at;
    w.frame = frame;
    w.count = count;
    AppendBounded(windows_, std::move(w), kWindowLimit);
}

}  // namespace sim
