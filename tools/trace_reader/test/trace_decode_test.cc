// The reader's side of the host link: frames out of an arbitrary stream, records out of frames,
// texts out of formats that come from the target, and the host's command frames.
#include <gtest/gtest.h>

#include <cstddef>

#include "hal_map_access.h"
#include "hal_map_engine.h"
#include "host_commands.h"
#include "hx41_ram_layout.h"
#include "trace_view.h"
#include "usb_monitor.h"

namespace trace {
namespace {

Bytes TargetFrame(std::uint8_t flow, const Bytes& payload)
{
    Bytes f{0xAD, static_cast<std::uint8_t>(payload.size() >> 8), static_cast<std::uint8_t>(payload.size()), flow};
    f.insert(f.end(), payload.begin(), payload.end());
    while (f.size() % 4 != 0) { f.push_back(0); }
    return f;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) { all.insert(all.end(), p.begin(), p.end()); }
    return all;
}

// A text trace of module 2, level 3: id, format, "abc", 42.
const Bytes kTextTrace = {0x62, 0x00, 'x', '=', '%', 's', ' ', '%', 'u', 0, 'a', 'b', 'c', 0, 42, 0, 0, 0};

TEST(FrameReader, FindsFramesAfterGarbageAFalseStartAndACutAcrossFeeds)
{
    const Bytes stamp = TargetFrame(131, {1, 0, 0, 0, 0x10, 0, 0, 0});
    const Bytes traceFrame = TargetFrame(128, kTextTrace);
    // Joined mid-frame; then a 0xAD followed by an unknown flow; then a padding byte that is not 0.
    const Bytes stream = Concat({{0x12, 0x34, 0xAD, 0x00, 0x04, 0x77}, {0xAD, 0x00, 0x01, 128, 0x55, 0x66, 0x77, 0x88}, stamp, traceFrame});
    FrameReader reader;
    reader.Feed({stream.data(), stream.size() - 3});
    Frame f;
    ASSERT_TRUE(reader.Next(f));
    EXPECT_EQ(f.flow, 131);
    EXPECT_FALSE(reader.Next(f)) << "the trace frame is not whole yet";
    reader.Feed({stream.data() + stream.size() - 3, 3});
    ASSERT_TRUE(reader.Next(f));
    EXPECT_EQ(f.flow, 128);
    EXPECT_EQ(f.payload, kTextTrace);
    EXPECT_EQ(reader.SkippedBytes(), 14u);
}

// A restart cuts a trace frame; the target, started again, announces itself and waits for the
// reader's settings, so the cut frame's missing bytes never come: the announcement is found
// inside it, byte by byte as the UART gives them, and the stream goes on from there.
TEST(FrameReader, AFrameCutByARestartEndsAtTheTargetsAnnouncement)
{
    const Bytes traceFrame = TargetFrame(128, kTextTrace);
    const Bytes announcement = TargetFrame(140, {0, 0, 0, 0});
    const Bytes stream = Concat({Bytes(traceFrame.begin(), traceFrame.begin() + 9), announcement});
    FrameReader reader;
    Frame f;
    for (std::size_t i = 0; i + 1 < stream.size(); ++i) {
        reader.Feed({&stream[i], 1});
        ASSERT_FALSE(reader.Next(f)) << "a frame out of " << i + 1 << " bytes";
    }
    reader.Feed({&stream.back(), 1});
    ASSERT_TRUE(reader.Next(f));
    EXPECT_EQ(f.flow, 140);
    EXPECT_EQ(reader.SkippedBytes(), 9u);
    reader.Feed(traceFrame);
    ASSERT_TRUE(reader.Next(f));
    EXPECT_EQ(f.payload, kTextTrace);
}

TEST(Records, DecodeEachKindAndRefuseShortOnes)
{
    const auto trace = std::get<Trace>(Decode({128, kTextTrace}));
    EXPECT_EQ(trace.Module(), 2u);
    EXPECT_EQ(trace.Level(), 3u);
    EXPECT_EQ(Format(trace.format, trace.args), "x=abc 42");

    // Numeric string id 0x08600006 with argument 1 sent as text (bit 15), then a word.
    const auto numeric = std::get<Trace>(Decode({128, {0xF9, 0x91, 0x06, 0x00, 0x60, 0x08, 'E', 'V', 0, 7, 0, 0, 0}}));
    EXPECT_TRUE(numeric.numeric);
    EXPECT_EQ(numeric.stringId, 0x08600006u);
    ASSERT_EQ(numeric.args.size(), 2u);
    EXPECT_EQ(numeric.args[0].str, "EV");
    EXPECT_EQ(numeric.args[1].word, 7u);
    EXPECT_EQ(Describe(numeric), "M25 L15 [string 0x08600006] \"EV\" 0x00000007");

    const auto dump = std::get<Dump>(Decode({129, {0, 0, 2, 0, ' ', '8', 'r', 0, 0x00, 0x10, 0x30, 0xA2, 0xAA, 0xBB}}));
    EXPECT_EQ(dump.format, " 8r");
    EXPECT_EQ(dump.address, 0xA2301000u);
    EXPECT_EQ(dump.data, (Bytes{0xAA, 0xBB}));

    const auto spy = std::get<SpyRecord>(Decode({0, {3, 4, 2, 0, 0x81, 0x02, 5, 0x00, 0x01}}));
    ASSERT_EQ(spy.fields.size(), 2u);
    EXPECT_EQ(spy.fields[0].value, 5);      // one byte: flagged in its index
    EXPECT_EQ(spy.fields[1].value, 256);

    EXPECT_TRUE(std::holds_alternative<Other>(Decode({129, {0, 0, 9, 0, ' ', '8', 'r', 0, 0, 0, 0, 0, 1}}))) << "fewer bytes than its size";
    EXPECT_TRUE(std::holds_alternative<Other>(Decode({128, {0x62, 0x00, 'n', 'o', ' ', 'n', 'u', 'l'}})));
}

TEST(Records, FormatShowsWhatTheTargetCouldNotSendInsteadOfReadingIt)
{
    const std::vector<Arg> word{{false, 0x1234, {}}};
    EXPECT_EQ(Format("%s", word), "<0x00001234>");                 // a %s that travelled as a word
    EXPECT_EQ(Format("%d %d", word), "4660 <?>");                  // an argument that never came
    EXPECT_EQ(Format("%n%f", {{false, 1, {}}, {false, 2, {}}}), "<?><?>");
    EXPECT_EQ(Format("%08lx|%-4d|%%|%*d", {{false, 0xAB, {}}, {false, 7, {}}, {false, 5, {}}, {false, 3, {}}}),
              "000000ab|7   |%|    3");
}

TEST(TraceView, StampsGiveTheTicksAndKeptStretchesAreShownAsKept)
{
    const Bytes keptStream = Concat({TargetFrame(131, {0, 0, 0, 0, 0x44, 0, 0, 0}), TargetFrame(128, kTextTrace)});
    Bytes dump{0x00, 0x00, static_cast<std::uint8_t>(keptStream.size()), 0, 't', 'r', 'c', 0, 0, 0x22, 0x3F, 0xA2};
    dump.insert(dump.end(), keptStream.begin(), keptStream.end());
    TraceView view;
    view.Feed(Concat({TargetFrame(131, {0, 0, 0, 3, 0x20, 0, 0, 0}), TargetFrame(128, kTextTrace), TargetFrame(129, dump)}));
    ASSERT_EQ(view.Lines().size(), 5u);
    EXPECT_EQ(view.Lines()[1].tick, 0x20u);
    EXPECT_EQ(view.Lines()[1].text, "M02 L3 x=abc 42");
    EXPECT_EQ(view.LostRecords(), 3u);
    EXPECT_TRUE(view.Lines()[4].kept);
    EXPECT_EQ(view.Lines()[4].tick, 0x44u);
    EXPECT_EQ(view.Lines()[4].text, "kept: M02 L3 x=abc 42");
}

TEST(HostCommands, FramesCarryAtMost60BytesAndTheirChecksum)
{
    EXPECT_EQ(SetTraceLevel(5, 0x00F0), (Bytes{0xAD, 0, 5, 134, 5, 0, 0xF0, 0x00, 134 ^ 5 ^ 0xF0}));
    const Bytes justFits(59, 0x11);
    EXPECT_EQ(CommandFrame(200, justFits).size(), 64u);
    EXPECT_TRUE(CommandFrame(200, Bytes(60, 0x11)).empty());
    EXPECT_TRUE(WriteMemory(0x82000000u, 1, Bytes(52, 0)).empty()) << "8 bytes of header leave 51 for data";
    EXPECT_FALSE(WriteMemory(0x82000000u, 1, Bytes(51, 0)).empty());
}

// The USB host monitor's frames: commands as the monitor decodes them, its answers and event
// words out of transfers however they are cut, a damaged check byte reported.
TEST(UsbMonitor, CommandsAnswersAndEventsAcrossTransfers)
{
    EXPECT_EQ(usb::Read(0x82000010, 0x0102, 7), (Bytes{0xAD, 0x00, 0x08, 0xFF, 0x03, 0x10, 0x00, 0x00, 0x82, 7, 0x01, 0x02}));
    EXPECT_EQ(usb::Write(0x82000010, Bytes{0xAA, 0xBB}), (Bytes{0xAD, 0x00, 0x07, 0xFF, 0x83, 0x10, 0x00, 0x00, 0x82, 0xAA, 0xBB}));
    EXPECT_EQ(usb::Restart(), (Bytes{0xAD, 0x00, 0x06, 0xFF, 0x84, 0, 0, 0, 0, 1}));

    const auto check = [](const Bytes& b) {
        std::uint8_t x = 0;
        for (std::uint8_t v : b) { x ^= v; }
        return static_cast<std::uint8_t>(~x);
    };
    const Bytes answer {0xAD, 0x00, 0x06, 0xFF, 0x33, 0x78, 0x56, 0x34, 0x12, check({0x33, 0x78, 0x56, 0x34, 0x12})};
    const Bytes event {0xAD, 0x00, 0x06, 0xFF, 0x00, 0x02, 0x00, 0x00, 0xFF, check({0x00, 0x02, 0x00, 0x00, 0xFF})};
    Bytes damaged = answer;
    damaged[5] ^= 1;
    const Bytes stream = Concat({{0x00, 0xAD, 0x00, 0x00, 0xFF}, answer, event, damaged});

    usb::ReplyReader reader;
    std::vector<usb::Reply> got;
    for (std::size_t at = 0; at < stream.size(); at += 7) {   // transfers cut anywhere
        reader.Feed({stream.data() + at, std::min<std::size_t>(7, stream.size() - at)});
        for (usb::Reply r; reader.Next(r);) { got.push_back(r); }
    }
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].rid, 0x33);
    EXPECT_EQ(got[0].data, (Bytes{0x78, 0x56, 0x34, 0x12}));
    EXPECT_TRUE(got[0].checked);
    EXPECT_FALSE(got[0].IsEvent());
    EXPECT_TRUE(got[1].IsEvent());
    EXPECT_EQ(got[1].Event(), 0xFF000002u);
    EXPECT_TRUE(got[1].checked);
    EXPECT_FALSE(got[2].checked);
    EXPECT_EQ(reader.SkippedBytes(), 5u) << "the garbage and the frame too short to be an answer";
}

