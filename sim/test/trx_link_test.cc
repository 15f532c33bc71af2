#include "sim/trx_link.h"
#include "sim/trx_uplink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sim {
namespace {

using Datagram = std::vector<std::uint8_t>;

// The BTS's side of the sockets: what it sent waits to be received, what the link sent is kept.
struct FakeSockets final : TrxSockets {
    std::deque<Datagram> in[3];
    std::vector<Datagram> out[3];
    bool Receive(TrxChannel c, std::span<std::uint8_t> buffer, std::size_t& length) override
    {
        auto& q = in[static_cast<unsigned>(c)];
        if (q.empty()) { return false; }
        length = std::min(q.front().size(), buffer.size());
        std::copy_n(q.front().begin(), length, buffer.begin());
        q.pop_front();
        return true;
    }
    void Send(TrxChannel c, std::span<const std::uint8_t> d) override { out[static_cast<unsigned>(c)].emplace_back(d.begin(), d.end()); }
};

// A wall clock that only moves when the link sleeps, or when the test says it ran late.
struct FakeWall final : WallClock {
    std::int64_t now = 0;
    std::int64_t NowNs() override { return now; }
    void SleepUntilNs(std::int64_t ns) override { now = std::max(now, ns) + oversleep; }
    std::int64_t oversleep = 0;   // how late the host wakes the link
    HostCounters counters;
    HostCounters Counters() override { return counters; }
};

std::string Text(const Datagram& d) { return std::string(d.begin(), d.end()); }
Datagram Command(const std::string& text)
{
    Datagram d(text.begin(), text.end());
    d.push_back(0);
    return d;
}
Datagram DownlinkBurst(std::uint32_t fn, unsigned tn, std::uint8_t attenuation, std::uint8_t fill = 1)
{
    Datagram d{static_cast<std::uint8_t>(0x10 | tn), static_cast<std::uint8_t>(fn >> 24), static_cast<std::uint8_t>(fn >> 16),
               static_cast<std::uint8_t>(fn >> 8), static_cast<std::uint8_t>(fn), attenuation};
    for (unsigned i = 0; i < AirBurst::kBits; ++i) { d.push_back(i % 2 == 0 ? fill : 0); }
    return d;
}
std::uint32_t Be32(const Datagram& d, std::size_t at)
{
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) | d[at + 3];
}
std::int16_t Be16(const Datagram& d, std::size_t at) { return static_cast<std::int16_t>((d[at] << 8) | d[at + 1]); }

class TrxLinkTest : public ::testing::Test {
protected:
    TrxLinkTest()
    {
        auto owned = std::make_unique<FakeSockets>();
        bts = owned.get();
        link = std::make_unique<TrxLink>(std::move(owned), config, wall);
        link->Attach(events);
    }
    // The link's frames run up to the start of `frames` more.
    void RunFrames(unsigned frames) { events.AdvanceTo(events.Now() + frames * kTdmaFrame); }
    std::string Ask(const std::string& command)
    {
        bts->in[1].push_back(Command(command));
        bts->out[1].clear();
        RunFrames(1);
        return bts->out[1].empty() ? "(none)" : Text(bts->out[1].back());
    }
    void PowerOn()
    {
        for (const char* c : {"CMD RXTUNE 1782000", "CMD TXTUNE 1877000", "CMD SETTSC 7", "CMD POWERON"}) { (void)Ask(c); }
        for (auto& o : bts->out) { o.clear(); }
    }

    TrxLinkConfig config{.nominalPowerDbm = 23, .pathLossCentiDb = 7000, .distanceMetres = 0, .carrierToInterferenceCentiBel = 300};
    FakeWall wall;
    EventQueue events;
    FakeSockets* bts = nullptr;
    std::unique_ptr<TrxLink> link;
};

