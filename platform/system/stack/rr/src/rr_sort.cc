// The generic in-place sort RR uses for ARFCN lists and cell records.
#include "rr_util.h"

namespace {

void SwapBytes(u8* a, u8* b, u16 size)
{
    if (a == b) { return; }
    for (u16 i = 0; i < size; ++i) {
        const u8 t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

// Index of the median of elements i, j, k.
u16 MedianOf3(const u8* base, u16 size, rr_Cmp_t cmp, u16 i, u16 j, u16 k)
{
    const void* a = base + i * size;
    const void* b = base + j * size;
    const void* c = base + k * size;
    if (cmp(a, b) < 0) {
        if (cmp(b, c) < 0) { return j; }
        return cmp(a, c) < 0 ? k : i;
    }
    if (cmp(a, c) < 0) { return i; }
    return cmp(b, c) < 0 ? k : j;
}

}  // namespace

extern "C" void qSort(void* Base, u16 Nb, u16 Size, rr_Cmp_t Cmp)
{
    u8* base = static_cast<u8*>(Base);
    // The smaller part is sorted by recursion and the larger one by the loop, so the depth
    // stays below log2(Nb).
    while (Nb > 1) {
        if (Nb == 2) {
            if (Cmp(base, base + Size) > 0) { SwapBytes(base, base + Size, Size); }
            return;
        }
        const u16 pivot = MedianOf3(base, Size, Cmp, 0, Nb / 2, Nb - 1);
        SwapBytes(base, base + pivot * Size, Size);
        // base[lt] always holds a value equal to the pivot: [0, lt) below, [lt, i) equal,
        // (gt, Nb) above.
        u16 lt = 0;
        u16 i = 1;
        u16 gt = Nb - 1;
        while (i <= gt) {
            const int c = Cmp(base + i * Size, base + lt * Size);
            if (c < 0) {
                SwapBytes(base + lt * Size, base + i * Size, Size);
                ++lt;
                ++i;
            } else if (c > 0) {
                SwapBytes(base + i * Size, base + gt * Size, Size);
                --gt;
            } else {
                ++i;
            }
        }
        const u16 below = lt;
        const u16 above = static_cast<u16>(Nb - 1 - gt);
        u8* high = base + (gt + 1) * Size;
        if (below < above) {
            qSort(base, below, Size, Cmp);
            base = high;
            Nb = above;
        } else {
            qSort(high, above, Size, Cmp);
            Nb = below;
        }
    }
}

extern "C" int rr_ArfcnCmp(const void* a, const void* b)
{
    const u16 x = *static_cast<const u16*>(a);
    const u16 y = *static_cast<const u16*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}
