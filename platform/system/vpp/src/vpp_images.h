// The VoC programs' images: read-only data of fixed sizes whose first words
// name the program part (four ASCII characters, the first in the top byte) and
// its version; what follows is the part's body. A table of them is laid out one
// after the other in a region of main memory where the VoC's DMA reaches them,
// each put (back) in place on its use: the memory is cleared at every start of
// the chip.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "cs_types.h"

namespace vpp {

constexpr UINT32 ImageIdOf(const char (&text)[5])
{
    return static_cast<UINT32>(static_cast<UINT8>(text[0])) << 24 |
           static_cast<UINT32>(static_cast<UINT8>(text[1])) << 16 |
           static_cast<UINT32>(static_cast<UINT8>(text[2])) << 8 | static_cast<UINT8>(text[3]);
}

struct ImageDesc {
    UINT32 id;
    UINT32 bytes;
};

// A table of images: their offsets in the region and their constant bytes.
template <const auto& Table>
class ImageSet {
public:
    static constexpr std::size_t kCount = Table.size();
    static constexpr UINT32 kVersion = 1;

    static constexpr std::array<UINT32, kCount + 1> Offsets()
    {
        std::array<UINT32, kCount + 1> offsets {};
        for (std::size_t i = 0; i < kCount; ++i) { offsets[i + 1] = offsets[i] + Table[i].bytes; }
        return offsets;
    }
    static constexpr auto kOffsets = Offsets();
    // Where the images end, rounded up for what follows them.
    static constexpr UINT32 kEnd = (kOffsets.back() + 31u) & ~31u;
    static_assert([] {
        for (const ImageDesc& d : Table) {
            if (d.bytes % 4 != 0) { return false; }
        }
        return true;
    }());

    // Image i in the region at `base`, put there when it is not.
    static INT32* Place(UINT8* base, std::size_t i)
    {
        UINT8* place = base + kOffsets[i];
        if (std::memcmp(place, kData[i], 8) != 0) { std::memcpy(place, kData[i], Table[i].bytes); }
        return reinterpret_cast<INT32*>(place);
    }

private:
    template <std::size_t I>
    struct Data {
        static constexpr auto kWords = [] {
            std::array<UINT32, Table[I].bytes / 4> words {};
            words[0] = Table[I].id;
            words[1] = kVersion;
            return words;
        }();
    };
    template <std::size_t... I>
    static constexpr std::array<const UINT32*, sizeof...(I)> DataTable(std::index_sequence<I...>)
    {
        return {Data<I>::kWords.data()...};
    }
    static constexpr auto kData = DataTable(std::make_index_sequence<kCount>());
};

}  // namespace vpp
