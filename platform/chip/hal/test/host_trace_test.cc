// The host trace link on the simulated debug UART: frames and their reservation in the rings,
// the DMA holding back until every open record is filled, stamps and lost records, the host's
// command frames, and the buffers following the memory clock.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "debug_uart.h"
#include "hal_fixture.h"
#include "hal_host_trace.h"
#include "hal_timers.h"
#include "hal_trace_channel.h"
#include "hal_ifc.h"
#include "host_commands.h"
#include "sim/host_page.h"
#include "sim/models/debug_uart_model.h"
#include "trace_view.h"

namespace {

using Bytes = std::vector<UINT8>;

class HostTraceTest : public HalTest {
protected:
    HostTraceTest() { hal_TraceDualOpen(); }

    sim::ByteQueueLink& Host() { return chip.Model<sim::DebugUartModel>().OwnQueue(); }

    // Everything the host has received once the link has sent what it may, as frames.
    std::vector<trace::Frame> HostFrames()
    {
        (void)hal_HstTraceTxFlush(HAL_TICK1S);
        trace::FrameReader reader;
        reader.Feed(Host().Received());
        std::vector<trace::Frame> frames;
        for (trace::Frame f; reader.Next(f);) { frames.push_back(f); }
        EXPECT_EQ(reader.SkippedBytes(), 0u) << "the stream is whole";
        return frames;
    }

    // The payloads of one flow, in order.
    std::vector<Bytes> Payloads(UINT8 flow)
    {
        std::vector<Bytes> out;
        for (const trace::Frame& f : HostFrames()) {
            if (f.flow == flow) { out.push_back(f.payload); }
        }
        return out;
    }

    static void Output(UINT8 flow, const Bytes& payload)
    {
        EXPECT_TRUE(hal_HstTraceOutput(flow, payload.data(), static_cast<UINT16>(payload.size())));
    }
};

constexpr UINT8 kFlow = 128;

TEST_F(HostTraceTest, FramesArePaddedToWordsWithALengthThatCountsOnlyThePayload)
{
    UINT32 fn = 7;
    hal_HstTraceSetFnStamp(&fn);
    Output(kFlow, {0x11});
    Output(kFlow, {});
    Output(kFlow, {1, 2, 3, 4, 5});
    ASSERT_TRUE(hal_HstTraceTxFlush(HAL_TICK1S));
    const Bytes& wire = Host().Received();
    // A stamp (frame 7, none lost) comes first, then the three records: 8, 4 and 12 bytes.
    const Bytes expected = {0xAD, 0, 8, 131, 7, 0, 0, 0};
    ASSERT_EQ(wire.size(), 12u + 8 + 4 + 12);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), wire.begin()));
    EXPECT_EQ(Bytes(wire.begin() + 12, wire.end()),
              (Bytes{0xAD, 0, 1, kFlow, 0x11, 0, 0, 0, 0xAD, 0, 0, kFlow, 0xAD, 0, 5, kFlow, 1, 2, 3, 4, 5, 0, 0, 0}));
}

struct ReserveCase { const char* what; UINT32 ridx; UINT32 widx; UINT16 length; bool fits; UINT32 widxAfter; };
// A ring of 64 bytes; a frame of L payload bytes takes (L + 7) & ~3 and the writer keeps 4 bytes
// away from the reader.
const ReserveCase kReserve[] = {
    {"8 bytes left at the end, reader at 0: a 12-byte frame fails", 0, 56, 8, false, 56},
    {"16 bytes left, frame and margin end at the end, reader at 0: refused", 0, 48, 8, false, 48},
    {"16 bytes left, frame and margin end at the end, reader further on: fits", 4, 48, 8, true, 60},
    {"no room at the end, reader at 16: wraps and fits before it", 16, 56, 8, true, 12},
    {"no room at the end, reader at 15: one byte short after wrapping", 15, 56, 8, false, 56},
    {"writer behind the reader: just fits", 32, 16, 8, true, 28},
    {"writer behind the reader: one word too many", 31, 16, 8, false, 16},
};

TEST(TraceChannel, AFrameIsReservedOnlyWhereItLeavesTheReaderItsMargin)
{
    for (const ReserveCase& c : kReserve) {
        SCOPED_TRACE(c.what);
        std::array<UINT8, 64> storage{};
        HAL_TRACE_DATA_CHANNEL_T ch{};
        ch.buffer = storage.data();
        ch.size = storage.size();
        hal_TraceChannelReset(&ch, HAL_TRACE_NO_CHANNEL);
        ch.ridx = c.ridx;
        ch.widx = ch.wdoneIdx = c.widx;
        UINT8* payload = hal_TraceChannelRequest(&ch, kFlow, c.length);
        EXPECT_EQ(payload != nullptr, c.fits);
        EXPECT_EQ(ch.widx, c.widxAfter);
    }
}

