/*
 * Runs a test body as a kernel task that plays the USB host against the simulated controller, and
 * speaks Bulk-Only Transport to the device's storage service. The host model finishes transfers
 * through callbacks; Await turns each into a blocking call by sleeping in simulated time until the
 * callback has fired. Control, BulkOut and BulkIn are built on that, and the BotHost commands on
 * those. The constructor resets the services' global state, which would otherwise carry over from
 * one test to the next in the same process.
 */
#include "usb_service_fixture.h"

#include "sim/tshark_fields.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "hal_host_trace.h"
#include "sim_kernel.h"
#include "sxr_tksd.h"
#include "uat_m.h"
#include "uctls_m.h"
#include "umss_m.h"

namespace usb_test {
namespace {

constexpr std::uint32_t kPollTicks = 16;
// Handed over in a global, as the task is started with a null argument. BodyTask empties it after
// the body returns, which is how RunInTask tells that the body ran to its end.
std::function<void()> g_body;

void BodyTask(void*)
{
    g_body();
    g_body = nullptr;
}

std::uint32_t Le32(const Bytes& b, std::size_t at)
{
    // The top byte is widened to unsigned before the shift, as a byte of 0x80 or more moved up by
    // 24 would not fit a signed int. Bytes 55 53 42 53 give 0x53425355. The caller makes sure that
    // four bytes exist from `at`.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

void PutLe32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) { b[at + i] = static_cast<std::uint8_t>(v >> (8 * i)); }
}

}  // namespace

UsbServiceTest::UsbServiceTest() : host(chip.Model<sim::UsbHostModel>())
{
    g_halTraceDualCtx = HAL_TRACE_DUALRAM_CTX_T{};
    capture = ::testing::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".pcap";
    EXPECT_TRUE(host.Capture(capture));
    // What the loader's start-up does for the services' data: nothing open, no task.
    g_UctlsStatus = UCTLS_STATUS_CLOSE;
    g_UctlsDeviceDesc = nullptr;
    g_UctlsId = -1;
    g_UctlsMbx = UCTLS_NO_MBX;
    g_UctlsChargerStatus = UCTLS_CHARGER_STATUS_DISCONNECTED;
    g_umssBoMbx = UMSS_NO_MBX;
    g_umssBoIdTask = 0xFF;
    g_uatTaskMbx = UAT_NO_MBX;
    g_uatTaskId = 0xFF;
    g_uat_stran_callbck = nullptr;
}

// Has to be called from the test's task, since the wait sleeps. The service is opened and its mode
// chosen before the cable is reported and the host attached, so that the host enumerates the
// device in that mode.
bool UsbServiceTest::OpenAndConnect(unsigned mode, std::uint8_t mbx)
{
    uctls_Open(mbx, 0, 0, 0, nullptr);
    uctls_ChangeMode(static_cast<UCTLS_ID_T>(mode));
    uctls_ChargerStatus(UCTLS_CHARGER_STATUS_CONNECTED);
    host.Attach(sim::UsbPeer::Host);
    return WaitFor([&] { return host.GetState() == sim::UsbHostModel::State::Configured; });
}

void UsbServiceTest::RunInTask(std::function<void()> body, sim::Time limit)
{
    // The host lets go at the end, so that its polling stops and the system can go quiet.
    g_body = [this, body = std::move(body)] {
        body();
        host.Detach();
    };
    // The lambda only creates the task; the body starts when the kernel schedules it. Going quiet
    // before `limit` is required as well as the body finishing.
    const sim::RunResult r = sx_sim::RunKernel(chip, [] { sx_sim::StartTask("Usb test", 100, BodyTask, nullptr, 2048); }, limit);
    EXPECT_TRUE(sx_sim::WentQuiet(r)) << "stopped with " << static_cast<int>(r.reason) << ": " << r.message;
    EXPECT_FALSE(g_body) << "the test's task did not finish";
}

