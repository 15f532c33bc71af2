// The USB host monitor's decoding and replies, first with the USB driver's transfers stood in
// for by the test, then over the driver and the controller model.
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "hal_fixture.h"
#include "hal_host_trace.h"
#include "hal_host_usb.h"
#include "debug_host.h"
#include "hal_sys.h"
#include "hal_timers.h"
#include "hx41_map.h"
#include "sim/models/usb_host_model.h"
#include "trace_frames.h"
#include "usb_monitor.h"

namespace {

using Bytes = std::vector<UINT8>;
std::vector<Bytes> g_sent;

Bytes Command(UINT8 cmd, UINT32 address, const Bytes& rest)
{
    const size_t length = 5 + rest.size();   // command byte, address, the rest
    Bytes frame;
    frame.reserve(4 + length);
    for (UINT8 b : {UINT8{0xAD}, static_cast<UINT8>(length >> 8), static_cast<UINT8>(length), UINT8{0xFF}, cmd}) { frame.push_back(b); }
    for (int shift = 0; shift < 32; shift += 8) { frame.push_back(static_cast<UINT8>(address >> shift)); }
    for (UINT8 b : rest) { frame.push_back(b); }
    return frame;
}

void Decode(Bytes bytes)
{
    std::memcpy(g_halHostUsbContext.BufferOut, bytes.data(), bytes.size());
    hal_HostUsbDecode(g_halHostUsbContext.BufferOut, static_cast<UINT16>(bytes.size()));
}

// One reception as the driver delivers it: behind what was kept of a cut frame, as much as the
// buffer has room for; the count taken.
size_t Receive(const UINT8* bytes, size_t n)
{
    const size_t kept = g_halHostUsbVar.DataSize;
    n = std::min(n, HAL_HOST_USB_BUFFER_OUT_SIZE - kept);
    std::memcpy(g_halHostUsbContext.BufferOut + kept, bytes, n);
    hal_HostUsbDecode(g_halHostUsbContext.BufferOut, static_cast<UINT16>(kept + n));
    return n;
}

constexpr UINT32 kPsramWord = 0x02300100u;   // as the host gives it: physical, bit 31 clear
constexpr UINT8 kRead4 = 0x02;
constexpr UINT8 kWrite4 = 0x82;

// The USB controller's endpoints: what goes out on IN is kept, each transfer done at once.
constexpr HAL_HOST_USB_TRANSPORT_T kTransport = {
    .send = [](UINT8, UINT8* buffer, UINT16 size, UINT32) -> INT32 {
        g_sent.emplace_back(buffer, buffer + size);
        return size;
    },
    .recv = [](UINT8, UINT8*, UINT16, UINT32) -> INT32 { return 0; },
    .transferDone = [](UINT8) -> BOOL { return TRUE; },
    .receivedSize = nullptr,   // receptions are put into BufferOut by the test
    .hostActive = nullptr,
};

class HostUsbTest : public HalTest {
protected:
    HostUsbTest()
    {
        g_sent.clear();
        hal_HostUsbSetTransport(&kTransport);
        hal_HostUsbInit();
    }
    ~HostUsbTest() override
    {
        hal_HostUsbReset();
        hal_HostUsbSetTransport(nullptr);
    }
};

}  // namespace