TEST_F(HostTraceTest, RecordsFilledOutOfOrderLeaveTogetherOnceTheFirstIsFilled)
{
    UINT8* a = hal_TraceDualRequestData(kFlow, 4);
    UINT8* b = hal_TraceDualRequestData(kFlow, 4);
    std::memcpy(b, "BBBB", 4);
    hal_TraceDualDataFilled(b);
    EXPECT_FALSE(hal_HstTraceTxFlush(100));
    EXPECT_TRUE(Payloads(kFlow).empty()) << "B waits for A";
    std::memcpy(a, "AAAA", 4);
    hal_TraceDualDataFilled(a);
    EXPECT_EQ(Payloads(kFlow), (std::vector<Bytes>{{'A', 'A', 'A', 'A'}, {'B', 'B', 'B', 'B'}}));
}

TEST_F(HostTraceTest, AFullBufferLosesRecordsCountsThemAndKeepsTheStreamWhole)
{
    UINT32 fn = 1;
    hal_HstTraceSetFnStamp(&fn);   // the frame number stays: only losses bring a stamp
    ASSERT_TRUE(hal_TraceDualSetDdrEnabled(FALSE));   // the 1536-byte SRAM buffer
    Host().SetAccepting(false);
    const Bytes record(100, 0x5A);
    int sent = 0;
    for (int i = 0; i < 80; ++i) { sent += hal_HstTraceOutput(kFlow, record.data(), 100) ? 1 : 0; }
    EXPECT_EQ(sent, 14);
    // At the 65th loss a stamp still fitted and reported them; one loss is counted since.
    EXPECT_EQ(g_halTraceDualCtx.lost, 1u);
    Host().SetAccepting(true);
    const std::vector<Bytes> stamps = Payloads(131);
    ASSERT_EQ(stamps.size(), 2u);
    EXPECT_EQ(stamps[0][3], 0);
    EXPECT_EQ(stamps[1][3], 65);
    const std::vector<Bytes> records = Payloads(kFlow);
    EXPECT_EQ(records.size(), 14u);
    for (const Bytes& p : records) { EXPECT_EQ(p, record); }
}

struct RxCase { const char* what; Bytes bytes; bool delivered; };
const RxCase kRx[] = {
    {"a good frame", {0xAD, 0x00, 0x03, 0x86, 0x01, 0x02, 0x86 ^ 0x01 ^ 0x02}, true},
    {"a wrong checksum", {0xAD, 0x00, 0x03, 0x86, 0x01, 0x02, 0x00}, false},
    {"a length of 61", {0xAD, 0x00, 0x3D, 0x86, 0x01, 0x02, 0x85}, false},
    {"a length of 0", {0xAD, 0x00, 0x00, 0x00}, false},
    {"a second byte that is not 0", {0xAD, 0x01, 0x03, 0x86, 0x01, 0x02, 0x85}, false},
};

std::vector<Bytes> g_received;

TEST_F(HostTraceTest, HostFramesWithABadLengthOrChecksumAreDroppedCountedAndTheNextOneServed)
{
    hal_hstTraceSetRxProc([](UINT8 flow, UINT8* data, UINT16 length) {
        Bytes got{flow};
        got.insert(got.end(), data, data + length);
        g_received.push_back(got);
    });
    for (const RxCase& c : kRx) {
        SCOPED_TRACE(c.what);
        g_received.clear();
        const UINT32 dropped = g_halTraceRxCtx.dropped;
        Host().Send(c.bytes);
        Host().Send(trace::CommandFrame(0x90, Bytes{0x42}));   // the link goes on working
        Run([] {
            hal_TimDelay(16);   // the bytes cross the line
            (void)hal_HstTraceIdleCheck();
        });
        const std::vector<Bytes> after = {{0x90, 0x42}};
        if (c.delivered) {
            EXPECT_EQ(g_received, (std::vector<Bytes>{{0x86, 0x01, 0x02}, {0x90, 0x42}}));
            EXPECT_EQ(g_halTraceRxCtx.dropped, dropped);
        } else {
            EXPECT_EQ(g_received, after);
            EXPECT_EQ(g_halTraceRxCtx.dropped, dropped + 1);
        }
    }
}

