// hx41-trace: reads the host link of a module (the simulator's TCP port, or a capture of the
// stream), prints its records one per line with their up-time, and sends the host's commands.
// With --usb the link is the USB host monitor's bulk pair (hx41-sim --usb-host-link): memory
// reads, writes and the restart go as the monitor's commands, and its answers and event words
// are printed; the target's trace port is switched to USB through the map engine, and its
// records are printed as over the UART.
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "hal_host_usb.h"
#include "host_commands.h"
#include "sxs_rmt.h"
#include "trace_view.h"
#include "usb_monitor.h"

namespace {

// A call's answer carries its result itself.
constexpr std::uint32_t kResultAnswerId = SXS_RMT_RESULT_VALUE | 1u;

constexpr char kUsage[] =
    "usage: hx41-trace (--connect PORT | --capture FILE) [options]\n"
    "  --connect PORT          the simulator's host link on 127.0.0.1:PORT (hx41-sim --host-link tcp:PORT)\n"
    "  --usb                   the link is the USB host monitor's (hx41-sim --usb-host-link tcp:PORT):\n"
    "                          only --read, --write and --restart; answers, event words and (unless\n"
    "                          --no-tx-on) the trace, switched to USB, are printed\n"
    "  --capture FILE          a recorded stream (hx41-sim --host-link pipe:FILE)\n"
    "  --no-tx-on              leave the target's trace transmission as it is\n"
    "  --level MODULE=MAP      a module's level map, e.g. 0=0xFFFF\n"
    "  --read ADDR:SIZE[:UNIT] read memory (UNIT 1, 2 or 4 bytes)\n"
    "  --write ADDR:HEX[:UNIT] write memory, e.g. 0x82380000:0102a0ff\n"
    "  --post MBX:VALUE        post an event whose first word is VALUE\n"
    "  --call ADDR[:P1..:P4]   call a function with parameters by value; the answer shows its result\n"
    "  --restart               restart the target\n"
    "  --bcpu-break ADDR       plant a break at an address of the BCPU program\n"
    "  --bcpu-regs             show the registers the stopped BCPU saved\n"
    "  --bcpu-continue, --bcpu-step  let the stopped BCPU go on, or run it to its next break point\n"
    "  --seconds N             stop after N seconds (default: when the target closes the link)\n";

// Base 0 takes the base from the prefix: 0x10 is 16, 010 is 8, 10 is 10. Text that starts with no
// number gives 0.
std::uint32_t Number(const std::string& text)
{
    return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
}

// Cuts at every sep and keeps empty parts: "0x10:4" gives two, "a::b" three. Text without sep,
// even empty text, comes back as one part, so element 0 can be read without a check.
std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(sep, start)) != std::string::npos; start = at + 1) {
        parts.push_back(text.substr(start, at - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

// Two digits make one byte, in the order written: 0102a0ff gives 01 02 a0 ff. The 0x put before
// each pair makes Number read it as hex, where a bare 08 would be taken as octal.
trace::Bytes HexBytes(const std::string& hex)
{
    trace::Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) { bytes.push_back(static_cast<std::uint8_t>(Number("0x" + hex.substr(i, 2)))); }
    return bytes;
}

// One command from the command line; empty when it is malformed.
trace::Bytes ParseCommand(const std::string& option, const std::string& value)
{
    const std::vector<std::string> p = Split(value, option == "--level" ? '=' : ':');
    const auto unit = [&](std::size_t i) { return static_cast<std::uint8_t>(p.size() > i ? Number(p[i]) : 1); };
    if (option == "--level" && p.size() == 2) { return trace::SetTraceLevel(static_cast<std::uint8_t>(Number(p[0])), static_cast<std::uint16_t>(Number(p[1]))); }
    if (option == "--read" && p.size() >= 2) { return trace::ReadMemory(Number(p[0]), static_cast<std::uint16_t>(Number(p[1])), unit(2), 'r'); }
    if (option == "--write" && p.size() >= 2) { return trace::WriteMemory(Number(p[0]), unit(2), HexBytes(p[1])); }
    if (option == "--post" && p.size() == 2) { return trace::PostValue(static_cast<std::uint8_t>(Number(p[0])), Number(p[1])); }
    if (option == "--bcpu-break") { return trace::PlantBcpuBreak(Number(value)); }
    if (option == "--bcpu-regs") { return trace::ReadBcpuContext(); }
    if (option == "--bcpu-continue") { return trace::BcpuCommand(SPAL_GDB_CMD_CONTINUE); }
    if (option == "--bcpu-step") { return trace::BcpuCommand(SPAL_GDB_CMD_STEP); }
    // p[0] is the function's address, so five parts leave four parameters; false marks each as
    // passed by value.
    if (option == "--call" && !p.empty() && p.size() <= 5) {
        std::vector<std::pair<bool, std::uint32_t>> params;
        for (std::size_t i = 1; i < p.size(); ++i) { params.emplace_back(false, Number(p[i])); }
        return trace::Call(Number(p[0]), kResultAnswerId, params);
    }
    return {};
}

// Tries again about every 100 ms until the time is up (--seconds when given, otherwise 10 s), then
// returns -1. The time is looked at after an attempt, so at least one is made. The caller owns the
// returned descriptor.
int Connect(int port, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds > 0 ? seconds : 10);
    for (;;) {   // the simulator may not listen yet
        // Each attempt takes a new socket: POSIX leaves a socket's state unspecified after a
        // failed connect, so the old one is closed and not used again.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) { return fd; }
        ::close(fd);
        if (std::chrono::steady_clock::now() > until) { return -1; }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The same commands for the USB host monitor: reads answered under their own request id.
trace::Bytes ParseUsbCommand(const std::string& option, const std::string& value, std::uint8_t rid)
{
    const std::vector<std::string> p = Split(value, ':');
    // Subtracting 1 in unsigned arithmetic checks both ends at once: size 0 wraps to 0xFFFFFFFF
    // and is refused, while 1 and HAL_HOST_USB_MAX_READ itself pass.
    if (option == "--read" && p.size() >= 2 && Number(p[1]) - 1 < HAL_HOST_USB_MAX_READ) { return trace::usb::Read(Number(p[0]), static_cast<std::uint16_t>(Number(p[1])), rid); }
    if (option == "--write" && p.size() >= 2) { return trace::usb::Write(Number(p[0]), HexBytes(p[1])); }
    // Options with no counterpart here, such as --level or --post, give an empty command, which
    // main reports as bad.
    return {};
}

// The caller keeps printed, the number of lines already shown, between calls, so each line comes
// out once. The flush makes them appear at once even when the output goes to a pipe.
void PrintNew(const trace::TraceView& view, std::size_t& printed)
{
    for (; printed < view.Lines().size(); ++printed) {
        const trace::Line& line = view.Lines()[printed];
        std::printf("%10u  %s\n", line.tick, line.text.c_str());
    }
    std::fflush(stdout);
}

// The monitor's frames: a read's answer with the address it was asked for, an event word, the
// steps of the trace switch; and the trace frames, printed as over the UART.
void PrintUsb(int fd, trace::usb::ReplyReader& reader, const std::vector<std::uint32_t>& readAddress,
              trace::usb::TraceSwitch& traceSwitch, trace::TraceView& view, std::size_t& printed)
{
    for (trace::usb::Reply r; reader.Next(r);) {
        if (r.trace) {
            view.Feed(r.data);
            PrintNew(view, printed);
            continue;
        }
        // Ids 254 and 255 belong to the trace switch, so their answers must be caught before the
        // READ output below, which has no address for them.
        if (!r.IsEvent() && r.rid >= trace::usb::TraceSwitch::kFirstId) {
            // The switch is a chain: an answer yields the next command, which goes out on the same
            // link; an empty one means there is nothing to send.
            const trace::Bytes next = traceSwitch.Next(r);
            if (!next.empty()) { (void)!::write(fd, next.data(), next.size()); }
            if (traceSwitch.Failed() != nullptr) { std::fprintf(stderr, "hx41-trace: no trace over USB: %s\n", traceSwitch.Failed()); }
            continue;
        }
        if (r.IsEvent()) {
            std::printf("EVENT 0x%08x%s\n", static_cast<unsigned>(r.Event()), r.checked ? "" : " (bad check byte)");
            continue;
        }
        // rid is one byte and the table has 256 entries, so any id is a valid index; an id that
        // was not asked for shows address 0.
        std::printf("READ 0x%08x:", static_cast<unsigned>(readAddress[r.rid]));
        for (std::uint8_t b : r.data) { std::printf(" %02x", b); }
        std::printf("%s\n", r.checked ? "" : " (bad check byte)");
    }
    std::fflush(stdout);
}


}  // namespace

// Checks and builds all commands first, then opens the link, sends, and reads until the stream
// ends or the time is up. Returns 2 for a bad command line, 1 when the link cannot be opened and 0
// otherwise.
int main(int argc, char** argv)
{
    int port = 0;
    std::string capture;
    bool txOn = true;
    bool usb = false;
    double seconds = 0;
    // Kept as text until the options are all read, since --usb may come after a command and
    // decides how it is encoded.
    std::vector<std::pair<std::string, std::string>> asked;   // the commands as given
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--connect" && hasValue) { port = static_cast<int>(Number(argv[++i])); }
        else if (option == "--usb") { usb = true; }
        else if (option == "--capture" && hasValue) { capture = argv[++i]; }
        else if (option == "--no-tx-on") { txOn = false; }
        else if (option == "--seconds" && hasValue) { seconds = std::strtod(argv[++i], nullptr); }
        else if (option == "--restart" || option == "--bcpu-regs" || option == "--bcpu-continue" || option == "--bcpu-step") {
            asked.emplace_back(option, "");
        }
        else if (hasValue && (option == "--level" || option == "--read" || option == "--write" || option == "--post" || option == "--call" ||
                                option == "--bcpu-break")) {
            asked.emplace_back(option, argv[++i]);
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    // Exactly one of the two sources must be given: with neither, both sides are true; with both,
    // both are false; either way the usage is shown. Port 0 counts as not given.
    if ((port == 0) == capture.empty()) { std::fputs(kUsage, stderr); return 2; }
    std::vector<trace::Bytes> commands;
    std::vector<std::uint32_t> readAddress(256);   // over USB: each request id's address
    for (const auto& [option, value] : asked) {
        if (usb) {
            // Ids run from 1 to 253 and then start again: command 0 gets 1, command 252 gets 253,
            // command 253 gets 1. That leaves 0 to the event words and 254 and 255 to the trace
            // switch, whose first command joins the list later and so does not shift the count.
            const auto rid = static_cast<std::uint8_t>(commands.size() % (trace::usb::TraceSwitch::kFirstId - 1) + 1);
            commands.push_back(option == "--restart" ? trace::usb::Restart() : ParseUsbCommand(option, value, rid));
            if (option == "--read") { readAddress[rid] = Number(Split(value, ':')[0]); }
        } else {
            commands.push_back(option == "--restart" ? trace::Restart() : ParseCommand(option, value));
        }
        if (commands.back().empty()) { std::fprintf(stderr, "bad %s %s\n%s", option.c_str(), value.c_str(), kUsage); return 2; }
    }

    const int fd = capture.empty() ? Connect(port, seconds) : ::open(capture.c_str(), O_RDONLY);
    if (fd < 0) { std::fprintf(stderr, "hx41-trace: cannot open the link\n"); return 1; }
    trace::usb::TraceSwitch traceSwitch;
    // A capture has no target to answer, so this list, though checked above, is sent only over a
    // live link.
    if (capture.empty()) {
        // Put in front, so transmission is switched on before the user's commands reach the
        // target.
        if (txOn && !usb) { commands.insert(commands.begin(), trace::SetTransmission(true)); }
        if (txOn && usb) { commands.insert(commands.begin(), traceSwitch.Start()); }
        for (const trace::Bytes& c : commands) { (void)!::write(fd, c.data(), c.size()); }
    }
    trace::TraceView view;
    trace::usb::ReplyReader replies;
    std::size_t printed = 0;
    // The reading time counts from here; the wait in Connect is not part of it.
    const auto start = std::chrono::steady_clock::now();
    std::uint8_t chunk[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The 100 ms timeout brings the loop round on a silent link, so the --seconds limit is
        // still checked.
        if (::poll(&p, 1, 100) > 0) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            // 0 is the closed link or the capture's end, below 0 an error; both end the loop and
            // go on to the report of skipped bytes.
            if (n <= 0) { break; }
            if (usb) {
                replies.Feed({chunk, static_cast<std::size_t>(n)});
                PrintUsb(fd, replies, readAddress, traceSwitch, view, printed);
            } else {
                view.Feed({chunk, static_cast<std::size_t>(n)});
                PrintNew(view, printed);
            }
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > 0 && elapsed >= seconds) { break; }
    }
    ::close(fd);
    // Over USB there are two framing layers with a count each; without --usb replies is never fed
    // and its count stays 0.
    if (replies.SkippedBytes() != 0) { std::fprintf(stderr, "hx41-trace: %llu bytes outside frames skipped\n", static_cast<unsigned long long>(replies.SkippedBytes())); }
    if (view.SkippedBytes() != 0) { std::fprintf(stderr, "hx41-trace: %llu bytes outside frames skipped\n", static_cast<unsigned long long>(view.SkippedBytes())); }
    return 0;
}
