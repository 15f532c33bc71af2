/*
 * Encodes the network's packet channel messages into octets and decodes the mobile's uplink
 * blocks. The builders append fields to a Bits in the order they go on the air, and Block then
 * pads the result to its full length. IMMEDIATE ASSIGNMENT is put together from a fixed part and
 * separately built rest octets. Control blocks are read back through a BitReader and data blocks
 * octet by octet; a block that is too short or of another type gives an empty result or false.
 */
#include "rr_pcu_blocks.h"

namespace rr_test {

// Appends the low `bits` bits of the value, at most 32, and drops higher ones. A zero octet is
// added whenever pos enters a new one, so only ones need writing. Put(0b11, 2).Put(0, 2).Put(1, 1)
// leaves 0xC8 and pos 5.
Bits& Bits::Put(u32 value, u8 bits)
{
    for (int i = bits - 1; i >= 0; --i, ++pos) {
        if (pos / 8 >= out.size()) { out.push_back(0); }
        if ((value >> i) & 1) { out[pos / 8] = static_cast<u8>(out[pos / 8] | 0x80 >> pos % 8); }
    }
    return *this;
}

Bytes Bits::Block(size_t octets) const
{
    Bytes b = out;
    const u32 used = pos % 8;
    // The padding keeps its place within the octet: with 5 bits used the mask is 0x07 and 0x2B
    // gives 0x03. Content already longer than `octets` is not cut.
    if (used != 0) { b.back() = static_cast<u8>(b.back() | (0x2B & (0xFF >> used))); }
    while (b.size() < octets) { b.push_back(0x2B); }
    return b;
}

Bytes ReqRef(u8 ra, u32 fn)
{
    const StartingTime t = StartingTimeOf(fn);
    // T3's six bits straddle the two octets. Frame 2000 has T1' 1, T3 11 and T2 24, which gives
    // 0x09 and 0x78.
    return {ra, static_cast<u8>(t.t1 << 3 | t.t3 >> 3), static_cast<u8>((t.t3 & 7) << 5 | t.t2)};
}

StartingTime StartingTimeOf(u32 fn)
{
    // 1326 is 26 * 51, the period of the T2 and T3 pair; with T1' modulo 32 the result repeats
    // every 42432 frames.
    return {static_cast<u8>((fn / 1326) % 32), static_cast<u8>(fn % 51), static_cast<u8>(fn % 26)};
}

Bytes PacketIa(u8 dedOrTbf, const IaChannel& ch, const Bits& rest, u8 ra, u32 fn)
{
    // L2 pseudo length, RR, IMMEDIATE ASSIGNMENT, page mode; packet channel description.
    Bytes b{0x2D, 0x06, 0x3F, static_cast<u8>(dedOrTbf << 4), static_cast<u8>(0x08 | (ch.tn & 7))};
    if (ch.hopping) {
        b.push_back(static_cast<u8>(ch.tsc << 5 | 0x10));   // TSC, H, MAIO high bits 0
        b.push_back(0x41);                                   // MAIO 1, HSN 1
    } else {
        // The H bit stays 0 and the ARFCN's top two bits share the TSC's octet: TSC 5 with ARFCN
        // 871 gives 0xA3, 0x67.
        b.push_back(static_cast<u8>(ch.tsc << 5 | (ch.arfcn >> 8 & 0x03)));
        b.push_back(static_cast<u8>(ch.arfcn));
    }
    const Bytes ref = ReqRef(ra, fn);
    b.insert(b.end(), ref.begin(), ref.end());
    b.push_back(ch.ta);
    if (ch.hopping) {
        b.insert(b.end(), {0x01, 0x01});                     // mobile allocation: the first carrier
    } else {
        b.push_back(0x00);
    }
    // The rest octets fill what is left of 23: 11 octets without hopping, 10 with it. Longer rest
    // octets would lengthen the block.
    const Bytes r = rest.Block(23 - b.size());
    b.insert(b.end(), r.begin(), r.end());
    return b;
}

Bits IaRest(const IaDynamicUplink& ul)
{
    Bits r;
    // H means the padding bit inverted, and 0x2B begins with 00, so H H is written 11. The fifth
    // bit, 1 here, tells this form from the single block's 0.
    r.Put(0b11, 2).Put(0b00, 2).Put(1, 1).Put(ul.tfi, 5).Put(0, 1);         // TFI, no polling
    r.Put(0, 1).Put(ul.usf, 3).Put(0, 1).Put(0, 1);                         // dynamic: USF, granularity 1, no P0
    r.Put(ul.cs, 2).Put(ul.tlliBlockCs ? 1 : 0, 1).Put(0, 1).Put(ul.gamma, 5);   // scheme, TLLI block's, no alpha, gamma
    r.Put(0, 1).Put(0, 1);                                                  // no TA index, no starting time
    return r;
}

Bits IaSingleBlock(u8 t1, u8 t3, u8 t2)
{
    Bits r;
    r.Put(0b11, 2).Put(0b00, 2).Put(0, 1);
    r.Put(0, 1).Put(9, 5);                                                  // no alpha, gamma 9
    r.Put(0b01, 2).Put(t1, 5).Put(t3, 6).Put(t2, 5);
    return r;
}

Bits IaRest(const IaDownlink& dl)
{
    Bits r;
    r.Put(0b11, 2).Put(0b01, 2).Put(dl.tlli, 32);
    // The RLC mode bit is 1 for unacknowledged, hence the inversion.
    r.Put(1, 1).Put(dl.tfi, 5).Put(dl.acknowledged ? 0 : 1, 1).Put(0, 1).Put(dl.gamma, 5);   // TFI, RLC mode, no alpha
    r.Put(dl.polled ? 1 : 0, 1).Put(1, 1);                                  // polling, TA valid
    r.Put(0, 1);                                                            // no TA index
    r.Put(1, 1).Put(dl.t1, 5).Put(dl.t3, 6).Put(dl.t2, 5);                  // starting time
    r.Put(0, 1);                                                            // no P0
    return r;
}

Bits IaSecondPart()
{
    Bits r;
    r.Put(0b11, 2).Put(1, 1);
    return r;
}

u32 CtrlHdr(u8 payloadType, bool polled, u8 rrbp, u8 usf)
{
    // A polled control block with USF 3 and RRBP 0 is 0x40 | 8 | 3 = 0x4B.
    return static_cast<u32>(payloadType << 6 | rrbp << 4 | (polled ? 8 : 0) | (usf & 7));
}

Bytes PdaBlock(const Pda& p)
{
    Bits b;
    b.Put(CtrlHdr(1, p.polled, 0, p.usf), 8).Put(2, 6).Put(0, 2).Put(0, 1);   // header, type 2, page mode, no persistence
    if (p.byTfi) {
        b.Put(0, 1).Put(1, 1).Put(4, 5);                                   // global TFI: downlink 4
    } else {
        b.Put(0b10, 2).Put(p.tlli, 32);
    }
    b.Put(0, 1);                                                            // GPRS form
    b.Put(p.macMode, 2).Put(p.rlcMode, 1).Put(p.ctrlAck, 1).Put(p.ts, 8);
    // Optional fields follow a presence bit; a negative value writes just the 0, and later fields
    // move up.
    if (p.ta >= 0) { b.Put(1, 1).Put(static_cast<u32>(p.ta), 6); } else { b.Put(0, 1); }
    b.Put(0, 1);                                                            // no timing advance index
    b.Put(0, 1);                                                            // no P0
    b.Put(0, 1);                                                            // no frequency parameters
    if (p.tfi >= 0) { b.Put(1, 1).Put(static_cast<u32>(p.tfi), 5); } else { b.Put(0, 1); }
    b.Put(0, 1);                                                            // no power control parameters
    if (p.relStart >= 0) {
        // The first 1 marks a starting time as present, the second picks its relative form.
        b.Put(1, 1).Put(1, 1).Put(static_cast<u32>(p.relStart), 13);        // relative frame number
    } else {
        b.Put(0, 1);
    }
    b.Put(0, 1);                                                            // no measurement mapping
    b.Put(0, 1);                                                            // no release 99 additions
    return b.Block();
}

Bytes PuaBlock(const Pua& p)
{
    Bits b;
    b.Put(CtrlHdr(1, false), 8).Put(10, 6).Put(0, 2).Put(0, 1);             // header, type 10, page mode, no persistence
    b.Put(0b10, 2).Put(p.tlli, 32);                                         // TLLI
    b.Put(0, 1);                                                            // GPRS form
    b.Put(p.cs, 2).Put(p.tlliBlockCs ? 1 : 0, 1);
    b.Put(1, 1).Put(p.ta, 6).Put(0, 1);                                     // timing advance, no index
    b.Put(0, 1);                                                            // no frequency parameters
    b.Put(0b01, 2);                                                         // dynamic allocation
    b.Put(0, 1).Put(0, 1).Put(p.usfGranularity, 1);                         // not extended, no P0
    b.Put(1, 1).Put(p.tfi, 5);                                              // uplink TFI
    if (p.granted >= 0) { b.Put(1, 1).Put(static_cast<u32>(p.granted), 8); } else { b.Put(0, 1); }
    b.Put(0, 1);                                                            // no starting time
    b.Put(0, 1);                                                            // timeslot allocation without power control
    // Timeslots 0 to 7 in order, each with its own presence bit: USF 3 on timeslot 2 alone gives 0
    // 0 1 011 0 0 0 0 0.
    for (const int usf : p.usf) {
        if (usf >= 0) { b.Put(1, 1).Put(static_cast<u32>(usf), 3); } else { b.Put(0, 1); }
    }
    b.Put(0, 1);                                                            // no release 99 additions
    return b.Block();
}

Bytes PuanBlock(const Puan& p)
{
    Bits b;
    b.Put(CtrlHdr(1, p.polled, p.rrbp, p.usf), 8).Put(9, 6).Put(0, 2).Put(0b00, 2).Put(p.tfi, 5);
    b.Put(0, 1).Put(p.cs, 2);                                               // GPRS form, channel coding command
    b.Put(p.final ? 1 : 0, 1).Put(p.ssn, 7);
    // Put takes 32 bits at most, so the bitmap goes in two halves, high first; its last bit stands
    // for BSN ssn - 1.
    b.Put(static_cast<u32>(p.rbb >> 32), 32).Put(static_cast<u32>(p.rbb), 32);
    if (p.tlli) { b.Put(1, 1).Put(*p.tlli, 32); } else { b.Put(0, 1); }
    b.Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 1);                              // no TA, power control, extension, fixed
    return b.Block();
}