namespace {

TEST_F(HostUsbTest, AWriteThenAReadOfTheSameWordAnswersWithTheWordAndItsCheckByte)
{
    Decode(Command(kWrite4, kPsramWord, {0x78, 0x56, 0x34, 0x12, 0x00}));
    EXPECT_EQ(HX_FIXED_WORD(0x80000000u | kPsramWord), 0x12345678u);
    Decode(Command(kRead4, kPsramWord, {0x33}));
    EXPECT_TRUE(hal_HostUsbSend()) << "the IN endpoint sends the reply";
    ASSERT_EQ(g_sent.size(), 1u);
    const UINT8 check = static_cast<UINT8>(~(0x33 ^ 0x78 ^ 0x56 ^ 0x34 ^ 0x12));
    EXPECT_EQ(g_sent[0], (Bytes{0xAD, 0x00, 0x06, 0xFF, 0x33, 0x78, 0x56, 0x34, 0x12, check}));
}

// In the host build the firmware's data lives in the host program: a tool that found such an
// address in a map record reaches it as it is, where forcing the memory segment on would miss it,
// and it may read on past the object's end, as on the chip.
TEST_F(HostUsbTest, TheFirmwaresOwnDataIsReadAtTheAddressTheMapRecordsGive)
{
    static UINT32 s_word = 0x12345678u;
    const UINT32 address = static_cast<UINT32>(reinterpret_cast<uintptr_t>(&s_word));
    Decode(Command(kRead4, address, {0x33}));
    Decode(Command(HAL_HOST_USB_CMD_ACCESS, address, {0x34, 0x00, 0x08}));
    EXPECT_TRUE(hal_HostUsbSend());
    ASSERT_EQ(g_sent.size(), 1u);
    const UINT8 check = static_cast<UINT8>(~(0x33 ^ 0x78 ^ 0x56 ^ 0x34 ^ 0x12));
    ASSERT_EQ(g_sent[0].size(), 10u + 14u);
    EXPECT_EQ(Bytes(g_sent[0].begin(), g_sent[0].begin() + 10), (Bytes{0xAD, 0x00, 0x06, 0xFF, 0x33, 0x78, 0x56, 0x34, 0x12, check}));
    EXPECT_EQ(Bytes(g_sent[0].begin() + 10, g_sent[0].begin() + 19), (Bytes{0xAD, 0x00, 0x0A, 0xFF, 0x34, 0x78, 0x56, 0x34, 0x12}));
}

// Whatever a PC tool sends on the OUT endpoint: garbage, frames of any length cut anywhere, reads
// of any address and size, writes into a scratch area and the internal commands that neither
// restart nor run the executor (a write elsewhere is the tool's right, and would hit this test's
// own memory). The monitor keeps serving: afterwards a read is answered.
TEST_F(HostUsbTest, AnythingAToolSendsLeavesTheMonitorServing)
{
    // The idle task's turn: replies out, and frames held back for room decoded.
    const auto Serve = [] {
        (void)hal_HostUsbSend();
        while (hal_HostUsbRecv()) { (void)hal_HostUsbSend(); }
    };
    std::mt19937 rng(60);
    const auto any = [&rng](UINT32 n) { return static_cast<UINT32>(rng() % n); };
    const auto noise = [&](Bytes& to, UINT32 n) {   // no frame start in it
        while (n-- > 0) { to.push_back(static_cast<UINT8>(any(0xAD))); }
    };
    const auto address = [&](UINT32 a) {   // no frame start in it either
        for (int shift = 0; shift < 32; shift += 8) {
            if (((a >> shift) & 0xFFu) == 0xADu) { a ^= 1u << shift; }
        }
        return a;
    };
    Bytes stream;
    for (int i = 0; i < 4000; ++i) {
        Bytes rest;
        switch (any(5)) {
        case 0: noise(stream, any(40)); continue;
        case 1: {   // a frame of any length: what follows is its body, the first byte a read command
            const UINT32 length = any(3000);
            stream.insert(stream.end(), {0xAD, static_cast<UINT8>(length >> 8), static_cast<UINT8>(length),
                                         static_cast<UINT8>(any(2) ? 0xFF : any(0xFF)), static_cast<UINT8>(any(8))});
            noise(stream, any(20));
            continue;
        }
        case 2: {   // a read anywhere: the internal bit means nothing to a read
            noise(rest, any(4));
            const Bytes f = Command(static_cast<UINT8>(any(8)), address(any(2) ? rng() : kPsramWord + any(0x1000)), rest);
            stream.insert(stream.end(), f.begin(), f.end());
            continue;
        }
        case 3: {
            noise(rest, any(24));
            const Bytes f = Command(static_cast<UINT8>(kWrite4 | any(4)), address(kPsramWord + any(0x100)), rest);
            stream.insert(stream.end(), f.begin(), f.end());
            continue;
        }
        default: {
            const UINT32 reg = any(8);
            UINT8 value = static_cast<UINT8>(any(0xAD));
            if (reg == HAL_HOST_USB_INT_REG_RESTART) { value &= 0xFE; }
            const Bytes f = Command(HAL_HOST_USB_CMD_WRITE | HAL_HOST_USB_CMD_INTERNAL, reg, {value});
            stream.insert(stream.end(), f.begin(), f.end());
            continue;
        }
        }
    }
    for (size_t at = 0; at < stream.size();) {
        at += Receive(stream.data() + at, std::min<size_t>(1 + any(300), stream.size() - at));
        Serve();
        ASSERT_LE(static_cast<UINT16>(g_halHostUsbVar.WritePt - g_halHostUsbVar.ReadPt), HAL_HOST_USB_FIFO_SIZE);
    }
    // Whatever frame was left open is closed by filler, then the monitor answers a read.
    const Bytes filler(HAL_HOST_USB_BUFFER_OUT_SIZE, 0);
    for (size_t done = 0; done < filler.size();) {
        done += Receive(filler.data() + done, filler.size() - done);
        Serve();
    }
    g_sent.clear();
    HX_FIXED_WORD(0x80000000u | kPsramWord) = 0x12345678u;
    const Bytes read = Command(kRead4, kPsramWord, {0x33});
    Receive(read.data(), read.size());
    (void)hal_HostUsbSend();
    ASSERT_FALSE(g_sent.empty());
    const UINT8 check = static_cast<UINT8>(~(0x33 ^ 0x78 ^ 0x56 ^ 0x34 ^ 0x12));
    EXPECT_EQ(g_sent.back(), (Bytes{0xAD, 0x00, 0x06, 0xFF, 0x33, 0x78, 0x56, 0x34, 0x12, check}));
}

TEST_F(HostUsbTest, AddressesOutsideMemoryAndOversizedReadsAreRefused)
{
    Decode(Command(kWrite4, 0x01A01000u, {1, 0, 0, 0, 0}));            // the interrupt controller
    Decode(Command(kRead4 | 0x01, 0x00000010u, {0x21, 0x00, 0x10}));    // unmapped low memory
    Decode(Command(0x03, kPsramWord, {0x22, 0x04, 0x03}));               // 1027 bytes
    EXPECT_EQ(g_halHostUsbVar.Dropped, 3u);
    EXPECT_EQ(g_halHostUsbVar.WritePt, g_halHostUsbVar.ReadPt);
}

TEST_F(HostUsbTest, AFrameCutAtTheEndOfATransferWaitsAtTheFrontOfTheBuffer)
{
    HX_FIXED_WORD(0x80000000u | kPsramWord) = 0xCAFE0001u;
    const Bytes read = Command(kRead4, kPsramWord, {0x44});
    Decode(Bytes(read.begin(), read.begin() + 6));
    EXPECT_EQ(g_halHostUsbVar.Residue, 6u);
    EXPECT_EQ(g_halHostUsbVar.WritePt, 0u);
    Bytes whole(g_halHostUsbContext.BufferOut, g_halHostUsbContext.BufferOut + 6);
    whole.insert(whole.end(), read.begin() + 6, read.end());
    Decode(whole);
    EXPECT_EQ(g_halHostUsbVar.WritePt, 1u);
    EXPECT_EQ(g_halHostUsbVar.Residue, 0u);
}

TEST_F(HostUsbTest, AFullReadQueueHoldsTheNextFrameUntilRepliesMakeRoom)
{
    Bytes many;
    for (int i = 0; i < HAL_HOST_USB_FIFO_SIZE + 1; ++i) {
        const Bytes read = Command(kRead4, kPsramWord, {static_cast<UINT8>(i + 1)});
        many.insert(many.end(), read.begin(), read.end());
    }
    Decode(many);
    EXPECT_EQ(g_halHostUsbVar.WritePt, HAL_HOST_USB_FIFO_SIZE);
    EXPECT_TRUE(hal_HostUsbRecv()) << "the 33rd read waits";
    (void)hal_HostUsbSend();
    EXPECT_FALSE(hal_HostUsbRecv());
    EXPECT_EQ(g_halHostUsbVar.WritePt, HAL_HOST_USB_FIFO_SIZE + 1u);
}

// The host switches the trace port to USB: the UART stops, and the trace link's frames go out on
// the monitor's IN endpoint beside its answers and events. A record longer than a buffer is cut
// where the buffer ends, and its rest comes first in the next transfer, before an answer or an
// event word; the stream reads whole. Switched back, and when the monitor closes, the UART sends
// again.
TEST_F(HostUsbTest, WithTheTracePortOnUsbTraceFramesShareTheMonitorsStreamWhole)
{
    hal_TraceDualOpen();
    g_halUsbHostEnable = TRUE;
    g_halHostTracePort = HAL_HOST_TRACE_PORT_USB;
    constexpr UINT8 kFlow = 128;
    Bytes big(2000);
    for (size_t i = 0; i < big.size(); ++i) { big[i] = static_cast<UINT8>(i * 13 + 1); }
    const std::vector<Bytes> records {{1, 2, 3}, big, {4, 5}};
    (void)hal_HostUsbSend();   // the monitor takes the trace
    EXPECT_FALSE(g_halTraceDualCtx.txEnabled);
    for (const Bytes& r : records) { ASSERT_TRUE(hal_HstTraceOutput(kFlow, r.data(), static_cast<UINT16>(r.size()))); }
    constexpr UINT32 kOutsideTheRing = 0x02380000u;
    HX_FIXED_WORD(0x80000000u | kOutsideTheRing) = 0xCAFE0002u;
    Decode(Command(kRead4, kOutsideTheRing, {0x33}));
    (void)hal_HostUsbSend();   // a full buffer, the big record cut
    hal_HostUsbEvent(DEBUG_HOST_EVENT_EXEC_START);
    for (int i = 0; i < 4; ++i) { (void)hal_HostUsbSend(); }

    trace::usb::ReplyReader reader;
    for (const Bytes& transfer : g_sent) { reader.Feed(transfer); }
    trace::FrameReader traceFrames;
    std::vector<UINT32> events;
    std::vector<Bytes> answers;
    for (trace::usb::Reply r; reader.Next(r);) {
        EXPECT_TRUE(r.checked);
        if (r.trace) { traceFrames.Feed(r.data); }
        else if (r.IsEvent()) { events.push_back(r.Event()); }
        else { answers.push_back(r.data); }
    }
    EXPECT_EQ(reader.SkippedBytes(), 0u) << "the stream is whole";
    std::vector<Bytes> traced;
    for (trace::Frame f; traceFrames.Next(f);) {
        if (f.flow == kFlow) { traced.push_back(f.payload); }
    }
    EXPECT_EQ(traced, records);
    EXPECT_EQ(events, (std::vector<UINT32> {DEBUG_HOST_EVENT_EXEC_START}));
    EXPECT_EQ(answers, (std::vector<Bytes> {{0x02, 0x00, 0xFE, 0xCA}}));

    g_halHostTracePort = HAL_HOST_TRACE_PORT_UART;
    (void)hal_HostUsbSend();
    EXPECT_TRUE(g_halTraceDualCtx.txEnabled) << "switched back";
    g_halHostTracePort = HAL_HOST_TRACE_PORT_USB;
    (void)hal_HostUsbSend();
    EXPECT_FALSE(g_halTraceDualCtx.txEnabled);
    hal_HostUsbClose();
    EXPECT_TRUE(g_halTraceDualCtx.txEnabled) << "the host has gone";
}

bool g_inBusy;

// Trace frames that wait for the IN endpoint keep the idle task awake, as they do while they
// wait for the UART; once they are out nothing holds it.
TEST_F(HostUsbTest, TraceWaitingForUsbKeepsTheIdleTaskAwake)
{
    static constexpr HAL_HOST_USB_TRANSPORT_T kSlow = {
        .send = [](UINT8, UINT8* buffer, UINT16 size, UINT32) -> INT32 {
            g_sent.emplace_back(buffer, buffer + size);
            return size;
        },
        .recv = [](UINT8, UINT8*, UINT16, UINT32) -> INT32 { return 0; },
        .transferDone = [](UINT8) -> BOOL { return g_inBusy ? FALSE : TRUE; },
        .receivedSize = nullptr,
        .hostActive = nullptr,
    };
    hal_HostUsbSetTransport(&kSlow);
    hal_TraceDualOpen();
    g_halUsbHostEnable = TRUE;
    g_halHostTracePort = HAL_HOST_TRACE_PORT_USB;
    g_inBusy = false;
    const auto idleMaySleep = [] {
        const BOOL host = hal_HstTraceIdleCheck();
        const BOOL hal = hal_SysProcessIdle();
        return host == FALSE && hal == FALSE;
    };
    (void)hal_HostUsbSend();   // the monitor takes the trace
    const UINT8 first[] = {1, 2, 3}, second[] = {4, 5};
    ASSERT_TRUE(hal_HstTraceOutput(128, first, sizeof first));
    g_inBusy = true;           // the host has not fetched the last transfer yet
    (void)hal_HostUsbSend();
    ASSERT_TRUE(hal_HstTraceOutput(128, second, sizeof second));
    EXPECT_FALSE(idleMaySleep()) << "trace bytes wait for the IN endpoint";
    g_inBusy = false;
    for (int i = 0; i < 4; ++i) { (void)idleMaySleep(); }
    EXPECT_TRUE(idleMaySleep());
    EXPECT_GE(g_sent.size(), 2u);
    hal_HostUsbClose();
    g_halUsbHostEnable = FALSE;
}

TEST_F(HostUsbTest, AnEventIsATenByteFrameWithItsCheckByte)
{
    hal_HostUsbEvent(DEBUG_HOST_EVENT_EXEC_START);
    ASSERT_EQ(g_sent.size(), 1u);
    const UINT8 check = static_cast<UINT8>(~(0x00 ^ 0x04 ^ 0x00 ^ 0x00 ^ 0xFF));
    EXPECT_EQ(g_sent[0], (Bytes{0xAD, 0x00, 0x06, 0xFF, 0x00, 0x04, 0x00, 0x00, 0xFF, check}));
}

}  // namespace