// The trace switched to USB: trace frames (padded, an empty one taking four bytes) come between
// the monitor's frames, and the switch's steps find the word through the HAL's record.
TEST(UsbMonitor, TraceFramesShareTheStreamAndTheSwitchFindsItsWord)
{
    const Bytes event {0xAD, 0x00, 0x06, 0xFF, 0x00, 0x02, 0x00, 0x00, 0xFF, 0x02};
    const Bytes stream = Concat({{0xAD, 0x00, 0x03, 128, 1, 2, 3, 0}, {0xAD, 0x00, 0x00, 128}, event, {0xAD, 0x00, 0x01, 128, 9, 0, 0, 7}});
    usb::ReplyReader reader;
    std::vector<usb::Reply> got;
    for (std::size_t at = 0; at < stream.size(); at += 5) {
        reader.Feed({stream.data() + at, std::min<std::size_t>(5, stream.size() - at)});
        for (usb::Reply r; reader.Next(r);) { got.push_back(r); }
    }
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[0].trace);
    EXPECT_EQ(got[0].data, (Bytes{0xAD, 0x00, 0x03, 128, 1, 2, 3, 0}));
    EXPECT_TRUE(got[1].trace);
    EXPECT_FALSE(got[1].IsEvent()) << "an empty trace frame is no event";
    EXPECT_TRUE(got[2].IsEvent());
    EXPECT_EQ(reader.SkippedBytes(), 8u) << "a frame whose padding is not zeros is no frame of the target's";

    usb::TraceSwitch sw;
    const auto answer = [](std::uint8_t rid, std::uint32_t word) {
        return usb::Reply {.trace = false, .rid = rid, .data = {std::uint8_t(word), std::uint8_t(word >> 8), std::uint8_t(word >> 16), std::uint8_t(word >> 24)}, .checked = true};
    };
    EXPECT_EQ(sw.Start(), usb::Read(HX_HAL_MAP_TABLE_ADDR + HAL_MAP_ID_HAL * 8 + 4, 4, usb::TraceSwitch::kFirstId));
    EXPECT_EQ(sw.Next(answer(usb::TraceSwitch::kFirstId, 0x81C01000)),
              usb::Read(0x81C01000 + offsetof(HAL_MAP_ACCESS_T, traceSwitchPtr), 4, usb::TraceSwitch::kFirstId + 1));
    EXPECT_EQ(sw.Next(answer(usb::TraceSwitch::kFirstId + 1, 0x81C02000)), usb::Write(0x81C02000, Bytes{1, 0, 0, 0}));
    EXPECT_TRUE(sw.Done());
    EXPECT_EQ(sw.Failed(), nullptr);
    usb::TraceSwitch without;
    EXPECT_TRUE(without.Next(answer(usb::TraceSwitch::kFirstId + 1, 0)).empty());
    EXPECT_NE(without.Failed(), nullptr) << "a target without the word";
}

}  // namespace
}  // namespace trace
