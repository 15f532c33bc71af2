// The host's remote control: one command per frame from the host link, handled in the idle task.
#include "hal_host_trace.h"
#include "hal_sys.h"
#include "sx_kernel.h"
#include "sxs_boot.h"
#include "sxs_rmt_internal.h"
#include "sxs_trace_internal.h"

namespace {

constexpr UINT32 kInitFlushTicks = 8192;
u32 g_refused = 0;

void RmtTraceLevel(std::span<const u8> data)
{
    sxs_FlwTLev_t lev;
    if (!sx::Take(data, lev)) { sx::Refuse("Trace level command of %u bytes", static_cast<u32>(data.size())); return; }
    if (lev.flwCtrl == 0) {
        if (lev.Id >= SXS_NB_TRC_MODULE) { sx::Refuse("Trace levels of module %u", lev.Id); return; }
        sxs_SetTraceLevel(lev.Id, lev.BitMap);
        return;
    }
    if (lev.BitMap & SXS_RMT_TX_OFF) { hal_HstTraceSetTxEnabled(FALSE); }
    if (lev.BitMap & SXS_RMT_TX_ON) { hal_HstTraceSetTxEnabled(TRUE); }
    if (lev.BitMap & SXS_RMT_RX_OFF) { hal_HstTraceSetRxEnabled(FALSE); }
    if (lev.BitMap & SXS_RMT_RX_ON) { hal_HstTraceSetRxEnabled(TRUE); }
}

}  // namespace

namespace sx {

void Refuse(const char* what, u32 value)
{
    ++g_refused;
    sxs_Raise(SXS_TRC_SX | SXS_TRC_FORCE, what, value);
}

}  // namespace sx

extern "C" void sxs_PrcsRmtData(u8 Id, u8* Data, u16 Size)
{
    const std::span<const u8> data(Data, Size);
    switch (Id) {
    case SXS_RMT_POST:        sx::RmtPost(data); break;
    case SXS_RMT_READ:        sx::RmtRead(data); break;
    case SXS_RMT_WRITE:       sx::RmtWrite(data); break;
    case SXS_RMT_TRACE_LEVEL: RmtTraceLevel(data); break;
    case SXS_RMT_CALL:        sx::RmtCall(data); break;
    case SXS_RMT_MESSAGE:     sx::RmtMessage(data); break;
    case SXS_RMT_RESTART:     hal_SysRestart();
    case SXS_RMT_INIT:        sxs_InitRmc(); break;
    case SXS_RMT_TRACE_ONLY:  SX_TRACE("Host command %u with %u bytes", Id, static_cast<u32>(Size)); break;
    default:                  break;   // not ours: ignored
    }
}

extern "C" u32 sxs_GetRmtRefused(void) { return g_refused; }

extern "C" void sxs_InitRmc(void)
{
    const u32 zero = 0;
    (void)sx::SendRecord(SXS_RMT_INIT_RECORD, {sx::BytesOf(zero)});
}

extern "C" void sxs_RmtInit(BOOL Init)
{
    hal_HstTraceSetTxEnabled(TRUE);
    sxs_InitRmc();
    (void)hal_HstTraceTxFlush(kInitFlushTicks);
    hal_HstTraceSetTxEnabled(FALSE);   // the host turns it on when it listens
    hal_hstTraceSetRxProc(sxs_PrcsRmtData);
}

extern "C" void sxs_IoInit(void)
{
    // The kernel's own level 0 is on from the start, so a reader that connects later still finds
    // the start-up (tasks created, fatal errors) in the buffered output; the rest starts off.
    sxs_SetTraceLevel(SXS_TRC_SX, 1u);
    sxs_GetRmtBuffer();
    sxs_RmtInit(TRUE);
}

extern "C" void sxs_RmcCtxInit(void) {}
extern "C" void sxs_RmtIdleHook(void) {}

extern "C" void _sxs_SetFnStamp(u32* FnStamp, u8 RmtCpuIdx)
{
    hal_HstTraceSetFnStamp(FnStamp);
}
