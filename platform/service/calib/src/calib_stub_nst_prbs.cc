// The non-signalling test's pattern arithmetic: the O.150 generator, the acquisition of the
// tester's pattern in a received block, and the error counts.
#include "calib_stub_nst.h"
#include "calib_stub_nst_internal.h"
#include "sxs_io.h"

namespace {

// Pattern bits come from a shift register whose state goes in and out of GenPrbs, so a caller can
// carry it from block to block. acquire_fsm tests one window of received bits per call against the
// bits its seed predicts, and keeps its progress in g_acq and g_acqRetry between calls.
// calib_NstAcquireReset clears both before a new search.
constexpr UINT32 kTrace = SXS_TRC_MODULE(0) | SXS_TRC_LEVEL(0);
constexpr UINT32 kRxQualBase = 1024;

UINT32 g_acqRetry = 0;
acquire_fsm_t g_acq {ACQUIRE_INIT, 0, 0};

UINT32 Mask(const prbs_ctx_t& prbs) { return (1u << prbs.RegLen) - 1; }

UINT32 Parity(UINT32 v)
{
    v ^= v >> 16;
    v ^= v >> 8;
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return v & 1;
}

// The register cannot leave this seed: all zeros, or all ones for an inverted pattern.
bool StuckSeed(const prbs_ctx_t& prbs, UINT32 seed) { return seed == (prbs.invert ? Mask(prbs) : 0); }

const char* StateName(UINT32 state)
{
    switch (state) {
    case ACQUIRE_INIT: return "ACQUIRE_INIT";
    case ACQUIRE_VERIFY: return "ACQUIRE_VERIFY";
    case ACQUIRE_DONE: return "ACQUIRE_DONE";
    default: return "ACQUIRE_ABORT";
    }
}

// `seed` must be the register for the bit at `offset`, with RegLen bits available from there;
// RegLen may not exceed the size of `expected`.
UINT32 ErrorsAt(const prbs_ctx_t& prbs, UINT32 seed, const UINT8* input, UINT32 offset)
{
    UINT8 expected[CALIB_NST_PRBS_MAX_LEN];
    (void)GenPrbs(&prbs, seed, expected, prbs.RegLen);
    return computeBer(expected, input + offset, prbs.RegLen);
}

}  // namespace

void calib_NstAcquireReset()
{
    g_acqRetry = 0;
    g_acq = acquire_fsm_t {ACQUIRE_INIT, 0, 0};
}

extern "C" {

// An inverted register is made plain on entry and inverted again on return, so the returned value
// continues the sequence. For plain PRBS9, seed 0x100 outputs 0, bits 8 and 4 have parity 1, and
// the masked shift returns 1.
UINT32 GenPrbs(const prbs_ctx_t* prbs, UINT32 seed, UINT8* out, UINT32 n)
{
    const UINT32 mask = Mask(*prbs);
    const UINT32 flip = prbs->invert ? 1u : 0u;
    UINT32 reg = (seed ^ (prbs->invert ? mask : 0)) & mask;
    for (UINT32 i = 0; i < n; ++i) {
        out[i] = static_cast<UINT8>((reg & 1) ^ flip);
        reg = ((reg << 1) | Parity(reg & prbs->poly)) & mask;
    }
    return reg ^ (prbs->invert ? mask : 0);
}

UINT32 computeBer(const UINT8* a, const UINT8* b, UINT32 n)
{
    UINT32 errors = 0;
    for (UINT32 i = 0; i < n; ++i) { errors += (a[i] != b[i]) ? 1 : 0; }
    return errors;
}

// Grades the error ratio in 1024ths, rounded down: one error in 260 bits gives 3, level 1; two
// give 7, level 2. The 64-bit product keeps large totals from wrapping.
UINT8 sl1_RxQual(UINT32 errors, UINT32 bits)
{
    if (bits == 0) { return 0; }
    const UINT64 r = static_cast<UINT64>(errors) * kRxQualBase / bits;
    if (r > 130) { return 7; }
    if (r > 64) { return 6; }
    if (r >= 32) { return 5; }
    if (r > 15) { return 4; }
    if (r > 7) { return 3; }
    if (r > 3) { return 2; }
    if (r > 1) { return 1; }
    return 0;
}

void acquire_fsm(prbs_ctx_t* prbs, UINT16 seed, UINT8* input, UINT32 offset, acquire_fsm_t* fsm)
{
    acquire_fsm_t& s_fsm = g_acq;
    // DONE is exempt because it only hands back the stored window and does not use this seed.
    if (s_fsm.state != ACQUIRE_DONE && StuckSeed(*prbs, seed)) {
        sxs_fprintf(kTrace, "acq[%s, seed %x]=>ACQUIRE_ABORT", StateName(s_fsm.state), static_cast<unsigned>(seed));
        s_fsm.state = ACQUIRE_ABORT;
    }
    // The caller sees the state on entry to the switch, so a DONE reached below shows in the next
    // call.
    fsm->state = s_fsm.state;
    switch (s_fsm.state) {
    case ACQUIRE_INIT: {
        s_fsm.offset = offset;
        s_fsm.seed = seed;
        if (ErrorsAt(*prbs, seed, input, offset) == 0) {
            sxs_fprintf(kTrace, "acq[ACQUIRE_INIT,Ber 0]=>ACQUIRE_VERIFY");
            s_fsm.state = ACQUIRE_VERIFY;
        } else if (g_acqRetry >= prbs->acq_timeout) {
            sxs_fprintf(kTrace, "acq[ACQUIRE_INIT,Retry %d]=>ACQUIRE_ABORT", static_cast<int>(g_acqRetry));
            // Tested before the count is raised: with acq_timeout 15, the sixteenth try aborts if
            // it fails.
            s_fsm.state = ACQUIRE_ABORT;
        }
        ++g_acqRetry;
        break;
    }
    case ACQUIRE_VERIFY: {
        const UINT32 errors = ErrorsAt(*prbs, seed, input, offset);
        // One wrong bit is tolerated here, none in ACQUIRE_INIT. After a failure the search
        // resumes with the next window.
        if (errors > 1) {
            sxs_fprintf(kTrace, "acq[ACQUIRE_VERIFY,Ber %d]=>ACQUIRE_INIT", static_cast<int>(errors));
            s_fsm.state = ACQUIRE_INIT;
        } else {
            sxs_fprintf(kTrace, "acq[ACQUIRE_VERIFY,Ber %d]=>ACQUIRE_DONE", static_cast<int>(errors));
            s_fsm.state = ACQUIRE_DONE;
        }
        break;
    }
    case ACQUIRE_DONE:
        fsm->seed = s_fsm.seed;
        fsm->offset = s_fsm.offset;
        sxs_fprintf(kTrace, "acq[ACQUIRE_DONE,Retry %d]=>ACQUIRE_INIT", static_cast<int>(g_acqRetry));
        g_acqRetry = 0;
        s_fsm.state = ACQUIRE_INIT;
        break;
    default:
        // A stuck seed gets here in the same call, a timeout in the next; both use up the window
        // and restart the retry count.
        sxs_fprintf(kTrace, "acq[ACQUIRE_ABORT,Retry %d]=>ACQUIRE_INIT", static_cast<int>(g_acqRetry));
        g_acqRetry = 0;
        s_fsm.state = ACQUIRE_INIT;
        break;
    }
}

}  // extern "C"