TEST_F(HostTraceTest, RecordsWrittenWhileTheSramBufferDrainsReachTheHostBeforeTheClockGoesLow)
{
    ASSERT_TRUE(hal_TraceDualSetDdrEnabled(FALSE));
    Host().SetAccepting(false);
    Output(kFlow, {1});                                // in the SRAM buffer, not sent
    ASSERT_TRUE(hal_TraceDualSetDdrEnabled(TRUE));     // preference back to PSRAM
    Output(kFlow, {2});                                // in the PSRAM buffer
    EXPECT_FALSE(hal_TraceDualSetDdrEnabled(FALSE)) << "record 2 would be lost";
    Host().SetAccepting(true);
    EXPECT_EQ(Payloads(kFlow), (std::vector<Bytes>{{1}, {2}}));
    EXPECT_EQ(g_halTraceDualCtx.currData, HAL_TRACE_BUFFER_PSRAM);
    EXPECT_TRUE(hal_TraceDualSetDdrEnabled(FALSE));
}

TEST_F(HostTraceTest, WithTransmissionOffTheStreamIsFetchedInsteadOfSent)
{
    hal_HstTraceSetTxEnabled(FALSE);
    Output(kFlow, {9, 8, 7});
    EXPECT_FALSE(hal_HstTraceTxFlush(HAL_TICK1S));
    std::array<UINT8, 64> out{};
    const UINT16 n = hal_TraceDualFetch(out.data(), out.size());
    trace::FrameReader reader;
    reader.Feed({out.data(), n});
    trace::Frame f;
    ASSERT_TRUE(reader.Next(f));   // the stamp
    ASSERT_TRUE(reader.Next(f));
    EXPECT_EQ(f.payload, (Bytes{9, 8, 7}));
    EXPECT_EQ(hal_TraceDualFetch(out.data(), out.size()), 0);
    EXPECT_TRUE(Host().Received().empty());
}

// A channel given a host buffer sends that buffer, even where its address shares its low bits
// with a chip memory's window (a plain build's data lie in the flash's). The link is not opened:
// its own channel would hold the request.
TEST_F(HalTest, ADebugUartDmaFromAHostBufferSendsThatBufferWhateverMemoryItsLowBitsName)
{
    sim::HostPage source(sim::HostAliasOf(HX_FLASH_BASE, 0x100000u));
    ASSERT_NE(source.Bytes(), nullptr) << "host address taken";
    std::memcpy(source.Bytes(), "host bytes", 10);
    const auto result = Run([&] {
        hwp_debugUart->ctrl = DEBUG_UART_CTRL_ENABLE;
        const UINT8 ch = hal_IfcTransferStart(HAL_IFC_DEBUG_UART_TX, source.Bytes(), 10, HAL_IFC_SIZE_8_MODE_AUTO);
        ASSERT_NE(ch, HAL_UNKNOWN_CHANNEL);
        hal_TimDelay(HAL_TICK1S / 10);
        hal_IfcChannelRelease(HAL_IFC_DEBUG_UART_TX, ch);
    });
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    const std::vector<std::uint8_t>& got = chip.Model<sim::DebugUartModel>().OwnQueue().Received();
    EXPECT_EQ(got, (std::vector<std::uint8_t>(source.Bytes(), source.Bytes() + 10)));
}

TEST_F(HalTest, OpeningTheLinkTwiceAsserts)
{
    EXPECT_ASSERTED(Run([] {
        hal_TraceDualOpen();
        hal_TraceDualOpen();
    }), "Host trace already open");
}

}  // namespace

namespace {

// The records the host has received so far, of one flow, without sending more.
std::vector<Bytes> ReceivedPayloads(const Bytes& wire, UINT8 flow)
{
    trace::FrameReader reader;
    reader.Feed(wire);
    std::vector<Bytes> out;
    for (trace::Frame f; reader.Next(f);) {
        if (f.flow == flow) { out.push_back(f.payload); }
    }
    return out;
}

}  // namespace

// The last records written before a switch-off (the stop's own account of the detaches among
// them) still wait in the trace buffers, not yet in the UART: the shutdown sends them before the
// power goes, or the host never learns how the module ended.
TEST_F(HostTraceTest, ShutdownSendsTheRecordsStillBufferedBeforeThePowerGoes)
{
    const Bytes earlier(300, 0x5A);   // still on its way out when the last one is written
    const Bytes last{'o', 'f', 'f'};
    Output(kFlow, earlier);
    Output(kFlow, last);
    EXPECT_EQ(Run([] { hal_SysShutdown(); }).reason, sim::StopReason::PowerOff);
    const std::vector<Bytes> got = ReceivedPayloads(Host().Received(), kFlow);
    ASSERT_EQ(got.size(), 2u) << "records lost at the switch-off";
    EXPECT_EQ(got[0], earlier);
    EXPECT_EQ(got[1], last);
}
