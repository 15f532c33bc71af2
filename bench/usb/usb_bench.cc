// Mass storage over USB: READ(10) of 8192 bytes (16 blocks) from the flash LUN, through the
// Bulk-Only transport task, the driver, the controller model and the host model's class driver;
// guest instructions and host time per read.
//
//   usb_bench [reads]     (with a count: that many reads after the enumeration, then exit)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "insn_count.h"
#include "sim/chip.h"
#include "sim/models/usb_class_drivers.h"
#include "sim_kernel.h"
#include "uctls_m.h"
#include "usb_storage_doubles.h"
#include "usb_task_port.h"

namespace {

constexpr std::uint32_t kFlashBlocks = 2048;
constexpr std::uint16_t kBlocksPerRead = 16;   // 8192 bytes
constexpr unsigned kEp = 2;

struct Run {
    bool ok = false;
    double hostSeconds = 0;
    sim::Time simulated = 0;
};

// HostTask is started with a null argument, so Reads hands it its inputs and takes back its
// results through these. The two pointers refer to locals of Reads and hold only while it runs.
usb_test::UsbTaskPort* g_port;
long g_reads;
bool g_ok;
sim::Time g_readsStart, g_readsEnd;
sim::Chip* g_chip;

void HostTask(void*)
{
    g_ok = g_port->OpenAndConnect(UCTLS_ID_UMSS);
    sim::UsbBulkOnlyHost bot(*g_port, kEp, kEp);
    // The clock is read after the connection is up, so the simulated time leaves out the
    // enumeration.
    g_readsStart = g_chip->Now();
    for (long i = 0; g_ok && i < g_reads; ++i) {
        // The modulus is 2032, a multiple of 16, so reads stay aligned and inside the LUN: read
        // 126 starts at block 2016, read 127 is back at 0.
        const auto lba = static_cast<std::uint32_t>((i * kBlocksPerRead) % (kFlashBlocks - kBlocksPerRead));
        const sim::UsbBotResult r = bot.Read10(0, lba, kBlocksPerRead);
        // A short read counts as a failure even with status 0, and the first failure ends the
        // loop.
        g_ok = r.status == 0 && r.data.data.size() == kBlocksPerRead * 512u;
    }
    g_readsEnd = g_chip->Now();
    g_port->host.Detach();
}

Run Reads(long reads)
{
    usb_test::ResetStorage(kFlashBlocks, 0);
    usb_test::ResetUsbServices();
    sim::Board board;
    sim::Chip chip(board);
    usb_test::UsbTaskPort port(chip.Model<sim::UsbHostModel>());
    g_port = &port;
    g_chip = &chip;
    g_reads = reads;
    // Stays false if the task never gets as far as connecting, so such a run is reported as
    // failed.
    g_ok = false;
    const auto start = std::chrono::steady_clock::now();
    const sim::RunResult r = sx_sim::RunKernel(chip, [] { sx_sim::StartTask("Usb host", 100, HostTask, nullptr, 2048); },
                                               sim::Seconds(600));
    Run run;
    // Covers the whole kernel run, enumeration included, unlike the simulated time.
    run.hostSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ok = g_ok && sx_sim::WentQuiet(r);
    run.simulated = g_readsEnd - g_readsStart;
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2) {
        const long reads = std::strtol(argv[1], nullptr, 10);
        const Run r = Reads(reads);
        std::printf("%ld READ(10) of 8192 bytes: %s\n", reads, r.ok ? "done" : "FAILED");
        return r.ok ? 0 : 1;
    }
    constexpr long kReads = 200;
    // No reads, only the work around them: its host time is subtracted below. With 0.5 s here and
    // 0.9 s for 200 reads, a read costs 2000 us.
    const Run base = Reads(0);
    const Run run = Reads(kReads);
    if (!base.ok || !run.ok) {
        std::printf("the reads failed\n");
        return 1;
    }
    std::printf("READ(10) of 8192 bytes through the transport task and the controller model:\n");
    std::printf("  host time per read: %.1f us\n", (run.hostSeconds - base.hostSeconds) / kReads * 1e6);
    // Needs no baseline, since HostTask's two clock readings enclose the reads alone.
    std::printf("  simulated time per read: %.2f ms\n", static_cast<double>(run.simulated) / sim::kMillisecond / kReads);
    bench::PrintGuestInstructions(
        bench::GuestInstructionsPerOperation(argv[0], {std::to_string(kReads)}, {"0"}, kReads), "read");
    return 0;
}
