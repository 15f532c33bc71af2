// The non-signalling test's state machine: the tool's requests, the test's states once per frame
// and the bit-error measurement of the blocks the tester loops back.
#include <algorithm>
#include <array>

#include "calib_myl1.h"
#include "calib_stub.h"
#include "calib_stub_nst.h"
#include "calib_stub_nst_internal.h"
#include "hal_clk.h"
#include "hal_sys.h"
#include "sxs_io.h"

// Requests and received blocks meet in one context that the tool can also write.
// calib_StubNstParse turns a request into a state change and an answer, and calib_StubNstProcess
// runs the step of the current state. A block lands in ReorderOut with g_block.ready set; the
// process step consumes it once, either to align the local pattern register or to compare the
// block with that register's prediction. calib_StubNstOpen must run first, since it fills the
// defaults and builds the tables that later steps index.
CALIB_STUB_NST_CTX_T g_calibStubNstCtx;

namespace {

constexpr UINT32 kTrace = SXS_TRC_MODULE(0) | SXS_TRC_LEVEL(0);
constexpr UINT32 kPerMille = 1000;
constexpr UINT8 kPnPrbs9 = 1;
constexpr UINT8 kPnPrbs15 = 3;
constexpr UINT16 kNoSpeechFrame = 0xFFFF;   // a FIFO slot no frame was pushed into

// `poly` marks the register bits whose parity becomes the next bit; bit 0 is the newest. 0x110 has
// bits 8 and 4 set, so a PRBS9 bit is the XOR of the bits 9 and 5 places earlier.
struct Pattern {
    UINT32 poly;
    UINT32 regLen;
};
constexpr Pattern kPrbs9 {0x110, 9};
constexpr Pattern kPrbs15 {0x6000, 15};

// Every register state of the longest pattern and where it sits in the sequence.
std::array<UINT16, 1u << CALIB_NST_PRBS_MAX_LEN> g_states;
// The inverse of g_states. Register 0 has no position, so BuildSequence never writes its slot.
std::array<UINT16, 1u << CALIB_NST_PRBS_MAX_LEN> g_positions;

struct PendingBlock {
    bool ready = false;
};
PendingBlock g_block;

// `results` is also the list index where the next level goes; `sum` adds levels as positive
// numbers of -dBm.
struct PowerSweep {
    UINT32 results = 0;
    UINT32 sum = 0;
};
PowerSweep g_power;

CALIB_STUB_NST_CTX_T& Nst() { return g_calibStubNstCtx; }

// 511 for 9 bits, 32767 for 15. With every register bit set, the value also serves as the
// inversion mask.
UINT32 Period(const prbs_ctx_t& prbs) { return (1u << prbs.RegLen) - 1; }

// The tool may write any count: only the list's entries are measured.
UINT32 PowerCount() { return std::min<UINT32>(Nst().powerReq.Nb, CALIB_NST_POWER_LIST_QTY); }

// Tells the tool that the request was accepted, not that the states it starts have finished.
void Answer(UINT32 request)
{
    Nst().rspcId = request + 1;
    Nst().status = 0;
}

// Walks a copy with inversion off from register 1 through the whole period, so both tables hold
// plain registers and an inverted one must be flipped before a lookup.
void BuildSequence(prbs_ctx_t& prbs)
{
    prbs_ctx_t plain = prbs;
    plain.invert = 0;
    UINT32 reg = 1;
    for (UINT32 pos = 0; pos < Period(prbs); ++pos) {
        g_states[pos] = static_cast<UINT16>(reg);
        g_positions[reg] = static_cast<UINT16>(pos);
        UINT8 bit;
        reg = GenPrbs(&plain, reg, &bit, 1);
    }
    prbs.array = g_states.data();
    prbs.array2pos = g_positions.data();
}

// Rebuilds the tables and drops the alignment, so an acquisition must follow before Measure can
// predict a block.
void ConfigurePattern()
{
    CALIB_STUB_NST_CTX_T& n = Nst();
    const Pattern& p = n.pn_type == kPnPrbs9 ? kPrbs9 : kPrbs15;
    if (n.pn_type != kPnPrbs9 && n.pn_type != kPnPrbs15) {
        sxs_fprintf(kTrace, "calib_Nst: pattern %d taken as PRBS15", static_cast<int>(n.pn_type));
        n.pn_type = kPnPrbs15;
    }
    prbs_ctx_t& prbs = n.prbs;
    prbs.poly = p.poly;
    prbs.RegLen = p.regLen;
    // A 260-bit block holds 17 windows of 15 bits, which gives 15 for PRBS15; PRBS9 gets 28 - 2 =
    // 26.
    prbs.acq_timeout = CALIB_NST_BLOCK_BITS / p.regLen - 2;
    prbs.ber_mode = n.ber_mode;
    prbs.invert = n.invert ? 1 : 0;
    prbs.acq_threshold = n.acq_threshold;
    prbs.acq_lost_threshold = n.acq_lost_threshold;
    prbs.PosRtAligned = 0;
    prbs.RegRtAligned = 0;
    BuildSequence(prbs);
    calib_NstAcquireReset();
}

// The tool reaches the whole context: a pattern description it changed is built again from
// `pn_type` before any of it sizes a loop or indexes a table.
bool PatternIntact(const prbs_ctx_t& prbs)
{
    const bool known = (prbs.poly == kPrbs9.poly && prbs.RegLen == kPrbs9.regLen) ||
                       (prbs.poly == kPrbs15.poly && prbs.RegLen == kPrbs15.regLen);
    // Align indexes array2pos with the register, so both the pointer and the register's range
    // matter. `known` comes first because RegLen sets the shift in Period.
    return known && prbs.array == g_states.data() && prbs.array2pos == g_positions.data() &&
           prbs.RegRtAligned <= Period(prbs);
}

// The register that predicts the bit at `end` from the `RegLen` bits before it.
UINT16 SeedBefore(const prbs_ctx_t& prbs, const UINT8* bits, UINT32 end)
{
    UINT32 shifted = 0;
    // The newest bit ends in bit 0, so `shifted` is the register that outputs bits[end - 1]; one
    // step more gives the one for bits[end]. `end` must be at least RegLen, or the index wraps.
    for (UINT32 i = end - prbs.RegLen; i < end; ++i) { shifted = (shifted << 1) | bits[i]; }
    UINT8 last;
    return static_cast<UINT16>(GenPrbs(&prbs, shifted, &last, 1));
}

// Keeps the register in its transmitted form but looks up the position by the plain value: for
// inverted PRBS9, 0x1FE is plain 1, position 0.
void Align(prbs_ctx_t& prbs, UINT32 reg)
{
    prbs.RegRtAligned = reg;
    const UINT32 plain = prbs.invert ? reg ^ Period(prbs) : reg;
    prbs.PosRtAligned = plain != 0 ? prbs.array2pos[plain] : 0;
}

// Looks for the pattern in the block; once found the register is aligned with the block's end.
void Acquire()
{
    CALIB_STUB_NST_CTX_T& n = Nst();
    prbs_ctx_t& prbs = n.prbs;
    // Each block is searched afresh, so a window matched in an earlier block cannot be confirmed
    // by this one.
    calib_NstAcquireReset();
    acquire_fsm_t fsm {};
    // The first window starts where RegLen earlier bits exist for its seed. For PRBS15 the windows
    // start at 15, 30 and so on up to 240.
    for (UINT32 offset = prbs.RegLen; offset + prbs.RegLen <= CALIB_NST_BLOCK_BITS; offset += prbs.RegLen) {
        acquire_fsm(&prbs, SeedBefore(prbs, n.ReorderOut, offset), n.ReorderOut, offset, &fsm);
        // DONE shows one call after the confirming window: a clean PRBS15 block matches at 15,
        // verifies at 30 and is reported at 45.
        if (fsm.state != ACQUIRE_DONE) { continue; }
        // Generation restarts at the first matching window. With fsm.offset 15, the remaining 245
        // bits bring the register to the first bit after this block.
        const UINT32 rest = CALIB_NST_BLOCK_BITS - fsm.offset;
        Align(prbs, GenPrbs(&prbs, fsm.seed, n.PrbsOut + fsm.offset, rest));
        sxs_fprintf(kTrace, "ACQUIRE_DONE,Ber=%d", static_cast<int>(computeBer(n.PrbsOut + fsm.offset, n.ReorderOut + fsm.offset, rest)));
        n.NstState = NST_BER_CACULATION_STATE;
        return;
    }
}

void Measure()
{
    CALIB_STUB_NST_CTX_T& n = Nst();
    prbs_ctx_t& prbs = n.prbs;
    // Continues from the register kept since the last block, not from received bits, so a wrong
    // bit counts once and does not spoil later predictions.
    const UINT32 reg = GenPrbs(&prbs, prbs.RegRtAligned, n.PrbsOut, CALIB_NST_BLOCK_BITS);
    const UINT32 errors = computeBer(n.PrbsOut, n.ReorderOut, CALIB_NST_BLOCK_BITS);
    // The threshold is per mille. With the default 200, 52 errors give 52000 against 200 * 260 =
    // 52000 and still count; 53 mean the alignment is lost, and that block enters no total.
    if (errors * kPerMille > prbs.acq_lost_threshold * CALIB_NST_BLOCK_BITS) {
        sxs_fprintf(kTrace, "ACQUIRE_LOST,Ber=%d", static_cast<int>(errors));
        n.NstState = NST_ACQUIRE_STATE;
        return;
    }
    Align(prbs, reg);
    n.num_bits += CALIB_NST_BLOCK_BITS;
    n.num_errors += errors;
    ++n.measuretimes;
    CALIB_NST_MEAS_T& m = n.ServMeasCfg;
    m.TotalBit += CALIB_NST_BLOCK_BITS;
    m.TotalBitSub += CALIB_NST_BLOCK_BITS;
    m.WrongBitCumul += errors;
    m.WrongBitCumulSub += errors;
    m.RxQualFull = sl1_RxQual(m.WrongBitCumul, m.TotalBit);
    m.RxQualSub = sl1_RxQual(m.WrongBitCumulSub, m.TotalBitSub);
    sxs_fprintf(kTrace, "Ber_Caculate,Ber=%d bits = %d  fn = %d", static_cast<int>(errors), static_cast<int>(n.num_bits),
                static_cast<int>(g_calibStubGlobalCtx.fn));
}

// Two indexes run through the list: powerReq.Index is the next entry to open, g_power.results the
// next to receive a level. They advance separately because a call to myl1_Monit need not deliver a
// result.
void MeasurePowers()
{
    CALIB_STUB_NST_CTX_T& n = Nst();
    const UINT32 count = PowerCount();
    // The count is read again on each call, as the tool may change it; zero ends the measurement
    // without a division.
    if (g_power.results >= count) {
        if (count != 0) {
            sxs_fprintf(kTrace, "Average Power measure is -%i dBm for 0x%x", static_cast<int>(g_power.sum / count),
                        static_cast<unsigned>(count));
        }
        n.NstState = NST_SYNC_STATE;
        return;
    }
    // When all entries have been opened, the last is opened again until the results are in.
    // `count` is at least 1 here, so the subtraction cannot wrap.
    const UINT32 open = std::min(n.powerReq.Index, count - 1);
    UINT8 mon = 0;
    UINT8 burst = 0;
    if (n.powerReq.Index < count) { ++n.powerReq.Index; }
    if (myl1_Monit(n.powerReq.List[open].arfcn, n.band, 0, g_calibStubGlobalCtx.t2, &mon, &burst)) {
        CALIB_NST_POWER_T& entry = n.powerReq.List[g_power.results];
        entry.level = mon;
        g_power.sum += mon;
        ++g_power.results;
        sxs_fprintf(kTrace, "Power measure is -%i dBm for 0x%x", static_cast<int>(mon), entry.arfcn);
    }
}

}  // namespace

