#include <cstdio>
#include <string>

#include "sim/trx_link.h"

namespace sim {

std::string FormatTrxLinkStats(const TrxLinkStats& s)
{
    char line[256];
    std::string text;
    const auto add = [&](const char* format, auto... args) {
        std::snprintf(line, sizeof line, format, args...);
        text += line;
    };
    const auto u = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
    add("trx: frames %llu, power-ons %llu, commands %llu, clock indications %llu\n", u(s.frames), u(s.powerOns),
        u(s.commands), u(s.clockIndications));
    add("trx: downlink bursts %llu, per timeslot", u(s.downlinkBursts));
    for (std::uint64_t n : s.downlinkPerTimeslot) { add(" %llu", u(n)); }
    add("\ntrx: late bursts %llu (TS0 %llu), frames without TS0 %llu, frames short of 8 bursts %llu\n",
        u(s.lateBursts), u(s.lateTs0Bursts), u(s.framesWithoutTs0), u(s.incompleteFrames));
    add("trx: uplink bursts %llu, idle indications %llu, bad datagrams %llu\n", u(s.uplinkBursts), u(s.uplinkNope),
        u(s.badDatagrams));
    add("trx: lag max %.2f frames (%.2f after the clock's first 2 s); frames by lag <0.25 %llu, <0.5 %llu, <1 %llu, "
        "<2 %llu, <4 %llu, more %llu\n",
        s.maxLagFrames, s.maxSettledLagFrames, u(s.lagHistogram[0]), u(s.lagHistogram[1]), u(s.lagHistogram[2]), u(s.lagHistogram[3]),
        u(s.lagHistogram[4]), u(s.lagHistogram[5]));
    if (s.laggingSecondsCount != 0) {
        add("trx: lagging 2 frames or more in the clock's seconds");
        for (unsigned i = 0; i < s.laggingSecondsCount; ++i) { add(" %u", static_cast<unsigned>(s.laggingSeconds[i])); }
        add("\n");
    }
    if (s.lateTs0SecondsCount != 0) {
        add("trx: TS0 bursts late in the clock's seconds");
        for (unsigned i = 0; i < s.lateTs0SecondsCount; ++i) { add(" %u", static_cast<unsigned>(s.lateTs0Seconds[i])); }
        add("\n");
    }
    if (s.slowestFrames[0].hostUs != 0) {
        add("trx: slowest frames after 2 s (clock s: host ms, woken late ms, page faults, preemptions)");
        for (const auto& f : s.slowestFrames) {
            if (f.hostUs == 0) { break; }
            add(" %u.%03u: %u.%u, %u.%u, %u, %u;", static_cast<unsigned>(f.clockMs / 1000), static_cast<unsigned>(f.clockMs % 1000),
                static_cast<unsigned>(f.hostUs / 1000), static_cast<unsigned>(f.hostUs % 1000 / 100),
                static_cast<unsigned>(f.wokeLateUs / 1000), static_cast<unsigned>(f.wokeLateUs % 1000 / 100),
                static_cast<unsigned>(f.pageFaults), static_cast<unsigned>(f.preemptions));
        }
        text.back() = '\n';
    }
    return text;
}

}  // namespace sim
