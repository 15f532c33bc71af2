// A5 ciphering of the traffic and control bursts (the BCPU applies the key the A5 block holds)
// and GEA ciphering of GPRS LLC frames in place by the DMA engine.
#include "hal_assert.h"
#include "hal_comregs.h"
#include "hal_dma.h"
#include "hal_error.h"
#include "hal_sys.h"
#include "hal_wait.h"
#include "pal_mailbox.h"
#include "spc_mailbox.h"

namespace {

constexpr UINT8 kMaxCipherAlgo = 2;   // A5/1-A5/3, GEA/1-GEA/3
// A burst lasts 577 us: the key register is free again well within a TDMA frame (4.6 ms, 76
// ticks); a block busy for longer no longer ends its bursts.
constexpr UINT32 kKeyFreeTicks = 76;

UINT32 BigEndianWord(const UINT8* bytes)
{
    return static_cast<UINT32>(bytes[0]) << 24 | static_cast<UINT32>(bytes[1]) << 16 |
           static_cast<UINT32>(bytes[2]) << 8 | bytes[3];
}

}  // namespace

extern "C" void pal_StartCiphering(UINT8 algo, UINT8* key)
{
    if (key == nullptr) { hal_DbgAssert("StartCiphering: bad argument."); }
    if (algo > kMaxCipherAlgo) { hal_DbgAssert("StartCiphering: bad algo (%d).", algo); }
    // The key register refuses a new key while the block ciphers a burst for the BCPU; that
    // lasts a burst, and a refused key would leave the previous one ciphering the channel; this
    // call has no error to give.
    hal_WaitOrDie("A5 status: key register free", kKeyFreeTicks,
                  [key] { return hal_CipherKcInit(BigEndianWord(key + 4), BigEndianWord(key)) == HAL_ERR_NO; });
    g_mailbox.pal2spc.statWin.ciphMode = algo;
}

extern "C" void pal_StopCiphering(void) { g_mailbox.pal2spc.statWin.ciphMode = MBOX_CIPH_OFF; }

extern "C" void pal_GprsCiphering(pal_GprsCiphering_t* req)
{
    if (req == nullptr) { hal_DbgAssert("StartCiphering: bad argument."); }
    if (req->Algo > kMaxCipherAlgo) { hal_DbgAssert("GprsCiphering: bad algo: %d.", req->Algo); }
    if (req->DataBlock == nullptr || req->Direction > 1) { hal_DbgAssert("GprsCiphering: bad block or direction."); }
    const HAL_DMA_GEA_CFG_T cfg {
        .srcAddr = req->DataBlock,
        .dstAddr = req->DataBlock,
        .transferSize = req->Length,
        .geaAlgo = req->Algo,
        .direction = req->Direction,
        .kcLow = BigEndianWord(req->Kc + 4),
        .kcHigh = BigEndianWord(req->Kc),
        .messKey = req->Input,
        .userHandler = nullptr,
    };
    // Only a busy engine is worth waiting for, and only for as long as its longest transfer; any
    // other refusal would repeat for ever. A block left in clear has no error to go back with.
    const HAL_ERR_T err = hal_DmaStartWhenFree(hal_DmaGeaStart, &cfg);
    if (err != HAL_ERR_NO) { hal_DbgAssert("GprsCiphering: refused by the engine (%d).", err); }
    hal_SysInvalidateCache(req->DataBlock, req->Length);
}
