// Writes fields most significant bit first into a buffer of fixed size, from a bit offset;
// bits beyond the buffer are counted but not written.
#pragma once

#include "cs_types.h"

class RrBitWriter {
public:
    RrBitWriter(u8* buffer, u16 octets, u16 startBit = 0)
        : buffer_(buffer), capacity_(static_cast<u16>(octets * 8)), start_(startBit), pos_(startBit) {}

    void Put(u32 value, u8 bits)
    {
        PutAt(pos_, value, bits);
        pos_ = static_cast<u16>(pos_ + bits);
    }
    // Writes a field at bit At (a field already written is rewritten).
    void PutAt(u16 at, u32 value, u8 bits)
    {
        for (int i = bits - 1; i >= 0; --i, ++at) {
            if (at >= capacity_) { continue; }
            const u8 mask = static_cast<u8>(0x80 >> (at % 8));
            buffer_[at / 8] = static_cast<u8>(((value >> i) & 1) != 0 ? buffer_[at / 8] | mask : buffer_[at / 8] & ~mask);
        }
    }
    void PutOctets(const u8* octets, u16 bits)
    {
        for (u16 i = 0; i < bits; ++i) { Put((octets[i / 8] >> (7 - i % 8)) & 1u, 1); }
    }
    u16 Pos() const { return pos_; }
    u16 Written() const { return static_cast<u16>(pos_ - start_); }
    bool Overflowed() const { return pos_ > capacity_; }

private:
    u8* buffer_;
    u16 capacity_;
    u16 start_;
    u16 pos_;
};
