// The module restarted into calibration mode: the command left in the boot sector makes the loader
// start the calibration stub instead of the normal system, and the calibration tool reaches it
// over USB.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "boot_rom.h"
#include "boot_sector_drv.h"
#include "calib_m.h"
#include "calib_stub.h"
#include "calib_stub_nst.h"
#include "debug_host.h"
#include "hal_host_trace.h"
#include "hal_map_engine.h"
#include "hal_sys.h"
#include "hx41_ram_layout.h"
#include "nst_tester.h"
#include "rfd_defs.h"
#include "sim/host_link.h"
#include "sxr_tksd.h"
#include "system_boot.h"
#include "trace_view.h"
#include "usb_monitor.h"

namespace {

// A fresh module whose running firmware leaves the tool's request to restart into calibration
// mode, and restarts.
void RestartIntoCalibration(sim::Board& board)
{
    ASSERT_TRUE(system_test::FreshFlash());
    sim::Chip running(board);
    const sim::RunResult r = running.Run([] {
        boot_BootSectorSetCommand(BOOT_SECTOR_CMD_ENTER_CALIB);
        hal_SysSoftResetNoFlash();
    }, sim::Seconds(1));
    ASSERT_EQ(r.reason, sim::StopReason::Reset) << r.message;
}

}  // namespace

TEST(WholeSystem, ACalibrationBootRunsTheStubsTwoTasksOnly)
{
    sim::Board board;
    ASSERT_NO_FATAL_FAILURE(RestartIntoCalibration(board));
    const system_test::ReaderRun run = system_test::BootWithReader(board, sim::Seconds(3));
    EXPECT_TRUE(run.Has("start schedule")) << run.Text();
    EXPECT_TRUE(run.Has("creating test task"));

    std::set<std::string> names;
    for (const sxr_TaskCtx_t& t : sxr_Task.Ctx) {
        if (t.Id != 255 && t.Desc != nullptr) { names.insert(t.Desc->Name); }
    }
    EXPECT_EQ(names, (std::set<std::string> {"Calibration Idle Task.", "Calibration Calib. Task"}));
}

namespace {

// A four-byte answer of the monitor as the target's little-endian word.
std::uint32_t Word(const trace::usb::Reply& r)
{
    return r.data[0] | (r.data[1] << 8) | (r.data[2] << 16) | (std::uint32_t {r.data[3]} << 24);
}

// The tool's way to the stub's context: the calibration record through the map engine, then its
// stubCtx, asked again until the stub has published it.
class StubFinder {
public:
    static constexpr std::uint8_t kRecord = 101, kCtx = 102;
    static std::vector<std::uint8_t> Start() { return trace::usb::Read(kRecordAddress, 4, kRecord); }
    // The next read after one of its answers (empty for any other); `ctx` once found.
    std::vector<std::uint8_t> Next(const trace::usb::Reply& r)
    {
        if (r.rid == kRecord) { record_ = Word(r); }
        if (r.rid == kRecord || (r.rid == kCtx && Word(r) == 0)) {
            return trace::usb::Read(record_ + offsetof(CALIB_CALIBRATION_T, stubCtx), 4, kCtx);
        }
        if (r.rid == kCtx) { ctx = Word(r); }
        return {};
    }