// The monitor over the USB driver and the controller model: the host enumerates the monitor's
// vendor interface, writes a read command to OUT 1 and reads the reply from IN 1.

namespace {

HAL_USB_INTERFACE_DESCRIPTOR_T* g_monitorList[2];
HAL_USB_CONFIG_DESCRIPTOR_T g_monitorCfg {0x80, 250, nullptr, g_monitorList, nullptr, 1};
HAL_USB_CONFIG_DESCRIPTOR_T* g_monitorCfgs[] = {&g_monitorCfg, nullptr};
HAL_USB_DEVICE_DESCRIPTOR_T g_monitorDevice {0, 0, 0, 0, 0, 0, g_monitorCfgs, nullptr, nullptr, 0};
HAL_USB_DEVICE_DESCRIPTOR_T* MonitorDevice(BOOL) { return &g_monitorDevice; }

class HostUsbOverDriverTest : public HalTest {
protected:
    HostUsbOverDriverTest() { doubles::g.systRate = 104000000; }
    ~HostUsbOverDriverTest() override { hal_HostUsbSetTransport(nullptr); }
    sim::UsbHostModel& host = chip.Model<sim::UsbHostModel>();

    // The host enumerates the monitor, sends `command` on OUT 1 and reads IN 1 once.
    Bytes Exchange(const Bytes& command, std::uint32_t inLength = 64)
    {
        bool replied = false;
        sim::UsbTransferResult reply;
        auto r = Run([&] {
            g_monitorList[0] = hal_HostUsbOpen();
            g_monitorList[1] = nullptr;
            hal_UsbOpen(MonitorDevice);
            host.Attach(sim::UsbPeer::Host);
            while (host.GetState() != sim::UsbHostModel::State::Configured) { WaitForInterrupt(); }
            EXPECT_TRUE(g_halUsbHostEnable);
            host.BulkOut(1, command, nullptr);
            host.BulkIn(1, inLength, [&](const sim::UsbTransferResult& res) {
                reply = res;
                replied = true;
            });
            for (const UINT32 start = hal_TimGetUpTime(); !replied && hal_TimGetUpTime() - start < HAL_TICK1S;) {
                hal_SysProcessHostMonitor();
            }
        }, sim::Seconds(2));
        EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
        return reply.data;
    }
};

TEST_F(HostUsbOverDriverTest, AReadCommandOnTheBulkPairIsAnsweredWithTheWord)
{
    HX_FIXED_WORD(0x80000000u | kPsramWord) = 0x12345678u;
    const UINT8 check = static_cast<UINT8>(~(0x33 ^ 0x78 ^ 0x56 ^ 0x34 ^ 0x12));
    EXPECT_EQ(Exchange(Command(kRead4, kPsramWord, {0x33})), (Bytes{0xAD, 0x00, 0x06, 0xFF, 0x33, 0x78, 0x56, 0x34, 0x12, check}));
}

// A reply longer than a packet comes whole in one transfer.
TEST_F(HostUsbOverDriverTest, AReplyOfSeveralPacketsComesWhole)
{
    for (UINT32 i = 0; i < 50; ++i) { HX_FIXED_WORD(0x80000000u | (kPsramWord + 4 * i)) = 0x01010101u * i; }
    const Bytes reply = Exchange(Command(0x03, kPsramWord, {0x21, 0x00, 200}), 2048);
    ASSERT_EQ(reply.size(), 206u);
    EXPECT_EQ(reply[4], 0x21);
    EXPECT_EQ(reply[5 + 4 * 49], 49);
}

// An event word goes out through the controller's DMA too: a command the monitor does not know
// is answered with its event frame.
TEST_F(HostUsbOverDriverTest, AnUnknownHostCommandIsAnsweredWithItsEventWord)
{
    const Bytes unknown = Command(HAL_HOST_USB_CMD_WRITE | HAL_HOST_USB_CMD_INTERNAL, HAL_HOST_USB_INT_REG_HOST_CMD, {0x42});
    const UINT8 check = static_cast<UINT8>(~(0x00 ^ 0x02 ^ 0x00 ^ 0x00 ^ 0xFF));
    EXPECT_EQ(Exchange(unknown), (Bytes{0xAD, 0x00, 0x06, 0xFF, 0x00, 0x02, 0x00, 0x00, 0xFF, check}));
}

}  // namespace

