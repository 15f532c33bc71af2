// hx41-sim: boots the module from its flash file and reports what happened.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "host_commands.h"
#include "kernel_memory.h"
#include "nst_tester.h"
#include "runner.h"
#include "sim/host_link.h"
#include "sim/memory.h"
#include "sim/models/sd_card.h"
#include "tool_link.h"
#include "trace_view.h"

namespace {
std::string ReadKernelMemory() { return kernel_memory::Format(kernel_memory::Read()); }
}  // namespace

int main(int argc, char** argv)
{
    sim::runner::Options options;
    std::string error;
    if (!sim::runner::ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    sim::Memory::Instance().UseFlashFile(options.flash);
    sim::Board board;
    // With a transceiver link its frames hold simulated time to the wall clock, one tie for both.
    board.paced = options.paced && options.trx.empty();
    std::unique_ptr<sim::FdLink> hostLink;
    if (!options.hostLink.empty()) {
        hostLink = sim::FdLink::Open(options.hostLink, error);
        if (hostLink == nullptr) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
        board.hostLink = hostLink.get();
    }
    // A PC tool on the USB port: hx41-trace --usb speaks to the host monitor through it.
    std::unique_ptr<sim::FdLink> usbHostLink;
    if (!options.usbHostLink.empty()) {
        usbHostLink = sim::FdLink::Open(options.usbHostLink, error, "the USB trace reader");
        if (usbHostLink == nullptr) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
    }
    std::unique_ptr<sim::SdCard> sdCard;
    if (!options.sdcard.empty()) {
        struct stat st {};
        const bool large = ::stat(options.sdcard.c_str(), &st) == 0 && std::uint64_t(st.st_size) > (2ull << 30);
        sdCard = sim::SdCard::Open(options.sdcard, large ? sim::SdCardKind::Sdhc : sim::SdCardKind::SdV2, error);
        if (sdCard == nullptr) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
        board.sdCard = sdCard.get();
    }
    // The general UARTs' peers: a terminal program on the pty, a TCP client, or files.
    std::unique_ptr<sim::FdLink> uartLinks[2];
    for (unsigned u = 0; u < 2; ++u) {
        if (options.uarts[u].where.empty()) { continue; }
        uartLinks[u] = sim::FdLink::Open(options.uarts[u].where, error, "a peer of UART " + std::to_string(u + 1));
        if (uartLinks[u] == nullptr) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
        board.uarts[u] = {uartLinks[u].get(), options.uarts[u].rtsCts};
    }
    // --trace: the PC tool inside this process; it turns the target's transmission on, as the
    // trace reader does when it connects (and again after each restart), and shows what came at
    // the end, or each line as it comes with --trace-live.
    std::vector<std::vector<std::uint8_t>> traceSettings;
    if (options.trace) {
        traceSettings.push_back(trace::SetTransmission(true));
        for (const auto& [module, levels] : options.traceLevels) { traceSettings.push_back(trace::SetTraceLevel(module, levels)); }
    }
    sim::runner::ToolLink traceLink(std::move(traceSettings));
    const auto printLine = [](const trace::Line& line) {
        if (std::holds_alternative<trace::Stamp>(line.record)) { return; }   // its tick heads the lines
        std::printf("%10u %s%s\n", static_cast<unsigned>(line.tick), line.kept ? "kept: " : "", line.text.c_str());
    };
    if (options.trace) { board.hostLink = &traceLink; }
    if (options.traceLive) {
        // Read while it goes, a line a write: nothing is held back, and a crash loses nothing
        // already traced. A reader that stops reading stalls the chip once the pipe is full,
        // which is why the records are otherwise kept to the end (a check that reads its
        // simulator's output only when the run is over would hold a paced run's clock).
        traceLink.ShowLines(printLine);
        std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    }
    // --trx: the transceiver end of a BTS's link, run on the chip's own events.
    std::unique_ptr<sim::TrxLink> trx;
    if (!options.trx.empty()) {
        std::unique_ptr<sim::TrxSockets> sockets = sim::OpenUdpTrxSockets(options.trx, error);
        if (sockets == nullptr) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
        trx = std::make_unique<sim::TrxLink>(std::move(sockets), sim::TrxLinkConfig{});
        // Every frame of a link must end within its time. A page the process touches for the
        // first time can stall it for milliseconds (on a virtual machine the hypervisor backs the
        // page too), so its memory, and what it maps later, is faulted in now, before the BTS's
        // clock runs. Without the privilege to lock memory the run goes on, saying so.
        if (::mlockall(MCL_CURRENT | MCL_FUTURE) != 0) {
            std::fprintf(stderr, "trx: memory not locked (%s): first touches of pages may lag frames\n", std::strerror(errno));
        }
    }
    // --nst-tester: a test set on the air for the calibration tool's non-signalling test, its
    // frames starting with the simulation; it hears the module's uplink.
    std::unique_ptr<sim::test::NstTester> nstTester;
    sim::runner::OnAir onAir;
    if (options.nstTester) {
        sim::test::NstTesterConfig config;
        config.cell.arfcn = options.nstTester->arfcn;
        config.cell.band = options.nstTester->band;
        config.cell.levelDbm = -60;
        config.tn = options.nstTester->tn;
        config.errorsPerFrame = options.nstTester->errors;
        nstTester = std::make_unique<sim::test::NstTester>(config);
        onAir.transmitter = &nstTester->Cell();
        onAir.receiver = &nstTester->Receiver();
    }
    std::optional<sim::runner::LiveActions> live;
    if (options.liveActions) { live.emplace(STDIN_FILENO); }
    const sim::runner::Report report =
        sim::runner::RunModule(board, options.duration, options.actions, &options.cards, trx.get(), options.audio, options.lcdPng,
                                 usbHostLink.get(), onAir, options.memory ? ReadKernelMemory : nullptr,
                                 live ? &*live : nullptr);
    if (options.trace && !options.traceLive) {
        for (const trace::Line& line : traceLink.Lines()) { printLine(line); }
    }
    std::fputs(sim::runner::Format(report).c_str(), stdout);
    if (trx != nullptr) { std::fputs(sim::FormatTrxLinkStats(trx->Stats()).c_str(), stdout); }
    std::fputs(report.memory.c_str(), stdout);
    if (report.speakerWavFailed) {
        std::fprintf(stderr, "hx41-sim: cannot write %s\n", options.audio.speakerWav.c_str());
        return 1;
    }
    return report.last.reason == sim::StopReason::Fault ? 1 : 0;
}
