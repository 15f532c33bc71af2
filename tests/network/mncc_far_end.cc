// The far end of the sample application's calls, for the live check of the booted image: a
// program on osmo-msc's external MNCC socket that answers every call the module places and
// clears, after a hold, the calls to one number itself. It prints one line per event with the
// seconds since it connected, for the check to read.
//
//   mncc_far_end SOCKET SECONDS CLEARED_NUMBER HOLD_SECONDS
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mncc_peer.h"

namespace {

using Clock = std::chrono::steady_clock;
using mncc_peer::Make;
using mncc_peer::WithCause;

constexpr double kAnswerAfter = 3.0;   // the switch assigns the traffic channel meanwhile
constexpr int kNormalClearing = 16;

// One call the switch presented. Its entry stays in the list until the program ends, also after
// release, so the flags keep spent steps from repeating. The time in connected counts only once
// isConnected is set.
struct Call {
    uint32_t ref;
    std::string called;
    Clock::time_point presented;
    Clock::time_point connected;
    bool answered = false, isConnected = false, clearing = false;
};

// Set once the socket is connected and before the first event is printed; every printed time
// counts from it.
Clock::time_point g_start;

double Since(Clock::time_point t)
{
    return std::chrono::duration<double>(t - g_start).count();
}

// A negative cause leaves the cause out of the line. The flush lets a reader on a pipe see each
// event as it happens.
void Say(const char* what, const Call& c, int cause = -1)
{
    if (cause >= 0) {
        std::printf("far end: %.1f s: %s %s, cause %d\n", Since(Clock::now()), what, c.called.c_str(), cause);
    } else {
        std::printf("far end: %.1f s: %s %s\n", Since(Clock::now()), what, c.called.c_str());
    }
    std::fflush(stdout);
}

// The pointer goes into the vector, so it holds only until the next call is added; null when no
// call has this reference.
Call* Find(std::vector<Call>& calls, uint32_t ref)
{
    for (Call& c : calls) {
        if (c.ref == ref) { return &c; }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s SOCKET SECONDS CLEARED_NUMBER HOLD_SECONDS\n", argv[0]);
        return 2;
    }
    const std::string cleared = argv[3];
    const double hold = std::atof(argv[4]);
    mncc_peer::Peer peer;
    std::string why;
    if (!peer.Connect(argv[1], 20, why)) {
        std::printf("far end: %s\n", why.c_str());
        return 1;
    }
    g_start = Clock::now();
    std::printf("far end: connected to the switch\n");
    std::fflush(stdout);
    const auto end = g_start + std::chrono::seconds(std::atoi(argv[2]));
    std::vector<Call> calls;
    while (Clock::now() < end) {
        const auto now = Clock::now();
        if (auto m = peer.Take(mncc_peer::kSetupInd)) {
            calls.push_back(Call{m->callref, m->called.number, now, {}});
            std::printf("far end: %.1f s: call from %s to %s\n", Since(now), m->calling.number, m->called.number);
            std::fflush(stdout);
            peer.Send(Make(mncc_peer::kCallProcReq, m->callref));
        }
        for (Call& c : calls) {
            // A call presented at 10.0 s is answered in the first pass at or after 13.0 s; the
            // flag keeps later passes from answering again.
            if (!c.answered && std::chrono::duration<double>(now - c.presented).count() >= kAnswerAfter) {
                peer.Send(Make(mncc_peer::kAlertReq, c.ref));
                peer.Send(Make(mncc_peer::kSetupRsp, c.ref));
                c.answered = true;
                Say("answered", c);
            }
            // The hold counts from the completed setup, not from the answer: with a hold of 5, a
            // call connected at 13.2 s is cleared from 18.2 s on. Without the clearing flag the
            // request would go out again at each pass.
            if (c.isConnected && !c.clearing && c.called == cleared &&
                std::chrono::duration<double>(now - c.connected).count() >= hold) {
                peer.Send(WithCause(mncc_peer::kDiscReq, c.ref, kNormalClearing));
                c.clearing = true;
                Say("clearing", c, kNormalClearing);
            }
        }
        if (auto m = peer.Take(mncc_peer::kSetupComplInd); m && Find(calls, m->callref)) {
            Call& c = *Find(calls, m->callref);
            c.isConnected = true;
            c.connected = now;
            Say("connected", c);
        }
        if (auto m = peer.Take(mncc_peer::kDiscInd); m && Find(calls, m->callref)) {
            Call& c = *Find(calls, m->callref);
            // Marked here too, so that the hold running out later does not send a disconnect for a
            // call the module is already ending.
            c.clearing = true;
            Say("disconnected by the module:", c, m->cause.value);
            peer.Send(WithCause(mncc_peer::kRelReq, c.ref, kNormalClearing));
        }
        // The end of a call is only printed, whichever side began it.
        for (uint32_t type : {mncc_peer::kRelInd, mncc_peer::kRelCnf, mncc_peer::kRejInd}) {
            if (auto m = peer.Take(type); m && Find(calls, m->callref)) {
                Say(type == mncc_peer::kRejInd ? "rejected" : "released", *Find(calls, m->callref), m->cause.value);
            }
        }
        // Paces the polling, so the timed steps above come up to about 20 ms late.
        usleep(20000);
    }
    // Reached whether or not a call came: the printed lines carry the outcome, and the status
    // tells only bad usage (2) or no connection (1) apart.
    return 0;
}