    std::uint32_t ctx = 0;

private:
    static constexpr std::uint32_t kRecordAddress = HX_HAL_MAP_TABLE_ADDR + HAL_MAP_ID_CALIB * 8 + 4;
    std::uint32_t record_ = 0;
};

// The calibration tool on the USB port: it plays its steps as the monitor's answers come, each
// step's read naming the next address, as a PC tool finds the stub's context.
class UsbTool : public sim::ByteQueueLink {
public:
    UsbTool()
    {
        Send(trace::usb::Read(HX_HAL_MAP_TABLE_ADDR + HAL_MAP_ID_CALIB * 8 + 4, 4, kRecord));
        const std::uint8_t scratch[] {0x78, 0x56, 0x34, 0x12};
        Send(trace::usb::Write(kScratch, scratch));
        Send(trace::usb::Read(kScratch, 4, kScratchBack));
        Send(trace::usb::HostCommand(0x42));
    }
    void FromTarget(std::span<const std::uint8_t> bytes) override
    {
        ByteQueueLink::FromTarget(bytes);
        replies_.Feed(bytes);
        for (trace::usb::Reply r; replies_.Next(r);) {
            EXPECT_TRUE(r.checked);
            if (r.IsEvent()) {
                events.push_back(r.Event());
                continue;
            }
            if (r.data.size() != 4) { continue; }
            answers[r.rid] = Word(r);
            // The stub gives the record its context once its task has let the USB link settle:
            // until then the tool asks again.
            if (r.rid == kRecord || (r.rid == kCtx && answers[kCtx] == 0)) {
                Send(trace::usb::Read(answers[kRecord] + offsetof(CALIB_CALIBRATION_T, stubCtx), 4, kCtx));
            } else if (r.rid == kCtx || (r.rid == kFn && answers[kFn] == 0)) {   // and until frames come
                Send(trace::usb::Read(answers[kCtx] + offsetof(CALIB_STUB_CTX_T, fn), 4, kFn));
            }
        }
    }
    void Send(const std::vector<std::uint8_t>& frame) { ByteQueueLink::Send(frame); }

    static constexpr std::uint32_t kScratch = HX_PSRAM_BASE + HX_PSRAM_SIZE - 0x100;
    static constexpr std::uint8_t kRecord = 1, kScratchBack = 2, kCtx = 3, kFn = 4;
    std::map<std::uint8_t, std::uint32_t> answers;
    std::vector<std::uint32_t> events;

private:
    trace::usb::ReplyReader replies_;
};

}  // namespace

// The calibration tool on the USB link the stub opens in trace mode: through the simulator's
// bridge to the host monitor's bulk pair it finds the stub's context through the map engine,
// reads its frame counter, writes and reads back memory, and hears the event word of a command
// the monitor does not know.
TEST(WholeSystem, TheCalibrationToolReachesTheStubOverUsb)
{
    sim::Board board;
    ASSERT_NO_FATAL_FAILURE(RestartIntoCalibration(board));
    UsbTool tool;
    const sim::runner::Report report = sim::runner::RunModule(board, sim::Seconds(4), {}, nullptr, nullptr, {}, {}, &tool);
    EXPECT_EQ(report.last.reason, sim::StopReason::TimeLimit) << report.last.message;

    EXPECT_EQ(tool.answers[UsbTool::kScratchBack], 0x12345678u);
    EXPECT_EQ(tool.answers[UsbTool::kCtx], reinterpret_cast<std::uintptr_t>(&g_calibStubGlobalCtx));
    EXPECT_GT(tool.answers[UsbTool::kFn], 0u) << "the stub counts frames";
    EXPECT_LE(tool.answers[UsbTool::kFn], g_calibStubGlobalCtx.fn);
    EXPECT_EQ(tool.events, (std::vector<std::uint32_t> {DEBUG_HOST_EVENT_UNKNOWN_CMD}));
}