TEST_F(TrxLinkTest, AnswersEveryCommandRepeatedOnesToo)
{
    const struct {
        const char* command;
        const char* answer;
    } cases[] = {
        {"CMD POWEROFF", "RSP POWEROFF 0"},
        {"CMD SETFORMAT 2", "RSP SETFORMAT 1 2"},           // v1 offered, the BTS asks again
        {"CMD SETFORMAT 1", "RSP SETFORMAT 1 1"},
        {"CMD RXTUNE 1782000", "RSP RXTUNE 0 1782000"},
        {"CMD TXTUNE 1877000", "RSP TXTUNE 0 1877000"},
        {"CMD TXTUNE 1877100", "RSP TXTUNE 1 1877100"},     // off the channel raster
        {"CMD RXTUNE 2400000", "RSP RXTUNE 1 2400000"},     // no GSM band
        {"CMD SETTSC 7", "RSP SETTSC 0 7"},
        {"CMD SETTSC 8", "RSP SETTSC 1 8"},
        {"CMD SETBSIC 63", "RSP SETBSIC 0 63"},
        {"CMD NOMTXPOWER", "RSP NOMTXPOWER 0 23"},
        {"CMD SETPOWER 10", "RSP SETPOWER 0 10"},
        {"CMD ADJPOWER -4", "RSP ADJPOWER 0 6"},
        {"CMD SETPOWER x", "RSP SETPOWER 1 x"},
        {"CMD SETSLOT 0 5", "RSP SETSLOT 0 0 5"},
        {"CMD SETSLOT 1 7 C0/S0", "RSP SETSLOT 0 1 7 C0/S0"},
        {"CMD HANDOVER 0 0", "RSP HANDOVER 0 0 0"},
        {"CMD NOHANDOVER 0 0", "RSP NOHANDOVER 0 0 0"},
        {"CMD RFMUTE 1", "RSP RFMUTE 0 1"},
        {"CMD SETMAXDLY 63", "RSP SETMAXDLY 0 63"},
        {"CMD SETRXGAIN 40", "RSP SETRXGAIN 0 40"},
        {"CMD SETFH 1 2", "RSP SETFH 1 1 2"},                // hopping is not carried
        {"CMD POWERON", "RSP POWERON 0"},
        {"CMD POWERON", "RSP POWERON 0"},                   // a repeat
        {"HELLO", "(none)"},                                // nothing to name in an answer
        {"CMD ", "(none)"},
    };
    for (const auto& c : cases) {
        std::string expected = c.answer;
        if (expected != "(none)") { expected.push_back('\0'); }
        EXPECT_EQ(Ask(c.command), expected) << c.command;
    }
    EXPECT_EQ(link->UplinkArfcn(), 871u);
    EXPECT_EQ(link->DownlinkArfcn(), 871u);
    EXPECT_EQ(link->Stats().powerOns, 1u);
    EXPECT_EQ(link->Stats().badDatagrams, 2u);
}

TEST_F(TrxLinkTest, ClockIndicatedFromPowerOnEvery102FramesAndStopsAtPowerOff)
{
    RunFrames(300);
    EXPECT_TRUE(bts->out[0].empty());   // no clock before POWERON
    (void)Ask("CMD POWERON");
    const std::uint32_t poweredAt = link->FrameNumber();
    ASSERT_EQ(bts->out[0].size(), 1u);   // with the frame that took the command
    RunFrames(249);
    ASSERT_EQ(bts->out[0].size(), 3u);
    std::uint32_t fn[3];
    for (unsigned i = 0; i < 3; ++i) {
        ASSERT_EQ(std::sscanf(Text(bts->out[0][i]).c_str(), "IND CLOCK %u", &fn[i]), 1);
        EXPECT_EQ(bts->out[0][i].back(), 0);
    }
    EXPECT_EQ(fn[1] - fn[0], 102u);
    EXPECT_EQ(fn[2] - fn[1], 102u);
    EXPECT_EQ(fn[0], poweredAt);

    (void)Ask("CMD POWEROFF");
    bts->out[0].clear();
    RunFrames(300);
    EXPECT_TRUE(bts->out[0].empty());
    EXPECT_EQ(Ask("CMD POWERON"), std::string("RSP POWERON 0") + '\0');   // provisioned again
    RunFrames(1);
    EXPECT_EQ(bts->out[0].size(), 1u);
}

