// The receive gain tables: for each total gain from 15 to 110 dB, the analog step and the
// digital-gain code that make it up.
#include <array>

#include "rfd_xcv_state.h"

namespace {

constexpr UINT8 kBitDb[] = {0, 1, 2, 4, 6, 12, 24};   // dB of each code bit; bit 0 adds nothing

constexpr UINT8 DigDb(UINT8 code)
{
    UINT8 db = 0;
    for (UINT32 bit = 0; bit < 7; ++bit) {
        if (code & (1u << bit)) { db = static_cast<UINT8>(db + kBitDb[bit]); }
    }
    return db;
}

// The code of a digital gain, largest weights first: every gain of 0 to 49 dB has one.
constexpr UINT8 DigCode(UINT32 db)
{
    UINT8 code = 0;
    for (UINT32 bit = 6; bit >= 1; --bit) {
        if (kBitDb[bit] <= db) {
            db -= kBitDb[bit];
            code = static_cast<UINT8>(code | (1u << bit));
        }
    }
    return code;
}

struct AnalogSteps {
    std::array<UINT8, 8> from;   // total gain where each analog step starts
    std::array<UINT8, 8> db;     // the step's analog gain
    UINT8 extraBits;             // code bits the band's settings keep (no gain of their own)
};

// The low bands keep code bit 0 set from the first analog step up; the high bands never do.
constexpr AnalogSteps kEgsmSteps {{15, 35, 43, 55, 69, 79, 88, 99}, {15, 24, 32, 44, 58, 68, 77, 88}, 1};
constexpr AnalogSteps kDcsSteps {{15, 37, 46, 57, 71, 79, 88, 99}, {15, 26, 35, 46, 60, 68, 77, 89}, 0};

constexpr std::array<XCV_RX_GAIN_T, 96> BuildTable(const AnalogSteps& s)
{
    std::array<XCV_RX_GAIN_T, 96> t {};
    for (UINT32 k = 0; k < t.size(); ++k) {
        const UINT32 total = k + 15;
        UINT32 step = 0;
        while (step + 1 < s.from.size() && total >= s.from[step + 1]) { ++step; }
        UINT8 code = DigCode(total - s.db[step]);
        if (step > 0) { code = static_cast<UINT8>(code | s.extraBits); }
        t[k] = {static_cast<UINT8>(step), code, static_cast<UINT8>(total)};
    }
    return t;
}

constexpr std::array<XCV_RX_GAIN_T, 96> kEgsm = BuildTable(kEgsmSteps);
constexpr std::array<XCV_RX_GAIN_T, 96> kDcs = BuildTable(kDcsSteps);

constexpr bool Consistent(const std::array<XCV_RX_GAIN_T, 96>& t, const AnalogSteps& s)
{
    for (const XCV_RX_GAIN_T& e : t) {
        if (s.db[e.analogGain] + DigDb(e.digGain) != e.totGain) { return false; }
    }
    return true;
}
static_assert(Consistent(kEgsm, kEgsmSteps) && Consistent(kDcs, kDcsSteps), "every entry adds up to its total");
static_assert(kEgsm[0].analogGain == 0 && kEgsm[0].digGain == 0 && kEgsm[0].totGain == 15);
static_assert(kEgsm[95].analogGain == 7 && kEgsm[95].digGain == 57 && kEgsm[95].totGain == 110);
static_assert(kDcs[0].analogGain == 0 && kDcs[0].digGain == 0 && kDcs[0].totGain == 15);
static_assert(kDcs[95].analogGain == 7 && kDcs[95].digGain == 54 && kDcs[95].totGain == 110);

}  // namespace

constinit const std::array<XCV_RX_GAIN_T, 96> AgcTab_EGSM = kEgsm;
constinit const std::array<XCV_RX_GAIN_T, 96> AgcTab_DCS = kDcs;

extern "C" UINT8 xcvGetDigGain(UINT8 code) { return DigDb(code); }