Bytes DlDataBlock(const DlData& d)
{
    Bytes b{static_cast<u8>(CtrlHdr(0, d.polled, d.rrbp, d.usf)), static_cast<u8>((d.tfi & 0x1F) << 1 | (d.fbi ? 1 : 0)),
            static_cast<u8>(d.bsn << 1 | (d.lis.empty() ? 1 : 0))};
    b.insert(b.end(), d.lis.begin(), d.lis.end());
    b.insert(b.end(), d.data.begin(), d.data.end());
    // This pads short blocks but also cuts: length indicators and data together have 20 octets.
    b.resize(23, 0x2B);
    return b;
}

std::optional<UlData> ReadUlData(const Bytes& whole, u8 cs)
{
    // The lengths are 23, 33, 39 and 53 octets for CS-1 to CS-4.
    const size_t octets = 3u + kDataOctets[cs & 3];
    if (whole.size() < octets || (whole[0] >> 6) != 0) { return std::nullopt; }
    const Bytes block(whole.begin(), whole.begin() + static_cast<long>(octets));   // the spare bits after the data left out
    UlData u;
    u.cv = static_cast<u8>(block[0] >> 2 & 0x0F);
    u.si = (block[0] & 0x02) != 0;
    const bool pi = (block[1] & 0x40) != 0, ti = (block[1] & 0x01) != 0;
    u.tfi = static_cast<u8>(block[1] >> 1 & 0x1F);
    u.bsn = static_cast<u8>(block[2] >> 1);
    size_t at = 3;
    bool more = (block[2] & 1) == 0;
    // A low bit of 0 announces another length indicator; the bounds check ends a chain that never
    // closes.
    while (more) {
        if (at >= block.size()) { return std::nullopt; }
        u.lis.push_back(block[at]);
        more = (block[at++] & 1) == 0;
    }
    // TLLI and PFI are flagged in the second octet but lie behind the length indicators, TLLI
    // first, so `at` must have passed those already.
    if (ti) {
        if (at + 4 > block.size()) { return std::nullopt; }
        u.tlli = static_cast<u32>(block[at]) << 24 | block[at + 1] << 16 | block[at + 2] << 8 | block[at + 3];
        at += 4;
    }
    if (pi) {
        if (at >= block.size()) { return std::nullopt; }
        u.pfi = static_cast<u8>(block[at++] >> 1);
    }
    size_t sum = 0;
    // The length is the upper six bits: 0x1D counts 7 octets. ScriptedPcu::Reassemble cuts frames
    // by these lengths without checking again, so an overrun has to be refused here.
    for (u8 li : u.lis) { sum += li >> 2; }
    if (at + sum > block.size()) { return std::nullopt; }
    u.data.assign(block.begin() + static_cast<long>(at), block.end());
    return u;
}

