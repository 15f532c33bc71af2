// Writes fields most significant bit first into a cleared buffer of fixed size; bits beyond
// it are counted but not written.
#pragma once

#include "cs_types.h"

class RrBitWriter {
public:
    RrBitWriter(u8* buffer, u16 octets) : buffer_(buffer), capacity_(static_cast<u16>(octets * 8)) {}

    void Put(u32 value, u8 bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (pos_ < capacity_ && ((value >> i) & 1) != 0) { buffer_[pos_ / 8] |= static_cast<u8>(0x80 >> (pos_ % 8)); }
            ++pos_;
        }
    }
    // Rewrites a field already written at bit At.
    void PutAt(u16 at, u32 value, u8 bits)
    {
        for (int i = bits - 1; i >= 0; --i, ++at) {
            if (at >= capacity_) { continue; }
            const u8 mask = static_cast<u8>(0x80 >> (at % 8));
            buffer_[at / 8] = static_cast<u8>(((value >> i) & 1) != 0 ? buffer_[at / 8] | mask : buffer_[at / 8] & ~mask);
        }
    }
    u16 Pos() const { return pos_; }
    bool Overflowed() const { return pos_ > capacity_; }

private:
    u8* buffer_;
    u16 capacity_;
    u16 pos_ = 0;
};
