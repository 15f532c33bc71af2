#include "spal_vitac.h"

#include "bb_accel.h"
#include "spal_wait.h"

namespace {
UINT32 Addr(const void* p) { return static_cast<UINT32>(reinterpret_cast<uintptr_t>(p)); }
}  // namespace

extern "C" void spal_VitacFullDecoding(const SPAL_VITAC_DEC_CFG_T* cfg, UINT32* out)
{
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