void calib_NstTakeSpeechFrame(const HAL_SPEECH_DEC_IN_T* frame)
{
    if (frame->codecMode == kNoSpeechFrame || frame->bfi != 0) { return; }
    // Bits are packed 16 to a word, lowest first: bit 17 of the block is bit 1 of word 1.
    for (UINT32 i = 0; i < CALIB_NST_BLOCK_BITS; ++i) {
        Nst().ReorderOut[i] = static_cast<UINT8>((frame->decInBuf[i / 16] >> (i % 16)) & 1u);
    }
    g_block.ready = true;
}

extern "C" {

void calib_StubNstOpen(void)
{
    CALIB_STUB_NST_CTX_T& n = Nst();
    // Wiped before the defaults go in; ConfigurePattern follows them because it copies the pattern
    // type, mode and thresholds from the context.
    n = CALIB_STUB_NST_CTX_T {};
    n.pn_type = kPnPrbs15;
    n.ber_mode = 3;
    n.acq_threshold = 250;
    n.acq_lost_threshold = 200;
    n.syncPhase = 1;
    n.logEnable = 0;
    n.tsc = 255;
    g_block = PendingBlock {};
    g_power = PowerSweep {};
    calib_NstRadioReset();
    ConfigurePattern();
    (void)hal_SwRequestClk(HAL_FourCC("CALB"), HAL_SYS_FREQ_104M);
}

UINT32 calib_GetReqState(void) { return Nst().NstReqState; }
UINT32 calib_GetReqCurrState(void) { return Nst().NstReqCurrState; }
void calib_SetReqCurrState(UINT32 state) { Nst().NstReqCurrState = state; }

// Goes through the stop state, so the next process step stops the traffic channel before the test
// reaches idle.
void calib_SetNststateIdle(void)
{
    CALIB_STUB_NST_CTX_T& n = Nst();
    // The tool's request stays: the connect request that brought the test here is parsed next.
    n.NstState = NST_STOP_RX_SYNC_STATE;
    n.NstReqCurrState = 0;
    n.num_bits = 0;
    n.measuretimes = 0;
    n.num_errors = 0;
}

// Returns the state entered minus `ch`, so zero means exactly the asked state. A sync request
// enters idle from NST_NO_STATE and the stop state from receive, acquire or measure; pairs not
// listed leave the state alone.
INT32 calib_StubNstChangeState(UINT32 ch)
{
    CALIB_STUB_NST_CTX_T& n = Nst();
    UINT32 next = n.NstState;
    switch (n.NstState) {
    case NST_NO_STATE:
        if (ch == NST_SYNC_STATE) { next = NST_IDLE_STATE; }
        if (ch == NST_SIMU_LOG_STATE) { next = NST_SIMU_LOG_STATE; }
        break;
    case NST_RX_STATE:
    case NST_BER_CACULATION_STATE:
    case NST_ACQUIRE_STATE:
        if (ch == NST_ACQUIRE_STATE && n.NstState != NST_ACQUIRE_STATE) { next = ch; }
        if (ch == NST_DISCONN_STATE) { next = ch; }
        if (ch == NST_SYNC_STATE) { next = NST_STOP_RX_SYNC_STATE; }
        break;
    default: break;
    }
    n.NstState = next;
    return static_cast<INT32>(next) - static_cast<INT32>(ch);
}

void calib_StubNstParse(void)
{
    CALIB_STUB_NST_CTX_T& n = Nst();
    const UINT32 request = n.NstReqState;
    // Cleared before handling, so one write by the tool is carried out once.
    n.NstReqState = 0;
    if (request == 0) { return; }
    calib_SetReqCurrState(request);
    switch (request) {
    case CALIB_NST_CONNECT_REQ:
        sxs_fprintf(kTrace, "<=CALIB_NST_SE_BER_CONNECT_REQ");
        g_calibStubLocalCtx.state = CALIB_STUB_NST_STATE;
        // Index and results must restart together; with old results at the count, the power step
        // would end at once.
        n.powerReq.Index = 0;
        g_power = PowerSweep {};
        (void)calib_StubNstChangeState(NST_SYNC_STATE);
        break;
    case CALIB_NST_CONFIGURE_REQ:
        sxs_fprintf(kTrace, "<=CALIB_NST_SE_BER_CONFIGRURE_REQ");
        // The pattern is rebuilt in any state, but only receive and measurement move on to
        // acquisition.
        ConfigurePattern();
        (void)calib_StubNstChangeState(NST_ACQUIRE_STATE);
        break;
    case CALIB_NST_START_LOG_REQ:
        sxs_fprintf(kTrace, "<=CALIB_NST_SE_BER_START_LOG_REQ");
        n.logEnable = 1;
        break;
    case CALIB_NST_STOP_LOG_REQ:
        sxs_fprintf(kTrace, "<=CALIB_NST_SE_BER_STOP_LOG_REQ");
        n.logEnable = 0;
        break;
    case CALIB_NST_LOOP_AB_ORDER_REQ: sxs_fprintf(kTrace, "<=CALIB_NST_SE_BER_LOOP_AB_ORDER_REQ"); break;
    case CALIB_NST_SIMU_LOG_REQ:
        sxs_fprintf(kTrace, "<=CALIB_NST_SIMU_LOG_REQ");
        g_calibStubLocalCtx.state = CALIB_STUB_NST_STATE;
        n.loopback = 1;
        // Entered from any state, while calib_StubNstChangeState allows it only from NST_NO_STATE.
        n.NstState = NST_SIMU_LOG_STATE;
        break;
    case CALIB_NST_DISCONNECT_REQ:
        sxs_fprintf(kTrace, "<=CALIB_NST_SE_BER_DISCONNECT_REQ");
        n.loopback = 0;
        n.NstState = NST_DISCONN_STATE;
        break;
    default:
        // Not a request of this test: dropped unanswered, so the tool sees no success.
        sxs_fprintf(kTrace, "calib_Nst: unknown request %u dropped", static_cast<unsigned>(request));
        return;
    }
    Answer(request);
}

void calib_StubNstRxBlock(const INT8* softBits, UINT32 count)
{
    if (count != CALIB_NST_BLOCK_BITS) {
        sxs_fprintf(kTrace, "calib_Nst: block of %u bits dropped", static_cast<unsigned>(count));
        return;
    }
    // The sign carries the bit: negative is 1, zero and above is 0.
    for (UINT32 i = 0; i < count; ++i) { Nst().ReorderOut[i] = softBits[i] < 0 ? 1 : 0; }
    g_block.ready = true;
}

// Handles one state per call, and a state set here normally acts in the next. Only a repaired
// pattern goes on to Acquire at once, with the block in hand.
void calib_StubNstProcess(void)
{
    CALIB_STUB_NST_CTX_T& n = Nst();
    switch (n.NstState) {
    case NST_IDLE_STATE: n.NstState = PowerCount() != 0 ? NST_POWER_STATE : NST_SYNC_STATE; break;
    case NST_POWER_STATE: MeasurePowers(); break;
    case NST_SYNC_STATE:
        if (calib_NstSyncStep()) { n.NstState = NST_OFFSET_STATE; }
        break;
    case NST_OFFSET_STATE:
        calib_NstApplyOffset();
        n.NstState = NST_RX_STATE;
        break;
    case NST_RX_STATE:
        calib_NstStartTraffic();
        calib_NstTrafficFrame();
        g_block = PendingBlock {};   // frames before the pattern is configured count for nothing
        break;
    case NST_ACQUIRE_STATE:
    case NST_BER_CACULATION_STATE:
        calib_NstStartTraffic();   // the tool may configure in the frame RX was reached
        calib_NstTrafficFrame();
        if (!g_block.ready) { break; }
        // Cleared first, so a block is judged once; without a new one the state and totals stay as
        // they are.
        g_block.ready = false;
        if (!PatternIntact(n.prbs)) {
            sxs_fprintf(kTrace, "calib_Nst: pattern changed by the tool, set up again");
            ConfigurePattern();
            n.NstState = NST_ACQUIRE_STATE;
        }
        if (n.NstState == NST_ACQUIRE_STATE) {
            Acquire();
        } else {
            Measure();
        }
        break;
    case NST_STOP_RX_SYNC_STATE:
        calib_NstStopTraffic();
        g_block = PendingBlock {};
        n.NstState = NST_IDLE_STATE;
        break;
    case NST_DISCONN_STATE:
        calib_NstStopTraffic();
        g_block = PendingBlock {};
        n.NstState = NST_NO_STATE;
        break;
    default: break;
    }
}

}  // extern "C"