bool UsbServiceTest::WaitFor(const std::function<bool()>& until, std::uint32_t ticks)
{
    // The condition is tested before the time, so it gets one last look after the final sleep, and
    // a limit of 0 still tests it once. Time passes in steps of 16: a limit of 20 tests at 0, 16
    // and 32 and then gives up.
    for (std::uint32_t waited = 0; !until(); waited += kPollTicks) {
        if (waited >= ticks) { return false; }
        sxr_Sleep(kPollTicks);
    }
    return true;
}

namespace {
sim::UsbTransferResult Await(const std::function<void(sim::UsbHostModel::Done)>& start,
                             std::uint32_t ticks = UsbServiceTest::kTransferTicks)
{
    // Shared: a transfer that ends after the wait gave up still has somewhere to write.
    auto done = std::make_shared<bool>(false);
    auto got = std::make_shared<sim::UsbTransferResult>();
    // The result is stored before the flag is raised, so a waiter that sees the flag finds the
    // result complete. The callback owns both by shared pointer and refers to nothing on this
    // stack.
    start([done, got](const sim::UsbTransferResult& r) {
        *got = r;
        *done = true;
    });
    if (!UsbServiceTest::WaitFor([&] { return *done; }, ticks)) { return {sim::UsbTransferResult::kGone, {}}; }
    return *got;
}
}  // namespace

sim::UsbTransferResult UsbServiceTest::Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                               std::uint16_t index, std::uint16_t length, Bytes out)
{
    const sim::UsbSetupPacket setup {requestType, request, value, index, length};
    // Capturing by reference is enough here, because Await calls the lambda before it starts to
    // wait; `out` is moved on just once.
    return Await([&](sim::UsbHostModel::Done done) { host.Control(setup, std::move(out), std::move(done)); });
}

sim::UsbTransferResult UsbServiceTest::BulkOut(unsigned ep, Bytes data, std::uint32_t ticks)
{
    return Await([&](sim::UsbHostModel::Done done) { host.BulkOut(ep, std::move(data), std::move(done)); }, ticks);
}

sim::UsbTransferResult UsbServiceTest::BulkIn(unsigned ep, std::uint32_t length, std::uint32_t ticks)
{
    return Await([&](sim::UsbHostModel::Done done) { host.BulkIn(ep, length, std::move(done)); }, ticks);
}

void UsbServiceTest::ClearHalt(std::uint8_t ep)
{
    // A standard request to an endpoint, with feature 0, its halt. `ep` is the endpoint address,
    // including the direction bit 0x80 for an IN endpoint.
    EXPECT_EQ(Control(0x02, 1, 0, ep, 0).status, 0) << "CLEAR_FEATURE of endpoint " << int(ep);
}

std::string UsbServiceTest::Tshark(const std::string& fields, const std::string& filter) const
{
    return sim::TsharkFields(capture, fields, filter);
}

// The wrapper is 31 bytes whatever the command's size: a 10-byte `cdb` fills bytes 15 to 24 and
// the rest stay zero. Its own numbers are little-endian, unlike those inside the SCSI command.
// Byte 14 carries the full size of `cdb`, though at most 16 bytes are copied.
Bytes BotHost::Cbw(std::uint32_t tag, std::uint32_t length, bool toHost, std::uint8_t lun, const Bytes& cdb)
{
    Bytes b(31, 0);
    PutLe32(b, 0, 0x43425355);
    PutLe32(b, 4, tag);
    PutLe32(b, 8, length);
    b[12] = toHost ? 0x80 : 0;
    b[13] = lun;
    b[14] = static_cast<std::uint8_t>(cdb.size());
    std::memcpy(b.data() + 15, cdb.data(), std::min<std::size_t>(cdb.size(), 16));
    return b;
}

