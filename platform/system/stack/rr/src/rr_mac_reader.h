// Reads fields of an RLC/MAC block most significant bit first; past the length it was given it
// reads the block's padding octets (0x2B) instead of memory.
#pragma once

#include "cod_bits.h"
#include "cs_types.h"

class MacReader {
public:
    MacReader(const u8* buffer, long offset, long length) : buffer_(buffer), start_(offset), pos_(offset), end_(offset + length) {}

    u32 Get(int bits)
    {
        u32 v;
        if (pos_ + bits <= end_) {
            v = static_cast<u32>(EDBitsToInt(buffer_, pos_, bits));
            pos_ += bits;
            return v;
        }
        v = 0;
        for (int i = 0; i < bits; ++i, ++pos_) {
            const u8 octet = pos_ < end_ ? buffer_[pos_ / 8] : kPadding;
            v = (v << 1) | ((octet >> (7 - pos_ % 8)) & 1u);
        }
        return v;
    }
    u8 Bit() { return static_cast<u8>(Get(1)); }
    void Skip(long bits) { pos_ += bits; }
    const u8* Buffer() const { return buffer_; }
    long Pos() const { return pos_; }
    long Read() const { return pos_ - start_; }
    long Left() const { return end_ - pos_; }

private:
    static constexpr u8 kPadding = 0x2B;
    const u8* buffer_;
    long start_;
    long pos_;
    long end_;
};
