// The frame cycle with the transceiver driver and the transceiver model: over many frames of
// scripted window requests, the model's record shows every window tuned to its channel and band,
// started at its quarter bit on the frame grid (through a frame lengthened by a late window and
// the next one shortened to make up for it), with the gain and power the calibration gives.
#include <algorithm>

#include "pal_frame_fixture.h"
#include "pal_layer_setup.h"
#include "sim/models/tcu_model.h"
#include "sim/models/xcv_model.h"
#include "spc_mailbox.h"

// The kernel's services the driver registers with.
extern "C" BOOL sxs_RegisterDebugIdleHookFunc(void (*)(void)) { return TRUE; }

namespace {

// The drivers open on the calibration's defaults, as on a module without calibration data.
class PalRadioTest : public PalCycleTest {
protected:
    PalRadioTest()
    {
        UseDefaultCalibration();
        Run([] { OpenRadioDrivers(); });
    }

};

struct Expected {
    sim::XcvModel::Dir dir;
    int gsmFrame;              // the TCU frame the window was asked for
    int qb;                    // its start on that frame's grid, quarter bits
    UINT16 arfcn;
    GSM_RFBAND_T band;
    UINT8 analogStep;          // receive
    UINT16 ramp;               // transmit, single slot
    std::vector<int> reopenings;   // later slot runs of a multislot receive window, quarter bits
};

// Analog steps of the receive gain tables: the step rises at these total gains.
UINT8 AnalogStep(GSM_RFBAND_T band, int level)
{
    static const int kEgsm[] = {35, 43, 55, 69, 79, 88, 99};
    static const int kDcs[] = {37, 46, 57, 71, 79, 88, 99};
    const int* t = band == GSM_BAND_DCS1800 || band == GSM_BAND_PCS1900 ? kDcs : kEgsm;
    return static_cast<UINT8>(std::count_if(t, t + 7, [level](int x) { return x <= level; }));
}

// The insertion loss of the default calibration: 3 dB on GSM 850 and 900, 4 on DCS, 5 on PCS.
int InsertionLoss(GSM_RFBAND_T band) { return band == GSM_BAND_DCS1800 ? 4 : band == GSM_BAND_PCS1900 ? 5 : 3; }

constexpr int kSetUp = 450;
constexpr int kRxStart = -155;     // the transceiver's receive start, from its calibration times
constexpr int kTxStart = -10;      // ... and its modulator start
constexpr int kRxTxOffset = -53;
// The synchronisation burst asked at 4300 in frame 18 ends at 4300 - 48 + 450 + 688; the BCPU's
// interrupt 64 later and its margin of 21 make that frame 5476 quarter bits long, and frame 19
// starts that much later on the frame grid: its windows come as many quarter bits earlier in it.
constexpr int kAfterLongFrame = 19;
constexpr int kLongFrameExcess = 4300 - 48 + 450 + 688 + 64 + 21 + 1 - 5000;

TEST_F(PalRadioTest, EveryWindowIsTunedAndStartedOnTheFrameGridWithItsCalibratedGainAndPower)
{
    // Frame interrupt n comes as TCU frame n + 1 begins: its requests are for frame n + 2.
    std::vector<Expected> expected;
    const auto rx = [&expected](int n, int qb, UINT16 arfcn, UINT8 gain, bool monitor) {
        const GSM_RFBAND_T band = palGetBand(arfcn);
        const int level = std::clamp(gain + InsertionLoss(band), 16, 110);
        expected.push_back({sim::XcvModel::Dir::Rx, n + 2, qb + kSetUp + kRxStart, arfcn, band, AnalogStep(band, level), 0, {}});
        (void)monitor;
    };
    const auto tx = [&expected](int n, int qb, UINT16 arfcn, UINT8 pcl) {
        const GSM_RFBAND_T band = palGetBand(arfcn);
        expected.push_back({sim::XcvModel::Dir::Tx, n + 2, qb + kRxTxOffset + kSetUp + kTxStart, arfcn, band, 0,
                            CalibratedRamp(band, arfcn, pcl), {}});
    };
    g_palCtx.TxCtx[4] = {MBOX_CHAN_TYPE_RACH, 1, 0};
    g_palCtx.TxCtx[0] = {MBOX_TCHF_CHN, 1, 0};
    constexpr int kFrames = 40;
    constexpr UINT16 kBands[] = {150, 60, 700};                  // GSM 850, GSM 900, DCS 1800
    RunFrames(kFrames, [&](int n) {
        if (n == 1) {                                            // FCCH search, open three frames
            pal_RxWin_t fch = RxWin(0, 100, 30, 60);
            pal_SetFchRxWin(&fch);
            rx(n, 100 - 56, 30, 60, false);
        }
        if (n == 4) { pal_CloseFchRxWin(3000); }
        if (n <= 4) { return; }
        if (n % 10 == 6) {                                       // synchronisation burst; late in frame 16
            const INT16 start = n == 16 ? 4300 : 600;
            pal_RxWin_t sch = RxWin(5, start, 62, 75);
            pal_SetSchRxWin(&sch, 300);
            rx(n, start - 48, 62, 75, false);
        }
        for (UINT8 k = 0; k < 2; ++k) {                          // two neighbours measured
            const UINT16 arfcn = static_cast<UINT16>(kBands[(n + k) % 3] + n);
            const INT16 start = k == 0 ? 300 : 1100;
            pal_RxWin_t mon = RxWin(static_cast<UINT8>(1 + k), start, arfcn, 66);
            pal_SetMonRxWin(&mon);
            rx(n, start, arfcn, 66, true);
        }
        if (n % 3 == 0) {                                        // normal bursts on 1 to 3 timeslots
            const UINT8 bitmaps[] = {0b0001, 0b0101, 0b0011};
            const UINT8 bitmap = bitmaps[(n / 3) % 3];
            pal_NBurstRxWin_t nb = NBurstWin(3, 1900, bitmap, 62);
            nb.Gain = 80;
            pal_SetNBurstRxWin(&nb);
            rx(n, 1900 - 16, 62, 80, false);
            if (bitmap == 0b0101) { expected.back().reopenings.push_back(2 * 625); }
        }
        if (n % 4 == 1 && n % 3 != 0) {                          // a transmitted normal burst
            const UINT16 arfcn = n % 8 == 1 ? 700 : 60;
            const UINT8 pcl = static_cast<UINT8>(n % 8 == 1 ? 3 + n % 10 : 5 + n % 14);
            pal_TxWin_t t = TxWin(4, 2700, 0b0010, 20, arfcn);
            t.TxPower[1] = pcl;
            pal_SetTxWin(&t);
            tx(n, 2700 - 20 + 625, arfcn, pcl);
        }
        if (n == 11 || n == 31) {                                // access bursts
            pal_TxWin_t ab = TxWin(6, 2500, 0b0001, 20, 20);
            ab.RouteMap[0] = 4;
            ab.TxPower[0] = 7;
            pal_SetTxWin(&ab);
            tx(n, 2500, 20, 7);
        }
    });

    const auto& model = chip.Model<sim::XcvModel>();
    EXPECT_TRUE(model.Faults().empty()) << model.Faults().front();
    const auto& log = chip.Model<sim::TcuModel>().Log();
    ASSERT_FALSE(log.empty());
    const sim::Time t0 = log.front().at - log.front().count * sim::kQuarterBit - log.front().frame * 5000 * sim::kQuarterBit;
    std::sort(expected.begin(), expected.end(),
              [](const Expected& a, const Expected& b) { return a.gsmFrame * 5000 + a.qb < b.gsmFrame * 5000 + b.qb; });
    const auto& windows = model.Windows();
    ASSERT_EQ(windows.size(), expected.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto& w = windows[i];
        const Expected& e = expected[i];
        SCOPED_TRACE("window " + std::to_string(i) + " of frame " + std::to_string(e.gsmFrame));
        EXPECT_EQ(w.dir, e.dir);
        EXPECT_EQ(w.frame, static_cast<std::uint64_t>(e.gsmFrame));
        EXPECT_EQ(w.start, t0 + (e.gsmFrame * 5000 + e.qb) * sim::kQuarterBit);
        EXPECT_EQ(static_cast<int>(w.count), e.qb - (e.gsmFrame == kAfterLongFrame ? kLongFrameExcess : 0));
        EXPECT_EQ(w.arfcn, e.arfcn);
        EXPECT_EQ(w.band, static_cast<std::uint32_t>(e.band));
        if (e.dir == sim::XcvModel::Dir::Rx) {
            EXPECT_EQ(w.analogStep, e.analogStep);
            ASSERT_EQ(w.reopenings.size(), e.reopenings.size());
            for (std::size_t r = 0; r < e.reopenings.size(); ++r) {
                EXPECT_EQ(w.reopenings[r], w.start + e.reopenings[r] * sim::kQuarterBit);
            }
        } else {
            EXPECT_EQ(w.ramp[0], e.ramp);
        }
    }
    EXPECT_EQ(log.back().frame, static_cast<std::uint64_t>(kFrames + 1));
}

}  // namespace