namespace {

// hx41-trace over USB as it reads a calibration boot's trace: it switches the trace port to USB
// through the map engine, then finds the stub's context and writes a state the stub does not
// know, which the stub traces. Trace frames and the monitor's answers come in one stream.
class TracingTool : public sim::ByteQueueLink {
public:
    TracingTool() { Send(switch_.Start()); }
    void FromTarget(std::span<const std::uint8_t> bytes) override
    {
        replies.Feed(bytes);
        for (trace::usb::Reply r; replies.Next(r);) {
            EXPECT_TRUE(r.checked);
            if (r.trace) {
                view.Feed(r.data);
            } else if (r.IsEvent() || r.data.size() != 4) {
                continue;
            } else if (r.rid >= trace::usb::TraceSwitch::kFirstId) {
                Send(switch_.Next(r));
                if (switch_.Done()) { Send(StubFinder::Start()); }
            } else if (r.rid == kFn && Word(r) != 0) {   // frames come: the stub takes states
                const std::uint8_t unknownState[] {kUnknownState, 0, 0, 0};
                const std::uint8_t taken[] {1, 0, 0, 0};
                Send(trace::usb::Write(stub_.ctx + offsetof(CALIB_STUB_CTX_T, state), unknownState));
                Send(trace::usb::Write(stub_.ctx + offsetof(CALIB_STUB_CTX_T, firstFint), taken));
            } else if (Send(stub_.Next(r)); stub_.ctx != 0) {
                Send(trace::usb::Read(stub_.ctx + offsetof(CALIB_STUB_CTX_T, fn), 4, kFn));
            }
        }
    }
    void Send(const std::vector<std::uint8_t>& frame) { ByteQueueLink::Send(frame); }

    static constexpr std::uint8_t kUnknownState = 99;
    trace::TraceView view;
    trace::usb::ReplyReader replies;

private:
    static constexpr std::uint8_t kFn = 3;
    trace::usb::TraceSwitch switch_;
    StubFinder stub_;
};

}  // namespace

// The trace over USB: the tool switches the port through the map engine, and the stub's trace
// records reach it through the simulator's bridge as they reach it over the debug UART, the
// stream whole beside the monitor's answers.
TEST(WholeSystem, TheCalibrationToolReadsTheStubsTraceOverUsb)
{
    sim::Board board;
    ASSERT_NO_FATAL_FAILURE(RestartIntoCalibration(board));
    TracingTool tool;
    const sim::runner::Report report = sim::runner::RunModule(board, sim::Seconds(4), {}, nullptr, nullptr, {}, {}, &tool);
    EXPECT_EQ(report.last.reason, sim::StopReason::TimeLimit) << report.last.message;
    EXPECT_EQ(g_halHostTracePort, HAL_HOST_TRACE_PORT_USB);
    std::string text;
    for (const trace::Line& line : tool.view.Lines()) { text += line.text + "\n"; }
    EXPECT_NE(text.find("calib_Stub: unknown state 99 taken as no state"), std::string::npos) << text;
    EXPECT_EQ(tool.view.SkippedBytes(), 0u);
    EXPECT_EQ(tool.replies.SkippedBytes(), 0u);
}

namespace {

// The tool restarting the module into calibration mode over USB, then reaching the new stub: one
// frame per OUT transfer, so that the frame the old chip takes as it restarts is a filler the
// monitor skips, and the reads after it reach the new start.
class RestartingTool : public sim::ByteQueueLink {
public:
    RestartingTool() { frames_.push_back(StubFinder::Start()); }
    std::size_t ToTarget(std::span<std::uint8_t> into) override
    {
        if (frames_.empty() || frames_.front().size() > into.size()) { return 0; }
        const std::size_t n = frames_.front().size();
        std::copy(frames_.front().begin(), frames_.front().end(), into.begin());
        frames_.pop_front();
        return n;
    }
    bool ToTargetPending() const override { return !frames_.empty(); }
    void FromTarget(std::span<const std::uint8_t> bytes) override
    {
        replies_.Feed(bytes);
        for (trace::usb::Reply r; replies_.Next(r);) {
            if (r.IsEvent() || r.data.size() != 4) { continue; }
            if (std::vector<std::uint8_t> next = stub_.Next(r); !next.empty()) { frames_.push_back(next); }
            if (stub_.ctx == 0) { continue; }
            ++stubsFound;
            stub_ = StubFinder {};
            if (stubsFound == 1) {
                frames_.push_back(trace::usb::HostCommand(BOOT_HST_CALIB_ENTER));
                frames_.push_back({0xAD, 0x00, 0x01, 0x80, 0x00});   // not the monitor's flow: skipped
                frames_.push_back(StubFinder::Start());
            }
        }
    }

