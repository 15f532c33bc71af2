// What the SDCCH and TCH jobs do alike on their channel: the carrier of the frame, the radio's
// band and offsets of the SIM, the receive and transmit windows of one burst, the network's orders
// read from the downlink SACCH header and the change of timing advance and power at the end of a
// SACCH period.
#include "hal_critical_section.h"
#include "l1.h"
#include "l1_cnx_internal.h"
#include "l1_sync_internal.h"
#include "pal_context.h"

using namespace l1sync;

namespace {

constexpr s32 kSlotQb = 625;
constexpr s32 kFrameQb = 5000;
constexpr s32 kUplinkLagQb = 3 * kSlotQb;   // the uplink frame starts three timeslots later
constexpr s32 kWindowLeadQb = 16;
constexpr s32 kUnitQb = 312;          // a half-slot of the frame load
constexpr u16 kFastPllQb = 156;       // a synthesiser locking within this needs no spare half-slot

}  // namespace

void l1_SetRadioOf(u32 Sim)
{
    if (!l1_Ctx.SamePCS) { pal_SetPcsFlag((l1_Ctx.BandMap[Sim] & L1_RFBAND_PCS1900) != 0); }
    pal_UpdateAfcDacValue(l1_Ctx.AfcOffset[Sim]);
    pal_UpdateCdacValue(l1_Ctx.CDacOffset[Sim]);
}

u16 l1_CnxCarrier(const l1_ConnectReq_t& Req)
{
    const l1_FreqParam_t* fp = Req.FreqParam[0];
    return fp != nullptr && fp->NbArfcn > 0 ? l1s_HoppingArfcn(fp) : Req.Arfcn;
}

bool l1_CnxRxWindow(const l1_CnxChannel& Ch, pal_NBurstRxWin_t& Win, u8 BstIdx, u8 BufIdx)
{
    const u16 arfcn = l1_CnxCarrier(*Ch.Req);
    const l1_Cell_t& cell = *Ch.Cell;
    Win = {.Arfcn = arfcn, .Start = static_cast<s16>((cell.QbOf + Ch.Req->TN * kSlotQb) % kFrameQb), .FOf = 0,
           .Gain = static_cast<u8>((arfcn == cell.Arfcn ? cell.Agc : cell.PAgc) / 16), .WinIdx = 0, .BufIdx = BufIdx,
           .BstIdx = BstIdx, .Tsc = Ch.Req->Tsc, .RxBitMap = 1, .bw = 0};
    if (!TakeNextFrame(LoadUnits(Win.Start - kWindowLeadQb, kSlotQb))) { return false; }
    l1_SetRadioOf(Ch.Sim);
    Win.WinIdx = AllocWin();
    pal_SetNBurstRxWin(&Win);
    return true;
}

bool l1_CnxTxWindow(const l1_CnxChannel& Ch, u8 BstIdx, u8 BufIdx, bool HoldRest)
{
    l1s_CnxCtx_t& c = *Ch.Ctx;
    const u16 arfcn = l1_CnxCarrier(*Ch.Req);
    const u8 power = l1s_TxPower(c.TxPwrCtx.Current, arfcn, Ch.Sim);
    const s16 start = static_cast<s16>((Ch.Cell->QbOf + Ch.Req->TN * kSlotQb + kUplinkLagQb) % kFrameQb);
    // The advance moves the window earlier; its half-slots are those of the advanced burst, and
    // with a slow synthesiser the next one too: a window after it would retune during the burst.
    const s32 advanced = start - c.TACtx.Current * 4;
    const s32 length = HoldRest ? kFrameQb - advanced : kSlotQb + (pal_pll_lock_time > kFastPllQb ? kUnitQb : 0);
    if (!TakeNextFrame(LoadUnits(advanced, length))) { return false; }
    c.TxWin = {.Arfcn = arfcn, .Start = start, .RouteMap = {BufIdx, 0, 0, 0}, .TxPower = {power, power, power, power},
               .WinIdx = AllocWin(), .BstIdx = BstIdx, .Tsc = Ch.Req->Tsc, .TA = static_cast<u8>(c.TACtx.Current * 4),
               .TxBitMap = 1};
    l1_SetRadioOf(Ch.Sim);
    pal_SetTxWin(&c.TxWin);
    return true;
}

void l1_TakeSacchOrders(const l1_CnxChannel& Ch, const u8* Header)
{
    // The network's orders in the downlink SACCH's layer-1 header (TS 44.004 7.1): the power
    // level in the low five bits of octet 0, the timing advance in octet 1, both for the next
    // period.
    const u8 level = Header[0] & 0x1Fu;
    Ch.Ctx->TxPwrCtx.Next = level < 5 ? level : l1s_TxPower(level, Ch.Cell->Arfcn, Ch.Sim);
    if (Header[1] < 64) { Ch.Ctx->TACtx.Next = Header[1]; }
}

void l1_RotateSacchPeriod(const l1_CnxChannel& Ch)
{
    l1s_CnxCtx_t& c = *Ch.Ctx;
    {
        CriticalSection cs;   // the task reads the timing advance for its reports
        c.TACtx.Previous = c.TACtx.Current;
        c.TACtx.Current = c.TACtx.Next;
        l1_Ctx.ServMeasCfg[Ch.Sim].TA = c.TACtx.Current;
        c.TxWin.TA = static_cast<u8>(c.TACtx.Current * 4);
    }
    c.TxPwrCtx.Previous = c.TxPwrCtx.Current;
    c.TxPwrCtx.Target = c.TxPwrCtx.Next;
    if (c.TxPwrCtx.Target != c.TxPwrCtx.Current) { l1s_TxPwrCtrlTimer(&c.TxPwrCtx); }
}