TEST_F(TrxLinkTest, TheRegularClockIndicationWaitsUntilTheLinkIsOnTimeAgain)
{
    (void)Ask("CMD POWERON");
    const std::uint32_t first = link->FrameNumber();
    RunFrames(101);
    ASSERT_EQ(bts->out[0].size(), 1u);
    // The host stalls the simulator just before the next indication is due: sent then, it would
    // set the BTS's timer 3 frames behind the wall and make the next 102 frames' bursts late.
    const std::int64_t frameNs = 120'000'000 / 26;
    wall.now += 4 * frameNs;
    RunFrames(3);   // 3, 2 and 1 frames late
    EXPECT_EQ(bts->out[0].size(), 1u);
    RunFrames(1);   // on time again: the indication goes out, naming this frame
    ASSERT_EQ(bts->out[0].size(), 2u);
    unsigned fn = 0;
    ASSERT_EQ(std::sscanf(Text(bts->out[0][1]).c_str(), "IND CLOCK %u", &fn), 1);
    EXPECT_EQ(fn, first + 102 + 3);
    EXPECT_EQ(fn, link->FrameNumber());
}

TEST_F(TrxLinkTest, AClockToldWhileLaggingIsToldAgainAsSoonAsTheLinkIsOnTime)
{
    (void)Ask("CMD POWERON");
    // A booting module slows the link a little frame after frame: the regular indication waits,
    // and the one-second keep-alive goes out while the link is some frames behind the wall,
    // setting the BTS's timer behind by as much.
    const std::int64_t frameNs = 120'000'000 / 26;
    bts->in[2].push_back(DownlinkBurst(link->FrameNumber() + 2, 0, 0));   // the BTS's first burst, then none
    while (bts->out[0].size() < 2) {
        wall.now += frameNs * 6 / 5;   // each frame takes the host 1.2 frames
        RunFrames(1);
    }
    const std::uint32_t toldLate = link->FrameNumber();
    const double lagToldLate = link->Stats().maxLagFrames;
    // The boot over, the link catches up within some frames and tells its clock again then, not
    // only with the regular indication a whole period later: until then every burst the BTS
    // sends would come after its frame began.
    RunFrames(60);
    ASSERT_EQ(bts->out[0].size(), 3u);
    unsigned fn = 0;
    ASSERT_EQ(std::sscanf(Text(bts->out[0][2]).c_str(), "IND CLOCK %u", &fn), 1);
    EXPECT_LT(fn - toldLate, 60u);
    // The frames without TS0 meanwhile are the link's doing: its lag there is named.
    EXPECT_GT(link->Stats().framesWithoutTs0, 60u);
    EXPECT_GE(link->Stats().maxLagAtFramesWithoutTs0, lagToldLate - 0.5);
    EXPECT_GT(lagToldLate, 2.0);
}

