// Median of a run of 16-bit samples without sorting or extra memory: count down through the
// distinct values from the largest until more than half of the samples are at or above the
// value reached.
#include <limits>

#include "sxr_tls.h"

namespace {

template <typename T>
T Median(const T* data, u16 len)
{
    if (len == 0) { return 0; }
    const u32 half = len / 2u;
    u32 atOrAbove = 0;      // samples at or above `value`
    T value = 0;
    T previous = 0;         // the value of the round before
    bool first = true;
    for (;;) {
        // The largest value below the previous round's value, with its multiplicity.
        bool found = false;
        T largest = std::numeric_limits<T>::lowest();
        u32 count = 0;
        for (u16 i = 0; i < len; ++i) {
            if (!first && data[i] >= value) { continue; }
            if (!found || data[i] > largest) {
                largest = data[i];
                count = 1;
                found = true;
            } else if (data[i] == largest) {
                ++count;
            }
        }
        previous = value;
        const u32 before = atOrAbove;
        value = largest;
        atOrAbove += count;
        if (atOrAbove > half) {
            if (len % 2 != 0) { return value; }
            // The two middle samples: this value, and the one above it unless this value fills
            // both middle places.
            const T upper = (!first && before == half) ? previous : value;
            return static_cast<T>(((static_cast<s32>(upper) + static_cast<s32>(value)) * 128) >> 8);
        }
        first = false;
    }
}

}  // namespace

extern "C" u16 sxr_ComputeMedian_u16(const u16* Data, u16 Len)
{
    return Median(Data, Len);
}

extern "C" s16 sxr_ComputeMedian_s16(const s16* Data, u16 Len)
{
    return Median(Data, Len);
}
