// Reading the rest octets of system information bit by bit: fields past the block read as
// absent, and L/H bits are told from the padding pattern 0x2B at their position.
#pragma once

#include "cod_bits.h"
#include "cs_types.h"

class rr_SiBits {
public:
    // Buffer holds the block; reading starts at bit Offset and stops at bit End.
    rr_SiBits(const u8* Buffer, u32 Offset, u32 End) : buf_(Buffer), at_(Offset), end_(End) {}

    // Count bits (at most 32), first bit most significant; 0 and overrun set past the end.
    u32 Take(u32 Count)
    {
        if (at_ + Count > end_) {
            overrun_ = true;
            at_ = end_;
            return 0;
        }
        const u32 v = Count == 0 ? 0 : static_cast<u32>(EDBitsToInt(buf_, at_, Count));
        at_ += Count;
        return v;
    }
    bool Bit() { return Take(1) != 0; }
    // TRUE for H: the bit differs from the padding's bit at its position. Past the end: L.
    bool High()
    {
        if (at_ >= end_) {
            overrun_ = true;
            return false;
        }
        const u32 pad = (0x2Bu >> (7 - at_ % 8)) & 1u;
        return Take(1) != pad;
    }
    void Skip(u32 Count) { (void)Take(Count); }
    bool Left() const { return at_ < end_; }
    bool Overrun() const { return overrun_; }
    u32 At() const { return at_; }

private:
    const u8* buf_;
    u32 at_;
    u32 end_;
    bool overrun_ = false;
};
