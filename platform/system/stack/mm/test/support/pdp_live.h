// A PDP context through osmo-sgsn and osmo-ggsn of the network on loopback, for the live tests
// that run the real SM and SNDCP over whatever carries LLC's frames (the Gb double, or RLC/MAC
// and the layer-1 stand-in on the live cell): the test stands as the framework, asks SM for a
// context on APN "internet", sends N-PDUs on SNDCP's queue and takes those SNDCP hands up.
#pragma once

#include <functional>
#include <vector>

#include "cs_types.h"

namespace pdp_live {

using Bytes = std::vector<u8>;

// Runs the chip until `done` holds; false once `maxMs` of simulated time passed without.
using WaitUntil = std::function<bool(const std::function<bool()>& done, u32 maxMs)>;

inline constexpr u8 kNsapi = 5;
inline constexpr u8 kGgsnTun[4] = {10, 45, 0, 1};   // the GGSN's tun in its namespace answers pings

// What SM's user learns of the accepted context.
struct Context {
    u8 smIndex = 0;
    u8 address[4] = {};
};

// The framework asks for a context on APN "internet" with an IPv4 address from the network;
// reliability class 3 keeps LLC unacknowledged. The address the GGSN gave comes back in the
// confirmation, after SNDCP took up the NSAPI (a fatal failure otherwise).
void Activate(Context& ctx, const WaitUntil& wait);
// The context let go; the confirmation names it.
void Deactivate(const Context& ctx, const WaitUntil& wait);

// An IPv4 ICMP echo request of `payload` octets.
Bytes EchoRequest(const u8 from[4], const u8 to[4], u16 seq, size_t payload);
// The framework's N-PDU on SNDCP's queue, unacknowledged, and SNDCP told of it.
void SendNpdu(const Bytes& packet);
// The N-PDUs SNDCP handed up since the last call.
std::vector<Bytes> TakeNpdus();
// The echo reply to `request` from the GGSN's tun: whole and unchanged but for what the answer
// changes (addresses swapped, type 0), its checksums right (non-fatal failures otherwise).
void ExpectEchoReply(const Context& ctx, const Bytes& request, const Bytes& reply);
// An echo request of each payload size to the GGSN's tun, each answered within 10 s.
void PingTheGgsn(const Context& ctx, const WaitUntil& wait, const std::vector<size_t>& payloads);

}  // namespace pdp_live