namespace {

// Bits of an uplink control block, most significant first.
struct BitReader {
    // A reference, so the block must outlive the reader.
    const Bytes& b;
    u32 pos = 0;
    std::optional<u32> Get(u8 bits)
    {
        // A read past the end leaves pos where it was, so a shorter read could still succeed
        // afterwards; callers therefore check each result.
        if (pos + bits > b.size() * 8) { return std::nullopt; }
        u32 v = 0;
        for (u8 i = 0; i < bits; ++i, ++pos) { v = v << 1 | (b[pos / 8] >> (7 - pos % 8) & 1); }
        return v;
    }
};

// The uplink control block's message type, after its MAC header of payload type 01.
std::optional<u32> UplinkControlType(BitReader& r)
{
    const auto header = r.Get(8);
    if (!header || (*header >> 6) != 1) { return std::nullopt; }
    return r.Get(6);
}

}  // namespace

std::optional<Pdan> ReadPdan(const Bytes& block)
{
    BitReader r{block};
    if (UplinkControlType(r) != 2u) { return std::nullopt; }
    // The declarators are evaluated left to right, so their order is the field order on the air.
    const auto tfi = r.Get(5), fai = r.Get(1), ssn = r.Get(7), high = r.Get(32), low = r.Get(32), crd = r.Get(1);
    if (!tfi || !fai || !ssn || !high || !low || !crd) { return std::nullopt; }
    return Pdan{.tfi = static_cast<u8>(*tfi), .final = *fai != 0, .ssn = static_cast<u8>(*ssn),
                .rbb = static_cast<u64>(*high) << 32 | *low, .channelRequest = *crd != 0};
}

std::optional<u32> ReadPrrTlli(const Bytes& block)
{
    BitReader r{block};
    if (UplinkControlType(r) != 5u) { return std::nullopt; }
    const auto accessType = r.Get(1);
    // The access type is optional; when present, its two bits are read only to step over them.
    if (!accessType || (*accessType != 0 && !r.Get(2))) { return std::nullopt; }
    const auto byTlli = r.Get(1);
    // An empty result differs from 1 too, so a truncated block leaves here along with one
    // addressed by TFI.
    if (byTlli != 1u) { return std::nullopt; }
    return r.Get(32);
}

bool IsPacketControlAck(const Bytes& block)
{
    BitReader r{block};
    return UplinkControlType(r) == 1u;
}

}  // namespace rr_test
