// The soft-bit tier of the radio tests: the equaliser replaced through the BCPU's patch units by
// one that hands out scripted soft bits and measurements, burst by burst, so that the block
// processing is tested apart from equalisation. The samples captured are ignored.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

#include "cs_types.h"
#include "spp_types.h"

namespace bcpu_test {

struct ScriptedBurst {
    std::array<UINT8, 116> soft {};   // 114 data soft bits, then the stealing flags hl, hu
    SPP_N_BURST_RESULT_T result {};
    // The interference canceller's copy, in a frame that runs it; none: the same soft bits.
    std::optional<std::array<UINT8, 116>> saicSoft;
};

class SoftBitEqualiser {
public:
    // Takes patch units for the equaliser and the interference-cancelling one (after the
    // BCPU's start, which frees the units); false when none was free.
    static bool Install();
    // Bursts handed out in order; a burst asked with none queued gets soft bits of no
    // confidence.
    static void Push(const ScriptedBurst& burst) { Queue().push_back(burst); }
    static void Clear() { Queue().clear(); }
    static std::size_t Left() { return Queue().size(); }
    // The bursts handed out so far (receive buffer and training sequence of each call).
    struct Call {
        UINT8 bufIdx;
        UINT8 tsc;
    };
    static std::deque<Call>& Calls();
    // The next queued burst, taken off the queue.
    static ScriptedBurst Take();

    // A burst of libosmocoding's layout (57 data bits, hl, hu, 57 data bits; one bit a byte),
    // every bit with the given confidence (1-127), measured at snr dB and on time.
    static ScriptedBurst FromBits(const std::uint8_t* bits, UINT8 confidence, INT16 snr);

private:
    static std::deque<ScriptedBurst>& Queue();
};

}  // namespace bcpu_test
