// A reader over the bits of a block whose unsent end is spare padding: bits at or beyond
// the given length read as the padding pattern 0x2B at their position, never as memory
// beyond the buffer.
#pragma once

#include "cod_bits.h"

namespace cod {

class PaddedBits {
public:
    PaddedBits(const UINT8* buffer, long offset, long length)
        : buffer_(buffer), pos_(offset), end_(offset + length) {}

    UINT32 Read(int count)
    {
        UINT32 value = 0;
        for (int i = 0; i < count; ++i) {
            value = (value << 1) | Bit(pos_ + i);
        }
        pos_ += count;
        return value;
    }
    bool ReadFlag() { return Read(1) == 1; }
    // H: the bit differs from the padding pattern at its position.
    bool ReadH() { return (Read(1) ^ PaddingBit(pos_ - 1)) == 1; }
    long Position() const { return pos_; }
    long Remaining() const { return end_ - pos_; }

private:
    static constexpr UINT8 kPadding = 0x2B;
    static UINT32 PaddingBit(long at) { return (kPadding >> (7 - (at & 7))) & 1u; }
    UINT32 Bit(long at) const
    {
        return at < end_ ? static_cast<UINT32>(EDBitsToInt(buffer_, at, 1)) : PaddingBit(at);
    }

    const UINT8* buffer_;
    long pos_;
    long end_;
};

}  // namespace cod