// Goes through the command, data and status stages in turn; a `length` of 0 leaves out the data
// stage. A stall in the data stage is recorded and its halt cleared, and the status is read all
// the same, because the device still owes one for the command.
BotResult BotHost::Command(std::uint8_t lun, const Bytes& cdb, std::uint32_t length, bool toHost, const Bytes& out)
{
    BotResult r;
    r.tag = ++tag_;
    EXPECT_EQ(t_.BulkOut(out_, Cbw(r.tag, length, toHost, lun, cdb)).status, 0) << "CBW";
    if (length != 0) {
        r.data = toHost ? t_.BulkIn(in_, length) : t_.BulkOut(out_, out);
        if (r.data.status == sim::UsbTransferResult::kStalled) {
            r.dataStalled = true;
            t_.ClearHalt(static_cast<std::uint8_t>(toHost ? (0x80 | in_) : out_));
        }
    }
    r.csw = t_.BulkIn(in_, 13);
    if (r.csw.status == sim::UsbTransferResult::kStalled) {   // a halt met at the status stage: clear, read again
        r.statusStalled = true;
        t_.ClearHalt(static_cast<std::uint8_t>(0x80 | in_));
        r.csw = t_.BulkIn(in_, 13);
    }
    // Only a 13-byte status wrapper with the right signature is taken apart; otherwise residue and
    // status keep their initial values and the caller has the raw transfer in `csw`. The tag must
    // be the one sent, or the status belongs to another command.
    if (r.csw.status == 0 && r.csw.data.size() == 13 && Le32(r.csw.data, 0) == 0x53425355) {
        EXPECT_EQ(Le32(r.csw.data, 4), r.tag);
        r.residue = Le32(r.csw.data, 8);
        r.status = r.csw.data[12];
    }
    return r;
}

BotResult BotHost::Read10(std::uint8_t lun, std::uint32_t lba, std::uint16_t count, std::uint32_t blockSize)
{
    // Block address and count are big-endian in the command: lba 0x00012345 is sent as 00 01 23
    // 45, and a count of 8 as 00 08.
    const Bytes cdb {0x28, 0, static_cast<std::uint8_t>(lba >> 24), static_cast<std::uint8_t>(lba >> 16),
                     static_cast<std::uint8_t>(lba >> 8), static_cast<std::uint8_t>(lba), 0,
                     static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count), 0};
    return Command(lun, cdb, count * blockSize, true);
}

BotResult BotHost::Write10(std::uint8_t lun, std::uint32_t lba, const Bytes& data, std::uint32_t blockSize)
{
    // `data` should be whole blocks, since the division drops a remainder: 1024 bytes at 512 a
    // block give a count of 2.
    const std::uint32_t count = static_cast<std::uint32_t>(data.size() / blockSize);
    const Bytes cdb {0x2A, 0, static_cast<std::uint8_t>(lba >> 24), static_cast<std::uint8_t>(lba >> 16),
                     static_cast<std::uint8_t>(lba >> 8), static_cast<std::uint8_t>(lba), 0,
                     static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count), 0};
    return Command(lun, cdb, static_cast<std::uint32_t>(data.size()), false, data);
}

void BotHost::ResetRecovery()
{
    // Pending transfers go first, so that none is left over to mix with the next command. The
    // class reset comes before the two halts are cleared, the order Bulk-Only Transport sets for
    // reset recovery.
    t_.host.CancelTransfers();
    EXPECT_EQ(t_.Control(0x21, 0xFF, 0, 0, 0).status, 0) << "Bulk-Only Mass Storage Reset";
    t_.ClearHalt(static_cast<std::uint8_t>(0x80 | in_));
    t_.ClearHalt(static_cast<std::uint8_t>(out_));
}

int BotHost::GetMaxLun()
{
    const sim::UsbTransferResult r = t_.Control(0xA1, 0xFE, 0, 0, 1);
    // -1 stands for a request that failed or did not return exactly one byte. The value is the
    // highest unit number, so 0 means one unit.
    return r.status == 0 && r.data.size() == 1 ? r.data[0] : -1;
}

}  // namespace usb_test