    unsigned stubsFound = 0;

private:
    std::deque<std::vector<std::uint8_t>> frames_;
    StubFinder stub_;
    trace::usb::ReplyReader replies_;
};

}  // namespace

// The tool's "enter calibration" command over USB restarts a calibration boot into another one:
// the PC sees the module leave before the restart and enumerates it anew after, the new start
// opens the USB services afresh, and the tool reaches the new stub.
TEST(WholeSystem, TheToolRestartsTheStubIntoCalibrationOverUsbAndReachesItAgain)
{
    sim::Board board;
    ASSERT_NO_FATAL_FAILURE(RestartIntoCalibration(board));
    RestartingTool tool;
    const sim::runner::Report report = sim::runner::RunModule(board, sim::Seconds(6), {}, nullptr, nullptr, {}, {}, &tool);
    EXPECT_EQ(report.last.reason, sim::StopReason::TimeLimit) << report.last.message;
    EXPECT_EQ(report.restarts, 1u);
    EXPECT_EQ(report.usbDisconnects, 1u);
    EXPECT_EQ(report.usbEnumerations, 2u);
    EXPECT_EQ(tool.stubsFound, 2u) << sim::runner::Format(report);
}

namespace {

// The calibration tool running the non-signalling test over USB: once the stub has published its
// context it writes the tester's channels into the test's context, sets the stub's NST state with
// the connect request, and configures the pattern once the test reports its traffic channel
// running. The test's context is the image's own (the tool takes its address from the image).
class NstTool : public sim::ByteQueueLink {
public:
    NstTool() { Send(trace::usb::Read(HX_HAL_MAP_TABLE_ADDR + HAL_MAP_ID_CALIB * 8 + 4, 4, kRecord)); }
    void FromTarget(std::span<const std::uint8_t> bytes) override
    {
        ByteQueueLink::FromTarget(bytes);
        replies_.Feed(bytes);
        for (trace::usb::Reply r; replies_.Next(r);) {
            if (r.IsEvent() || r.data.size() != 4) { continue; }
            const std::uint32_t word = Word(r);
            if (r.rid == kRecord) { record_ = word; }
            if (r.rid == kRecord || (r.rid == kCtx && word == 0)) {
                Send(trace::usb::Read(record_ + offsetof(CALIB_CALIBRATION_T, stubCtx), 4, kCtx));
            } else if (r.rid == kCtx) {
                Connect(word);
            } else if (r.rid == kState && word != NST_RX_STATE) {
                Send(trace::usb::Read(Nst(offsetof(CALIB_STUB_NST_CTX_T, NstState)), 4, kState));
            } else if (r.rid == kState) {
                sawRx = true;
                Put(Nst(offsetof(CALIB_STUB_NST_CTX_T, NstReqState)), UINT32 {CALIB_NST_CONFIGURE_REQ});
            }
        }
    }

    static constexpr std::uint8_t kArfcn = 20, kTn = 2, kTsc = 3;
    bool sawRx = false;

private:
    static constexpr std::uint8_t kRecord = 1, kCtx = 2, kState = 3;

