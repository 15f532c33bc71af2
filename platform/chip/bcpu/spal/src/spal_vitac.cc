/*
 * Drives the Viterbi decoder and the Viterbi equaliser, two separate units. Each call copies its
 * configuration and buffer addresses into registers, starts the unit and waits until it is idle,
 * so the results are complete on return.
 */
#include "spal_vitac.h"

#include "bb_accel.h"
#include "bb_dsp.h"
#include "spal_wait.h"

namespace {
UINT32 Addr(const void* p) { return static_cast<UINT32>(reinterpret_cast<uintptr_t>(p)); }
}  // namespace

extern "C" void spal_VitacFullDecoding(const SPAL_VITAC_DEC_CFG_T* cfg, UINT32* out)
{
    // The code description is dereferenced without a check, so cfg->code must be set; its
    // polynomials are copied into the unit, while the puncturing table is passed by address.
    const SPAL_CONV_CODE_T* code = cfg->code;
    for (UINT32 i = 0; i < BB_POLY_QTY; ++i) { hwp_bbVitac->poly[i] = code->polySet[i]; }
    hwp_bbVitac->codeCfg = code->codeCfg;
    hwp_bbVitac->polySel = code->polySel;
    hwp_bbVitac->punctAddr = Addr(code->punct);
    hwp_bbVitac->nbBits = cfg->nbBits;
    hwp_bbVitac->srcAddr = Addr(cfg->softBits);
    hwp_bbVitac->dstAddr = Addr(out);
    hwp_bbVitac->command = BB_VITAC_CMD_DECODE;
    spal_WaitIdle("Viterbi unit status: busy", [] { return (hwp_bbVitac->status & BB_VITAC_BUSY) == 0; });
}

extern "C" BOOL spal_VitacBusy(void)
{
    return (hwp_bbVitac->status & BB_VITAC_BUSY) ? TRUE : FALSE;
}

extern "C" void spal_VitacEqualize(const SPAL_VITAC_EQU_CFG_T* cfg, UINT8* decisions, UINT32* metrics)
{
    // The unit takes the shift as 17 - shift in 2048s: shifts up to 3 read as 4 (0x6800).
    const UINT32 shift = cfg->metricShift < 4 ? 4u : (cfg->metricShift > 17 ? 17u : cfg->metricShift);
    // The soft shift and the start state are cut to 4 bits so that they can't spill into
    // neighbouring fields; nbSymbols is not cut and has to fit below them.
    hwp_bbViteq->cfg = cfg->nbSymbols | ((17u - shift) << BB_VITEQ_SHIFT_SHIFT) |
                       (UINT32{cfg->softShift & 0xFu} << BB_VITEQ_SOFT_SHIFT) |
                       (UINT32{cfg->startState & 0xFu} << BB_VITEQ_START_SHIFT) | (cfg->backward ? BB_VITEQ_BACKWARD : 0u);
    hwp_bbViteq->tap0 = cfg->tap0;
    hwp_bbViteq->sampleAddr = Addr(cfg->samples);
    hwp_bbViteq->bmSumAddr = Addr(cfg->bmSum);
    hwp_bbViteq->decisionAddr = Addr(decisions);
    hwp_bbViteq->metricAddr = Addr(metrics);
    hwp_bbViteq->command = BB_VITEQ_CMD_EQUALIZE;
    spal_WaitIdle("Viterbi equaliser status: busy", [] { return (hwp_bbViteq->status & BB_VITEQ_BUSY) == 0; });
}
