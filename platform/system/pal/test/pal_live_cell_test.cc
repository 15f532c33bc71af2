// The window driver on a live cell: the transceiver link of osmo-bts-trx (scripts/network) put on
// the chip's air, the BCPU program finds the cell's FCCH through the frame cycle and decodes its
// SCH to the BTS's BSIC and the frame number the link gives that burst. Paced: the link holds
// simulated time to the wall clock, as the BTS runs in real time.
#include <memory>
#include <string>

#include "pal_synch_driver.h"
#include "scripted_cell.h"
#include "sim/trx_link.h"

namespace {

constexpr std::uint8_t kBsic = 63;                        // the network script's cell
constexpr sim::Time kCellWithin = 40 * sim::kUnitsPerSecond;   // the BTS restarts after an earlier link
constexpr int kAttempts = 5;                              // searches before giving up

class LiveCellSynch : public PalSynchDriver {
protected:
    void SetUp() override
    {
        std::string error;
        auto sockets = sim::OpenUdpTrxSockets("127.0.0.1:5700", error);
        ASSERT_NE(sockets, nullptr) << error;
        link = std::make_unique<sim::TrxLink>(std::move(sockets), sim::TrxLinkConfig {});
        link->Attach(chip.Events());
        // The link's frames, in the chip's time, are the cell's frames at the antenna.
        sim::AirLink onAir;
        onAir.fnAtEpoch = link->FrameNumber();
        onAir.epoch = link->FrameStart(onAir.fnAtEpoch);
        air.Add(*link, onAir);
    }
    void TearDown() override
    {
        if (link != nullptr) { link->Detach(); }
    }

    // The link's frames where they begin, in the chip's time.
    class Timeline final : public CellTimeline {
    public:
        explicit Timeline(const sim::TrxLink& link) : link_(link) {}
        CellFrame FrameAt(sim::Time t) const override
        {
            const std::uint32_t fn = link_.FrameNumber();
            const auto since = static_cast<std::int64_t>(t) - static_cast<std::int64_t>(link_.FrameStart(fn));
            const std::int64_t frames = since >= 0 ? since / static_cast<std::int64_t>(sim::kFrame)
                                                   : -((-since + static_cast<std::int64_t>(sim::kFrame) - 1) / static_cast<std::int64_t>(sim::kFrame));
            const auto at = static_cast<std::uint32_t>((fn + frames % sim::kHyperframe + sim::kHyperframe) % sim::kHyperframe);
            return {at, link_.FrameStart(at)};
        }
        sim::Time FrameStart(std::uint32_t fn, sim::Time) const override { return link_.FrameStart(fn); }

    private:
        const sim::TrxLink& link_;
    };

    // Until the BTS has sent its TS0 bursts for three seconds on one power-on: the cell is up (a
    // BTS starting up powers its transceiver on and off while the BSC configures it).
    bool WaitForCell()
    {
        const sim::Time end = chip.Now() + kCellWithin;
        int steady = 0;
        std::uint64_t powerOns = 0;
        while (chip.Now() < end && steady < 3) {
            RunFrames(217, [](int) {});   // a second a run: each run of the chip takes a stack
            sim::AirBurst burst;
            const std::uint32_t fn = (link->FrameNumber() + sim::kHyperframe - 1) % sim::kHyperframe;
            const bool sending = link->PoweredOn() && link->Burst(link->DownlinkArfcn(), fn, 0, burst);
            steady = sending && link->Stats().powerOns == powerOns ? steady + 1 : 0;
            powerOns = link->Stats().powerOns;
        }
        return steady == 3;
    }

    // The level a monitoring window reads, as layer 1 measures a cell before its search.
    UINT8 Level(UINT16 arfcn)
    {
        UINT8 level = 0;
        RunFrames(3, [&](int n) {
            if (n == 0) {
                pal_RxWin_t mon = RxWin(1, 700, arfcn, 75);
                pal_SetMonRxWin(&mon);
            }
            if (n == 2) {
                pal_RxWin_t asked = RxWin(1, 0, arfcn, 75);
                level = pal_GetMonResult(&asked);
            }
        });
        return level;
    }

    std::unique_ptr<sim::TrxLink> link;
};

TEST_F(LiveCellSynch, TheBcpuFindsTheLiveCellsFcchAndDecodesItsSchToTheLinksFrameNumber)
{
    ASSERT_TRUE(WaitForCell()) << "no TS0 burst from the BTS within 40 s";
    const auto arfcn = static_cast<UINT16>(link->DownlinkArfcn());
    // The windows ask for the level read, as layer 1 does.
    const UINT8 level = Level(arfcn);
    ASSERT_GT(level, 0) << "nothing on ARFCN " << arfcn;
    SynchOutcome out;
    for (int attempt = 0; attempt < kAttempts && !out.schGood; ++attempt) {
        out = SearchSynch(arfcn, level, Timeline(*link), 40);
    }
    // The link's figures either way: an emulated chip searching lags the wall clock.
    const std::string stats = sim::FormatTrxLinkStats(link->Stats());
    ASSERT_TRUE(out.found) << "no FCCH in " << kAttempts << " searches, level " << int{level} << "\n" << stats;
    ASSERT_TRUE(out.schGood) << "SCH time offset " << int{out.sch.TOf} << ", SNR " << out.sch.Snr << "\n" << stats;
    const UINT8* d = out.sch.Data;
    const sim::test::SchTime expected = sim::test::SchTimeOf(out.schFn);
    EXPECT_EQ(d[0] >> 2, kBsic);
    EXPECT_EQ((d[0] & 3u) << 9 | d[1] << 1 | d[2] >> 7, expected.t1);
    EXPECT_EQ((d[2] >> 2) & 0x1Fu, expected.t2);
    EXPECT_EQ((d[2] & 3u) << 1 | (d[3] & 1u), expected.t3p);
    EXPECT_NEAR(out.sch.TOf, 0, 2);
    std::printf("level %d, FCCH offset %d Hz, SCH frame %u\n%s", int{level}, int{out.fch.FOf}, out.schFn, stats.c_str());
}

}  // namespace
