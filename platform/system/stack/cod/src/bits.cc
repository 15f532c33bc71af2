// Reading, writing and copying bit fields at any bit position.
#include "cod_bits.h"

#include <cstring>

namespace {

// Addresses single bits in an octet buffer, most significant bit first, so offset 0 is 0x80 of the
// first octet. The single-bit helpers carry both the integer writer and the unaligned copy.
int BitAt(const UINT8* buffer, long offset)
{
    return (buffer[offset >> 3] >> (7 - (offset & 7))) & 1;
}

void PutBit(UINT8* buffer, long offset, int bit)
{
    const UINT8 mask = static_cast<UINT8>(0x80u >> (offset & 7));
    if (bit != 0) {
        buffer[offset >> 3] |= mask;
    } else {
        buffer[offset >> 3] &= static_cast<UINT8>(~mask);
    }
}

}  // namespace

extern "C" int EDBitsToInt(const UINT8* Source, long SourceOffset, long Count)
{
    return static_cast<int>(cod::ReadBits(Source, SourceOffset, Count));
}

extern "C" void EDIntToBits(UINT8* Destination, long DestOffset, UINT32 Source, long Count)
{
    // Count may be at most 32, the width of Source. Only its low Count bits are written: 9 in 3
    // bits gives 001.
    for (long i = 0; i < Count; ++i) {
        PutBit(Destination, DestOffset + i, static_cast<int>((Source >> (Count - 1 - i)) & 1u));
    }
}

extern "C" void EDCopyBits(UINT8* Destination, long DestOffset, const UINT8* Source,
                           long SourceOffset, long Length)
{
    // The OR has its low three bits clear only when all three values are multiples of 8.
    if (((DestOffset | SourceOffset | Length) & 7) == 0) {
        std::memmove(Destination + DestOffset / 8, Source + SourceOffset / 8,
                     static_cast<size_t>(Length / 8));
        return;
    }
    for (long i = 0; i < Length; ++i) {
        PutBit(Destination, DestOffset + i, BitAt(Source, SourceOffset + i));
    }
}
