/*
 * Feeds the block processing scripted bursts in place of equalised samples. Install redirects both
 * equaliser entry points to the replacements here; each call to either logs its receive buffer and
 * training sequence, then takes the front burst of one shared queue. The queue and the log are
 * static and outlive a test. Install empties only the log, so bursts may be queued before it, and
 * leftovers stay until cleared.
 */
#include "soft_bit_equaliser.h"

#include "patch.h"
#include "spp_equalize.h"

namespace bcpu_test {

std::deque<ScriptedBurst>& SoftBitEqualiser::Queue()
{
    static std::deque<ScriptedBurst> queue;
    return queue;
}

std::deque<SoftBitEqualiser::Call>& SoftBitEqualiser::Calls()
{
    static std::deque<Call> calls;
    return calls;
}

namespace {

// What the BCPU runs instead of the equaliser: the next scripted burst.
void ScriptedEqualize(SPP_COMPLEX_T*, UINT8 tsc, UINT8* softBits, UINT8 bufIdx, SPP_N_BURST_RESULT_T* result)
{
    // Logged before the burst is taken, so a call that finds the queue empty is recorded too.
    SoftBitEqualiser::Calls().push_back({bufIdx, tsc});
    const ScriptedBurst b = SoftBitEqualiser::Take();
    for (unsigned k = 0; k < b.soft.size(); ++k) { softBits[k] = b.soft[k]; }
    *result = b.result;
}

BOOL ScriptedEqualizeSaic(const SPP_COMPLEX_T*, UINT8 tsc, UINT8* softBits, UINT8* saicSoftBits, UINT8 bufIdx,
                          SPP_N_BURST_RESULT_T* result)
{
    SoftBitEqualiser::Calls().push_back({bufIdx, tsc});
    const ScriptedBurst b = SoftBitEqualiser::Take();
    const std::array<UINT8, 116>& saic = b.saicSoft ? *b.saicSoft : b.soft;
    for (unsigned k = 0; k < b.soft.size(); ++k) {
        softBits[k] = b.soft[k];
        saicSoftBits[k] = saic[k];
    }
    *result = b.result;
    return TRUE;
}

}  // namespace

ScriptedBurst SoftBitEqualiser::Take()
{
    if (Queue().empty()) { return ScriptedBurst{}; }
    const ScriptedBurst b = Queue().front();
    Queue().pop_front();
    return b;
}

bool SoftBitEqualiser::Install()
{
    Calls().clear();
    // The casts drop the signatures, so each replacement must keep exactly the parameter list of
    // the function it replaces.
    return patch_ReplaceFunction(reinterpret_cast<const void*>(&spp_EqualizeNBurst),
                                 reinterpret_cast<const void*>(&ScriptedEqualize)) >= 0 &&
           patch_ReplaceFunction(reinterpret_cast<const void*>(&spp_EqualizeNBurstSaic),
                                 reinterpret_cast<const void*>(&ScriptedEqualizeSaic)) >= 0;
}

ScriptedBurst SoftBitEqualiser::FromBits(const std::uint8_t* bits, UINT8 confidence, INT16 snr)
{
    ScriptedBurst b;
    // With confidence 100 a 1 becomes 0xE4 and a 0 becomes 0x64; the mask keeps the confidence out
    // of the hard-decision bit.
    auto soft = [confidence](std::uint8_t bit) { return static_cast<UINT8>((bit ? 0x80 : 0) | (confidence & 0x7F)); };
    for (unsigned i = 0; i < 57; ++i) {
        b.soft[i] = soft(bits[i]);
        // Skips the two flags at 57 and 58, which go to the end: bit 59 lands at 57, bit 115 at
        // 113.
        b.soft[57 + i] = soft(bits[59 + i]);
    }
    b.soft[114] = soft(bits[57]);
    b.soft[115] = soft(bits[58]);
    b.result.Snr = snr;
    b.result.TOf = 16;
    b.result.Pwr = 60;
    return b;
}

}  // namespace bcpu_test