TEST_F(TrxLinkTest, DownlinkBurstsKeptByFrameAndTimeslotAndOfferedToTheAir)
{
    PowerOn();
    (void)Ask("CMD SETPOWER 2");
    const std::uint32_t ahead = link->FrameNumber() + 2;
    for (unsigned tn = 0; tn < 8; ++tn) { bts->in[2].push_back(DownlinkBurst(ahead, tn, static_cast<std::uint8_t>(tn))); }
    RunFrames(1);
    AirBurst burst;
    for (unsigned tn = 0; tn < 8; ++tn) {
        ASSERT_TRUE(link->Burst(871, ahead, tn, burst)) << tn;
        EXPECT_EQ(burst.bits[0], 1);
        EXPECT_EQ(burst.bits[1], 0);
        EXPECT_EQ(burst.levelCentiDbm, (23 - 2 - static_cast<int>(tn)) * 100 - 7000);
    }
    EXPECT_FALSE(link->Burst(870, ahead, 0, burst));       // another carrier
    EXPECT_FALSE(link->Burst(871, ahead + 1, 0, burst));   // nothing sent for that frame
    EXPECT_EQ(link->Stats().downlinkBursts, 8u);
    EXPECT_EQ(link->Stats().lateBursts, 0u);

    // Frames go by without bursts: each one counts; a burst for a frame already begun is late,
    // and what is no burst of this link is counted as bad.
    RunFrames(4);
    EXPECT_EQ(link->Stats().framesWithoutTs0, 2u);
    EXPECT_EQ(link->Stats().incompleteFrames, 2u);
    // When they fell and the link's lag there: on time, so the gaps are the BTS's.
    EXPECT_NE(FormatTrxLinkStats(link->Stats()).find("frames without TS0 in the clock's seconds 0; the link's lag there at most 0.00 frames\n"),
              std::string::npos);
    bts->in[2].push_back(DownlinkBurst(link->FrameNumber() - 1, 0, 0));
    bts->in[2].push_back(DownlinkBurst(link->FrameNumber() - 1, 3, 0));
    Datagram shortBurst = DownlinkBurst(link->FrameNumber() + 2, 1, 0);
    shortBurst.resize(100);
    bts->in[2].push_back(shortBurst);
    Datagram v2 = DownlinkBurst(link->FrameNumber() + 2, 1, 0);
    v2[0] = 0x21;
    bts->in[2].push_back(v2);
    bts->in[2].push_back(DownlinkBurst(link->FrameNumber() + 1000, 1, 0));   // too far ahead to keep
    RunFrames(1);
    EXPECT_EQ(link->Stats().lateBursts, 2u);
    EXPECT_EQ(link->Stats().lateTs0Bursts, 1u);
    EXPECT_NE(FormatTrxLinkStats(link->Stats()).find("TS0 bursts late in the clock's seconds 0\n"), std::string::npos);
    EXPECT_EQ(link->Stats().badDatagrams, 3u);

    (void)Ask("CMD POWEROFF");   // a new BTS starts from an empty buffer
    EXPECT_FALSE(link->Burst(871, ahead, 0, burst));
}

TEST_F(TrxLinkTest, EverySlotOfEveryFrameAnsweredWithTheModulesBurstOrAnIdleIndication)
{
    PowerOn();
    link->SetDistance(5535);   // ten symbols of round trip
    const std::uint32_t rachFn = link->FrameNumber() + 3;
    UplinkBurst access;
    access.access = true;
    access.powerCentiDbm = 3300;
    access.bits[0] = 1;
    ASSERT_TRUE(link->PlaceUplink(rachFn, 0, access));
    UplinkBurst normal;
    normal.timingOffset = static_cast<std::int64_t>(QuarterBits(4 * 3));   // three symbols late
    ASSERT_TRUE(link->PlaceUplink(rachFn, 5, normal));
    EXPECT_FALSE(link->PlaceUplink(link->FrameNumber() - 2, 0, access));   // already reported
    EXPECT_FALSE(link->PlaceUplink(rachFn, 8, access));
    RunFrames(6);

    const auto& pdus = bts->out[2];
    ASSERT_EQ(pdus.size(), 6u * 8u);
    for (std::size_t i = 0; i < pdus.size(); ++i) {
        const Datagram& d = pdus[i];
        EXPECT_EQ(d[0], 0x10 | (i % 8)) << i;
        const std::uint32_t fn = Be32(d, 1);
        if (fn == rachFn && (i % 8 == 0 || i % 8 == 5)) { continue; }
        ASSERT_EQ(d.size(), 11u);
        EXPECT_EQ(d[5], 110);        // -110 dBm
        EXPECT_EQ(d[8], 0x80);       // NOPE
        EXPECT_GE(Be16(d, 9), -5);   // C/I the BTS still accepts on a packet channel
    }
    const std::size_t first = (rachFn - Be32(pdus[0], 1)) * 8;
    const Datagram& rach = pdus[first];
    ASSERT_EQ(rach.size(), 11u + 148u);
    EXPECT_EQ(Be32(rach, 1), rachFn);    // the frame passes through unchanged
    EXPECT_EQ(rach[5], 37);             // 33 dBm less 70 dB
    EXPECT_NEAR(Be16(rach, 6), 10 * 256, 3);
    EXPECT_EQ(rach[8], 0);               // GMSK, an 8-bit access burst
    EXPECT_EQ(Be16(rach, 9), 300);
    EXPECT_EQ(rach[11], 254);
    EXPECT_EQ(rach[12], 0);
    const Datagram& nb = pdus[first + 5];
    EXPECT_EQ(nb[8], 7);                 // the cell's training sequence
    EXPECT_NEAR(Be16(nb, 6), 13 * 256, 3);
    EXPECT_EQ(link->Stats().uplinkBursts, 2u);
}