    static std::uint32_t Nst(std::size_t offset) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&g_calibStubNstCtx) + offset); }
    template <typename T> void Put(std::uint32_t address, T value)
    {
        std::uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        Send(trace::usb::Write(address, bytes));
    }
    void Send(const std::vector<std::uint8_t>& frame) { ByteQueueLink::Send(frame); }

    void Connect(std::uint32_t stubCtx)
    {
        Put(Nst(offsetof(CALIB_STUB_NST_CTX_T, bcchArfcn)), UINT16 {kArfcn});
        Put(Nst(offsetof(CALIB_STUB_NST_CTX_T, tchArfcn)), UINT16 {kArfcn});
        Put(Nst(offsetof(CALIB_STUB_NST_CTX_T, band)), UINT8 {GSM_BAND_GSM900});
        Put(Nst(offsetof(CALIB_STUB_NST_CTX_T, tn)), UINT8 {kTn});
        Put(Nst(offsetof(CALIB_STUB_NST_CTX_T, tsc)), UINT8 {kTsc});
        Put(Nst(offsetof(CALIB_STUB_NST_CTX_T, loopback)), UINT8 {1});
        Put(stubCtx + offsetof(CALIB_STUB_CTX_T, monBand), UINT8 {GSM_BAND_GSM900});
        Put(stubCtx + offsetof(CALIB_STUB_CTX_T, state), UINT32 {CALIB_STUB_NST_STATE});
        Put(stubCtx + offsetof(CALIB_STUB_CTX_T, firstFint), UINT32 {1});
        Put(Nst(offsetof(CALIB_STUB_NST_CTX_T, NstReqState)), UINT32 {CALIB_NST_CONNECT_REQ});
        Send(trace::usb::Read(Nst(offsetof(CALIB_STUB_NST_CTX_T, NstState)), 4, kState));
    }

    std::uint32_t record_ = 0;
    trace::usb::ReplyReader replies_;
};

}  // namespace

// The non-signalling test in a calibration boot, as the tool runs it against a test set on the
// air: the stub's frame interrupt runs the test's search of the tester's BCCH carrier, moves the
// frame onto it and receives the TCH/FS through the physical layer in calibration mode and the
// BCPU program; the bit errors it counts are the ones the tester put into each frame, and with
// the loop closed the tester hears its frames back on the uplink.
TEST(WholeSystem, TheCalibrationToolsNonSignallingTestMeasuresTheTestersErrors)
{
    constexpr unsigned kErrors = 4;
    sim::Board board;
    ASSERT_NO_FATAL_FAILURE(RestartIntoCalibration(board));
    sim::test::NstTesterConfig config;
    config.cell.arfcn = NstTool::kArfcn;
    config.cell.band = GSM_BAND_GSM900;
    config.cell.levelDbm = -60;
    config.cell.tsc = NstTool::kTsc;
    config.tn = NstTool::kTn;
    config.errorsPerFrame = kErrors;
    config.cell.link.epoch = sim::QuarterBits(1234);   // at a timing of its own
    config.cell.link.fnAtEpoch = 26 * 51 * 3 + 5;
    sim::test::NstTester tester(config);
    sim::runner::OnAir onAir;
    onAir.transmitter = &tester.Cell();
    onAir.receiver = &tester.Receiver();
    onAir.link = config.cell.link;   // the tester's receiver keeps its frames on the same timing
    NstTool tool;
    const sim::runner::Report report =
        sim::runner::RunModule(board, sim::Seconds(4), {}, nullptr, nullptr, {}, {}, &tool, onAir);
    EXPECT_EQ(report.last.reason, sim::StopReason::TimeLimit) << report.last.message;

    EXPECT_TRUE(tool.sawRx) << "the test never ran its traffic channel";
    EXPECT_EQ(g_calibStubGlobalCtx.bsic, 0x2A);
    EXPECT_EQ(g_calibStubNstCtx.NstState, static_cast<UINT32>(NST_BER_CACULATION_STATE));
    EXPECT_GE(g_calibStubNstCtx.measuretimes, 50u);
    EXPECT_EQ(g_calibStubNstCtx.num_errors, kErrors * g_calibStubNstCtx.measuretimes);
    EXPECT_EQ(g_calibStubNstCtx.ServMeasCfg.RxQualFull, 3) << "4 x 1024 / 260 lies above 7";
    const std::optional<std::uint32_t> last = tester.LastLooped();
    ASSERT_TRUE(last) << "no uplink frame reached the tester";
    for (std::uint32_t block = *last - 11; block <= *last; ++block) {
        EXPECT_TRUE(tester.LoopDelay(block)) << "block " << block << " is none of the tester's frames";
    }
}
