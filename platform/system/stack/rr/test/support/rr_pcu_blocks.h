// The network's side of the packet data channel, as octets: the CCCH's packet IMMEDIATE
// ASSIGNMENTs, the PACCH's assignments and PACKET UPLINK ACK/NACK, downlink RLC data blocks; and
// the readings of what the mobile sends (uplink RLC data blocks, PACKET DOWNLINK ACK/NACK). What
// the MAC's tests post to RR and the scripted PCU puts on the air share them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "cs_types.h"

namespace rr_test {

using Bytes = std::vector<u8>;

// Writes fields most significant bit first; Block pads with 0x2B to a radio block.
struct Bits {
    Bytes out;
    u32 pos = 0;
    Bits& Put(u32 value, u8 bits);
    Bytes Block(size_t octets = 23) const;
};

// Request reference octets of {ra, fn} (TS 44.018 10.5.2.30).
Bytes ReqRef(u8 ra, u32 fn);

// ---- The CCCH (TS 44.018 9.1.18 with the IA Rest Octets of 10.5.2.16) ----

// What IMMEDIATE ASSIGNMENT's dedicated mode or TBF octet says.
inline constexpr u8 kIaUplinkTbf = 0x1, kIaDownlinkTbf = 0x3, kIaFirstOfTwo = 0x4;

// The PDCH of a packet IMMEDIATE ASSIGNMENT: timeslot, TSC, carrier (or, with `hopping`, a direct
// mobile allocation of the first carrier, MAIO 1, HSN 1) and timing advance.
struct IaChannel {
    u8 tn = 2;
    u8 tsc = 5;
    u16 arfcn = 0x20;
    u8 ta = 7;
    bool hopping = false;
};
// The packet IMMEDIATE ASSIGNMENT answering {ra, fn} with the rest octets `rest`.
Bytes PacketIa(u8 dedOrTbf, const IaChannel& channel, const Bits& rest, u8 ra, u32 fn);

// H H 00 1 < Packet Uplink Assignment >, dynamic allocation, no polling, no starting time.
struct IaDynamicUplink {
    u8 tfi = 5;
    u8 usf = 3;
    u8 cs = 1;            // channel coding command: 0 CS-1 .. 3 CS-4
    bool tlliBlockCs = false;   // true: TLLI blocks in the commanded scheme, false: CS-1
    u8 gamma = 4;
};
Bits IaRest(const IaDynamicUplink& ul);
// H H 00 0 < Packet Uplink Assignment >: a single block at the starting time {t1, t3, t2}, gamma 9.
Bits IaSingleBlock(u8 t1, u8 t3, u8 t2);
// H H 01 < Packet Downlink Assignment > for `tlli`, TA valid; `polled` asks for the PACKET CONTROL
// ACKNOWLEDGEMENT at the starting time {t1, t3, t2}.
struct IaDownlink {
    u32 tlli = 0;
    u8 tfi = 6;
    bool acknowledged = true;
    u8 gamma = 2;
    bool polled = true;
    u8 t1 = 0, t3 = 0, t2 = 0;
};
Bits IaRest(const IaDownlink& dl);
// H H 1 < Second Part Packet Assignment >.
Bits IaSecondPart();
// Frame fn as a starting time: T1', T3 and T2 (TS 44.018 10.5.2.38).
struct StartingTime {
    u8 t1, t3, t2;
};
StartingTime StartingTimeOf(u32 fn);

// ---- The PACCH (TS 44.060 11.2) ----

// A downlink control block's MAC header: payload type, RRBP, S/P, USF.
u32 CtrlHdr(u8 payloadType, bool polled, u8 rrbp = 0, u8 usf = 0);

// PACKET DOWNLINK ASSIGNMENT (11.2.7) addressed by TLLI or by the global downlink TFI 4.
struct Pda {
    u32 tlli = 0;
    u8 macMode = 0;        // 0 dynamic, 2 fixed
    u8 rlcMode = 1;        // 0 acknowledged, 1 unacknowledged
    u8 ctrlAck = 0;
    u8 ts = 0x70;          // timeslots 1-3
    int tfi = 3;           // -1: none
    int ta = 5;
    int relStart = -1;     // relative starting time, -1 none
    bool byTfi = false;
    bool polled = false;   // RRBP 0
    u8 usf = 0;
};
Bytes PdaBlock(const Pda& p);

// PACKET UPLINK ASSIGNMENT (11.2.29) to `tlli` in its GPRS form, dynamic allocation: timing
// advance, uplink TFI, the USF of each timeslot given (-1: not assigned), no starting time;
// optionally RLC_DATA_BLOCKS_GRANTED.
struct Pua {
    u32 tlli = 0;
    u8 cs = 0;                  // channel coding command: 0 CS-1 .. 3 CS-4
    bool tlliBlockCs = false;   // true: TLLI blocks in the commanded scheme, false: CS-1
    u8 ta = 3;
    u8 tfi = 0;
    std::array<int, 8> usf{-1, -1, -1, -1, -1, -1, -1, -1};
    int granted = -1;
    u8 usfGranularity = 0;
};
Bytes PuaBlock(const Pua& p);

// PACKET UPLINK ACK/NACK (11.2.28) in its GPRS form: the received block bitmap's bit for BSN
// (ssn - 64 + i) mod 128 is bit 63 - i of `rbb` (the oldest first on the air).
struct Puan {
    u8 tfi = 0;
    u8 cs = 1;
    bool final = false;
    u8 ssn = 0;
    u64 rbb = 0;
    std::optional<u32> tlli;   // contention resolution
    bool polled = false;
    u8 rrbp = 0;
    u8 usf = 0;
};
Bytes PuanBlock(const Puan& p);

// ---- RLC data blocks (TS 44.060 10.2, 10.3) in CS-1 ----

// A downlink data block: RRBP/S/P/USF, TFI, FBI, BSN and the length indicators (with M and E as
// given) before `data`, padded with 0x2B.
struct DlData {
    u8 usf = 0;
    bool polled = false;
    u8 rrbp = 0;
    u8 tfi = 0;
    bool fbi = false;
    u8 bsn = 0;
    std::vector<u8> lis;   // each: LI << 2 | M << 1 | E, the last one's E 1
    Bytes data;
};
Bytes DlDataBlock(const DlData& d);

// An uplink data block as read: its header, length indicators and data octets (after TLLI and PFI).
struct UlData {
    u8 cv = 0;
    u8 tfi = 0;
    u8 bsn = 0;
    bool si = false;
    std::optional<u32> tlli;
    std::optional<u8> pfi;
    std::vector<u8> lis;   // LI << 2 | M << 1 | E as sent
    Bytes data;
};
// An RLC data block's data octets after its three of header in CS-1 to CS-4 (`cs` 0-3).
inline constexpr std::array<u8, 4> kDataOctets{20, 30, 36, 50};
// Reads an uplink data block in coding scheme `cs` (0 CS-1 .. 3 CS-4); none for a control block
// or one whose length indicators run past its data.
std::optional<UlData> ReadUlData(const Bytes& block, u8 cs = 0);

// A PACKET DOWNLINK ACK/NACK (11.2.6) as read from an uplink control block.
struct Pdan {
    u8 tfi = 0;
    bool final = false;
    u8 ssn = 0;
    u64 rbb = 0;   // as Puan's
    bool channelRequest = false;
};
std::optional<Pdan> ReadPdan(const Bytes& block);
// The TLLI of a PACKET RESOURCE REQUEST (11.2.16) read from an uplink control block; none for
// another message or one addressed by its global TFI.
std::optional<u32> ReadPrrTlli(const Bytes& block);
// Whether an uplink control block carries a PACKET CONTROL ACKNOWLEDGEMENT.
bool IsPacketControlAck(const Bytes& block);

}  // namespace rr_test
