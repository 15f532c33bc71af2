// The one loop the detector spends its time in.
#include "dtmf_goertzel.h"

float dtmf::GoertzelEnergy(std::span<const INT16> x, float c)
{
    float s1 = 0.0f;
    float s2 = 0.0f;
    for (const INT16 v : x) {
        const float s = c * s1 - s2 + static_cast<float>(v);
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * (s2 - c * s1);
}
