// The DMA engine's FCS and GEA passes for the tests: the kernel's FCS tool and libosmocore's
// GEA3, so that frames carry real check sequences and real ciphering.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

extern "C" {
#include <osmocom/crypt/gprs_cipher.h>
}

#include "hal_dma.h"
#include "sxr_tls.h"

namespace llc_test {
// Counts FCS and GEA passes together; a start refused as busy is not counted.
u32 g_dmaPasses;
bool g_dmaHeld;
void HoldDmaEngine(bool held) { g_dmaHeld = held; }
u32 DmaPasses() { return g_dmaPasses; }
}  // namespace llc_test

namespace {
// Holds the last result between hal_DmaFcsStart and hal_DmaReadFcs; the next start overwrites it.
UINT8 g_fcs[3];
}

// The check sequence is ready on return, as the pass runs inside the call.
extern "C" HAL_ERR_T hal_DmaFcsStart(const HAL_DMA_FCS_CFG_T* fcsCfg)
{
    if (llc_test::g_dmaHeld) { return HAL_ERR_RESOURCE_BUSY; }
    ++llc_test::g_dmaPasses;
    sxr_ComputeFcs(fcsCfg->transferSize, fcsCfg->srcAddr, g_fcs);
    return HAL_ERR_NO;
}

extern "C" void hal_DmaReadFcs(UINT8 fcs[3]) { std::memcpy(fcs, g_fcs, 3); }

extern "C" HAL_ERR_T hal_DmaGeaStart(const HAL_DMA_GEA_CFG_T* geaCfg)
{
    if (llc_test::g_dmaHeld) { return HAL_ERR_RESOURCE_BUSY; }
    ++llc_test::g_dmaPasses;
    if (geaCfg->geaAlgo != 2) {
        ADD_FAILURE() << "the test engine has GEA/3 only, asked for " << int(geaCfg->geaAlgo);
        return HAL_ERR_BAD_PARAMETER;
    }
    uint8_t kc[8];
    // Unpacks the key with the most significant octet first: kcHigh 0x01020304 gives kc[0] to
    // kc[3] the values 1, 2, 3, 4, and kcLow fills kc[4] to kc[7].
    for (int i = 0; i < 4; ++i) {
        kc[i] = static_cast<uint8_t>(geaCfg->kcHigh >> (24 - 8 * i));
        kc[4 + i] = static_cast<uint8_t>(geaCfg->kcLow >> (24 - 8 * i));
    }
    std::vector<uint8_t> stream(geaCfg->transferSize);
    if (gprs_cipher_run(stream.data(), geaCfg->transferSize, GPRS_ALGO_GEA3, kc, geaCfg->messKey,
                        static_cast<gprs_cipher_direction>(geaCfg->direction)) != 0) {
        ADD_FAILURE() << "libosmocore's GEA3 failed";
        return HAL_ERR_BAD_PARAMETER;
    }
    // Each source octet is read before its destination is written, so ciphering in place, with
    // equal addresses, works.
    for (u32 i = 0; i < geaCfg->transferSize; ++i) { geaCfg->dstAddr[i] = geaCfg->srcAddr[i] ^ stream[i]; }
    return HAL_ERR_NO;
}
