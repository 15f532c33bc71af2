/*
 * Renders one snapshot of the link's counters as report text and changes none of them. Each piece
 * is formatted into a small buffer and appended to one string, so a line may be built from several
 * pieces and takes its newline from whichever piece ends it. The traffic and lag totals come out
 * even when zero, while the lists of seconds and of slowest frames appear just when they hold
 * something.
 */
#include <cstdio>
#include <string>

#include "sim/trx_link.h"

namespace sim {

std::string FormatTrxLinkStats(const TrxLinkStats& s)
{
    // One buffer serves every piece, and snprintf cuts a piece at 255 characters. Lists of numbers
    // are therefore added one number at a time, which leaves their total length unbounded.
    char line[256];
    std::string text;
    const auto add = [&](const char* format, auto... args) {
        std::snprintf(line, sizeof line, format, args...);
        text += line;
    };
    // Arguments pass through varargs unconverted, so each must have exactly the type that %llu
    // names, whatever std::uint64_t is on the platform.
    const auto u = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
    add("trx: frames %llu, power-ons %llu, commands %llu, clock indications %llu\n", u(s.frames), u(s.powerOns),
        u(s.commands), u(s.clockIndications));
    add("trx: downlink bursts %llu, per timeslot", u(s.downlinkBursts));
    for (std::uint64_t n : s.downlinkPerTimeslot) { add(" %llu", u(n)); }
    add("\ntrx: late bursts %llu (TS0 %llu), frames without TS0 %llu, frames short of 8 bursts %llu\n",
        u(s.lateBursts), u(s.lateTs0Bursts), u(s.framesWithoutTs0), u(s.incompleteFrames));
    add("trx: uplink bursts %llu, idle indications %llu, bad datagrams %llu\n", u(s.uplinkBursts), u(s.uplinkNope),
        u(s.badDatagrams));
    add("trx: lag max %.2f frames (%.2f after the clock's first 2 s, of it at most %.2f the simulator's own work); "
        "frames by lag <0.25 %llu, <0.5 %llu, <1 %llu, <2 %llu, <4 %llu, more %llu\n",
        s.maxLagFrames, s.maxSettledLagFrames, s.maxSettledOwnLagFrames, u(s.lagHistogram[0]), u(s.lagHistogram[1]), u(s.lagHistogram[2]), u(s.lagHistogram[3]),
        u(s.lagHistogram[4]), u(s.lagHistogram[5]));
    // "trx: WHAT in the clock's seconds S...", the line's end left to the caller.
    const auto seconds = [&](const char* what, const auto& kept, unsigned count) {
        add("trx: %s in the clock's seconds", what);
        for (unsigned i = 0; i < count; ++i) { add(" %u", static_cast<unsigned>(kept[i])); }
    };
    if (s.laggingSecondsCount != 0) {
        seconds("lagging 2 frames or more", s.laggingSeconds, s.laggingSecondsCount);
        add("\n");
    }
    if (s.lateTs0SecondsCount != 0) {
        seconds("TS0 bursts late", s.lateTs0Seconds, s.lateTs0SecondsCount);
        add("\n");
    }
    if (s.framesWithoutTs0SecondsCount != 0) {
        seconds("frames without TS0", s.framesWithoutTs0Seconds, s.framesWithoutTs0SecondsCount);
        add("; the link's lag there at most %.2f frames\n", s.maxLagAtFramesWithoutTs0);
    }
    // A zero hostUs marks an unused entry, and used entries are taken to fill the array from the
    // front.
    if (s.slowestFrames[0].hostUs != 0) {
        add("trx: slowest frames after 2 s (clock s: host ms, woken late ms, processor ms, page faults, preemptions)");
        for (const auto& f : s.slowestFrames) {
            if (f.hostUs == 0) { break; }
            // Tenths are cut, not rounded: hostUs 2370 gives 2 and 370 / 100 = 3, printed as 2.3.
            // A clockMs of 12045 prints as 12.045.
            add(" %u.%03u: %u.%u, %u.%u, %u.%u, %u, %u;", static_cast<unsigned>(f.clockMs / 1000),
                static_cast<unsigned>(f.clockMs % 1000), static_cast<unsigned>(f.hostUs / 1000),
                static_cast<unsigned>(f.hostUs % 1000 / 100), static_cast<unsigned>(f.wokeLateUs / 1000),
                static_cast<unsigned>(f.wokeLateUs % 1000 / 100), static_cast<unsigned>(f.processorUs / 1000),
                static_cast<unsigned>(f.processorUs % 1000 / 100), static_cast<unsigned>(f.pageFaults),
                static_cast<unsigned>(f.preemptions));
        }
        // Replaces the last entry's semicolon. The check on entry 0 guarantees that at least one
        // entry was written.
        text.back() = '\n';
    }
    return text;
}

}  // namespace sim