TEST_F(TrxLinkTest, HoldsSimulatedTimeToTheWallClockAndRecordsTheLag)
{
    PowerOn();
    const std::int64_t frameNs = 120'000'000 / 26;
    const std::int64_t before = wall.now;
    RunFrames(10);
    EXPECT_NEAR(static_cast<double>(wall.now - before), 10.0 * frameNs, 10.0);   // slept to each frame
    RunFrames(1000);   // past 2.8 s, where simulated units times 10^9 no longer fit 64 bits
    EXPECT_NEAR(static_cast<double>(wall.now - before), 1010.0 * 120'000'000 / 26, 1000.0);
    EXPECT_EQ(link->Stats().maxLagFrames, 0);

    wall.now += 3 * frameNs + 1000;   // the simulator fell behind: the next frame is two late
    wall.counters.preemptions += 2;    // ... its core given to others twice meanwhile
    wall.counters.processorUs += 1'200;   // ... with 1.2 ms of processor time of its own
    RunFrames(1);
    EXPECT_NEAR(link->Stats().maxLagFrames, 2.0, 0.01);
    EXPECT_NEAR(link->Stats().maxSettledLagFrames, 2.0, 0.01);   // long after the clock started
    EXPECT_EQ(link->Stats().lagHistogram[4], 1u);   // 2 up to 4 frames
    ASSERT_EQ(link->Stats().laggingSecondsCount, 1u);   // the 1011th frame: 4.67 s into the clock
    EXPECT_EQ(link->Stats().laggingSeconds[0], 4u);
    EXPECT_NE(FormatTrxLinkStats(link->Stats()).find("lagging 2 frames or more in the clock's seconds 4\n"), std::string::npos);
    // The slow frame is named with its host time, the processor time it had and what the host did
    // meanwhile.
    EXPECT_NE(FormatTrxLinkStats(link->Stats()).find(
                  "(clock s: host ms, woken late ms, processor ms, page faults, preemptions) 4.661: 13.8, 0.0, 1.2, 0, 2\n"),
              std::string::npos);
    const std::int64_t behind = wall.now;
    RunFrames(4);   // the next frame is one late, the one after on time: sleeping again
    EXPECT_EQ(link->Stats().lagHistogram[3], 1u);
    EXPECT_NEAR(static_cast<double>(wall.now - behind), 2.0 * frameNs - 1000, 10.0);
    EXPECT_EQ(link->Stats().slowestFrames[0].hostUs, 13'847u);   // still the slowest, longest first
    EXPECT_EQ(link->Stats().slowestFrames[0].preemptions, 2u);
    EXPECT_EQ(link->Stats().slowestFrames[1].hostUs, 0u);   // the others took the (test's) host no time
    wall.oversleep = 12'000'000;   // a host that woke the link 12 ms late, the frame's work taking no time
    RunFrames(1);
    wall.oversleep = 0;
    RunFrames(1);
    EXPECT_EQ(link->Stats().slowestFrames[1].hostUs, 12'000u);
    EXPECT_EQ(link->Stats().slowestFrames[1].wokeLateUs, 12'000u);
    // So far the host's lags only: the frames' processor time stayed under a frame.
    EXPECT_EQ(link->Stats().maxSettledOwnLagFrames, 0);
    // A frame whose own work took 13 ms of processor: the link falls two frames behind, 1.8 of
    // them the simulator's (its processor time beyond a frame), and says so.
    RunFrames(3);
    wall.now += 3 * frameNs;
    wall.counters.processorUs += 13'000;
    RunFrames(1);
    EXPECT_NEAR(link->Stats().maxSettledLagFrames, 2.0, 0.01);
    EXPECT_NEAR(link->Stats().maxSettledOwnLagFrames, (13'000'000.0 - frameNs) / frameNs, 0.01);
    EXPECT_NE(FormatTrxLinkStats(link->Stats()).find("(2.00 after the clock's first 2 s, of it at most 1.82 the simulator's own work)"),
              std::string::npos);

    // Without a BTS on the clock, a slow stretch is no lag: the tie moves and nothing is rushed.
    (void)Ask("CMD POWEROFF");
    const TrxLinkStats powered = link->Stats();
    wall.now += 50 * frameNs;
    const std::int64_t late = wall.now;
    RunFrames(3);
    EXPECT_NEAR(static_cast<double>(wall.now - late), 2.0 * frameNs, 10.0);
    EXPECT_EQ(link->Stats().lagHistogram, powered.lagHistogram);
}

TEST_F(TrxLinkTest, ALaggingChipAirsTheBurstsSentFarAheadAndTellsItsClockEverySecond)
{
    PowerOn();
    RunFrames(1);
    // An emulated chip searching an FCCH runs ten times slower than the wall clock, while the
    // BTS sends on the wall's frames: its bursts come hundreds of frames ahead of the link's.
    const std::int64_t frameNs = 120'000'000 / 26;
    const std::uint32_t far = link->FrameNumber() + 300;
    bts->in[2].push_back(DownlinkBurst(far, 0, 0));
    for (int n = 0; n < 30; ++n) {
        wall.now += 10 * frameNs;
        RunFrames(1);
    }
    EXPECT_EQ(link->Stats().badDatagrams, 0u);
    AirBurst burst;
    EXPECT_TRUE(link->Burst(871, far, 0, burst));
    // 30 of the link's frames took 1.4 s: the BTS, which gives up after 1.85 s without a clock
    // indication, heard one within the first second, not only after 102 frames.
    ASSERT_EQ(bts->out[0].size(), 1u);
    unsigned fn = 0;
    ASSERT_EQ(std::sscanf(Text(bts->out[0][0]).c_str(), "IND CLOCK %u", &fn), 1);
    EXPECT_LT(fn, far - 300 + 30);
    EXPECT_GT(fn, far - 300 + 15);
}

TEST_F(TrxLinkTest, AChipRestartedOnTheBoardFindsTheFramesGoingOn)
{
    PowerOn();
    RunFrames(10);
    const std::uint32_t fn = link->FrameNumber();
    const Time boardNow = events.Now();
    link->Detach();
    // The next chip powers up half a frame later on the board's time line, its own time at 0.
    EventQueue next;
    link->Attach(next, boardNow + kTdmaFrame / 2);
    EXPECT_EQ(link->FrameNumber(), fn);
    bts->out[0].clear();
    next.AdvanceTo(kTdmaFrame / 2);   // the frame that began before the restart ends here
    EXPECT_EQ(link->FrameNumber(), fn + 1);
    next.AdvanceTo(kTdmaFrame / 2 + 200 * kTdmaFrame);
    EXPECT_EQ(link->FrameNumber(), fn + 201);
    EXPECT_EQ(bts->out[0].size(), 2u);   // the clock indications went on every 102 frames
    link->Detach();   // this chip goes before the link
}

TEST(TrxUdpSockets, LoopbackOnlyAndAWellFormedAddress)
{
    std::string error;
    for (const char* bad : {"10.0.0.1:5700", "0.0.0.0:5700", "192.168.1.1:5700", "127.0.0.1", "127.0.0.1:x",
                            "127.0.0.1:65500", "localhost:5700", "127.0.0.1:0"}) {
        error.clear();
        EXPECT_EQ(OpenUdpTrxSockets(bad, error), nullptr) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(TrxUdpSockets, AnswersOnTheControlPortToThePeerPort)
{
    // Find three free ports and their peers' three, 100 above, on 127.0.0.1.
    std::string error;
    std::unique_ptr<TrxSockets> sockets;
    int peer = -1;
    std::uint16_t base = 0;
    for (std::uint16_t candidate = 42000; candidate < 43000 && sockets == nullptr; candidate += 7) {
        sockets = OpenUdpTrxSockets("127.0.0.1:" + std::to_string(candidate), error);
        if (sockets == nullptr) { continue; }
        peer = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(candidate + 101));
        if (::bind(peer, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
            ::close(peer);
            sockets.reset();
            continue;
        }
        base = candidate;
    }
    ASSERT_NE(sockets, nullptr) << error;
    FakeWall wall;
    EventQueue events;
    TrxLink link(std::move(sockets), TrxLinkConfig{}, wall);
    link.Attach(events);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(base + 1));
    const char command[] = "CMD NOMTXPOWER";
    ASSERT_EQ(::sendto(peer, command, sizeof command, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(sizeof command));   // loopback delivers at once
    events.AdvanceTo(kTdmaFrame);
    char answer[64] = {};
    const ssize_t n = ::recv(peer, answer, sizeof answer, 0);
    ::close(peer);
    ASSERT_GT(n, 0);
    EXPECT_STREQ(answer, "RSP NOMTXPOWER 0 23");
}

TEST_F(TrxLinkTest, TheModulatorsBurstsReachTheLinkInTheUplinkSlotTheirTimeFallsIn)
{
    PowerOn();
    TrxUplinkSink sink(*link, 0);
    const std::uint32_t fn = link->FrameNumber() + 2;
    // Uplink timeslot tn of frame fn starts 3 + tn slots after downlink frame fn.
    auto slotStart = [&](std::uint32_t f, unsigned tn) { return link->FrameStart(f) + (3 + tn) * kTimeslot; };
    ModulatedBurst access;
    access.access = true;
    access.bits[0] = 1;
    access.powerCentiDbm = 3300;
    access.start = slotStart(fn, 0);
    sink.Receive(access);
    ModulatedBurst late;
    late.bits[147] = 1;
    late.start = slotStart(fn, 6) + QuarterBits(4 * 2);   // two symbols late
    sink.Receive(late);
    ModulatedBurst early;                                 // a symbol before the next frame's timeslot 0
    early.start = slotStart(fn, 7) + kTimeslot - QuarterBits(4);
    sink.Receive(early);
    // The last timeslots of an uplink frame go on air in the next downlink frame: still in time.
    ModulatedBurst overTheBoundary;
    overTheBoundary.bits[0] = 1;
    overTheBoundary.start = slotStart(link->FrameNumber() - 1, 7);
    const std::uint32_t boundaryFn = link->FrameNumber() - 1;
    sink.Receive(overTheBoundary);
    ModulatedBurst past;
    past.start = slotStart(link->FrameNumber() - 2, 7);
    sink.Receive(past);
    EXPECT_EQ(sink.Refused(), 1u);
    RunFrames(6);
    const auto& pdus = bts->out[2];
    auto pdu = [&](std::uint32_t f, unsigned tn) -> const Datagram* {
        for (const Datagram& d : pdus) {
            if (Be32(d, 1) == f && (d[0] & 7u) == tn && d.size() > 11) { return &d; }
        }
        return nullptr;
    };
    const Datagram* rach = pdu(fn, 0);
    ASSERT_NE(rach, nullptr);
    EXPECT_EQ((*rach)[8], 0);            // an access burst
    EXPECT_EQ((*rach)[11], 254);
    EXPECT_NEAR(Be16(*rach, 6), 0, 3);
    const Datagram* nb = pdu(fn, 6);
    ASSERT_NE(nb, nullptr);
    EXPECT_EQ((*nb)[11 + 147], 254);
    EXPECT_NEAR(Be16(*nb, 6), 2 * 256, 3);
    const Datagram* next = pdu(fn + 1, 0);
    ASSERT_NE(next, nullptr);
    EXPECT_NEAR(Be16(*next, 6), -256, 3);
    const Datagram* last = pdu(boundaryFn, 7);
    ASSERT_NE(last, nullptr) << "timeslot 7 of the frame before, on air after its boundary";
    EXPECT_EQ((*last)[11], 254);
    EXPECT_EQ(link->Stats().uplinkBursts, 4u);
}

}  // namespace
}  // namespace sim