namespace {

// With the trace on USB, bytes waiting for a host keep the idle task awake only while a host
// can take them: once the bus is suspended (the host asleep or gone) the system may sleep.
TEST_F(HostUsbOverDriverTest, TraceWaitingForASuspendedHostLetsTheIdleTaskSleep)
{
    BOOL pendingConfigured = FALSE, pendingSuspended = TRUE;
    auto r = Run([&] {
        hal_TraceDualOpen();
        g_monitorList[0] = hal_HostUsbOpen();
        g_monitorList[1] = nullptr;
        hal_UsbOpen(MonitorDevice);
        host.Attach(sim::UsbPeer::Host);
        while (host.GetState() != sim::UsbHostModel::State::Configured) { WaitForInterrupt(); }
        g_halHostTracePort = HAL_HOST_TRACE_PORT_USB;
        (void)hal_HostUsbSend();   // the monitor takes the trace
        const UINT8 record[] = {1, 2, 3};
        ASSERT_TRUE(hal_HstTraceOutput(128, record, sizeof record));
        pendingConfigured = hal_HostUsbPending();
        host.Suspend();
        for (const UINT32 start = hal_TimGetUpTime(); hal_TimGetUpTime() - start < HAL_TICK1S / 100;) {}
        pendingSuspended = hal_HostUsbPending();
        hal_UsbClose();
    }, sim::Seconds(2));
    EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_TRUE(pendingConfigured) << "a configured host takes the trace";
    EXPECT_FALSE(pendingSuspended);
}

}  // namespace
