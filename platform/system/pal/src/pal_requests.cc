// Requests of layer 1 written into the mailbox's static half: blocks and access bursts to
// encode, the receive buffers' channel types, the traffic channel's mode and AMR set-up, DTX,
// test loops and SAIC. The BCPU takes them at the next first burst of a block.
#include <cstring>

#include "hal_assert.h"
#include "hal_clk.h"
#include "hal_sys.h"
#include "pal_context.h"
#include "pal_mailbox.h"
#include "pal_mailbox_internal.h"
#include "spc_mailbox.h"
#include "sys_ctrl.h"

namespace {

constexpr UINT8 kTchCodecAmr = PAL_TCH_FR_HR_AMR;
constexpr UINT8 kTchKeptBits = MBOX_TCH_HALF_RATE | MBOX_TCH_SUBCHANNEL;   // rate and sub-channel

bool IsAmrMode(UINT8 mode) { return ((mode >> MBOX_TCH_CODEC_SHIFT) & MBOX_TCH_CODEC_MASK) == kTchCodecAmr; }

void CheckBuffer(UINT8 bufIdx, const char* format)
{
    if (bufIdx >= SPC_BUFFER_QTY) { hal_DbgAssert(format, bufIdx); }
}

}  // namespace

extern "C" void pal_ABurstEncoding(pal_ABurstDesc_t* desc)
{
    if (desc == nullptr) { hal_DbgAssert("ABurstEncoding: bad argument."); }
    CheckBuffer(desc->BufIdx, "ABurstEncoding: bad BufIdx. %d");
    g_palCtx.TxCtx[desc->BufIdx].type = MBOX_CHAN_TYPE_RACH;
    g_palCtx.TxCtx[desc->BufIdx].encDone = 1;
    // An 11-bit access burst travels as the 8 high bits in the low byte and the 3 low bits at
    // the top of the high byte, the order in which the BCPU's encoder takes them.
    const UINT16 data = desc->Size == 11 ? static_cast<UINT16>((desc->Data << 8) | (desc->Data >> 3)) : desc->Data;
    auto& enc = g_mailbox.pal2spc.statWin.tx.enc;
    enc.data = data;
    enc.bsic = desc->Bsic;
    enc.size = desc->Size;
}

extern "C" void pal_NblockEncoding(pal_NBlockDesc_t* desc)
{
    if (desc == nullptr || desc->Data == nullptr) { hal_DbgAssert("NblockEncoding: bad argument."); }
    CheckBuffer(desc->BufIdx, "NblockEncoding: bad bufIdx. %d");
    auto& ctx = g_palCtx.TxCtx[desc->BufIdx];
    UINT8 size = 0;
    UINT8 encBuff = desc->BufIdx;
    if (desc->ChannelType == PAL_CDATA_CHN) {
        size = palSizeFromCSD[g_mailbox.pal2spc.statWin.dedicated.mode >> MBOX_TCH_RATE_SHIFT];
        encBuff = SPC_ENC_BUFF_CDATA;
        // A block still waiting for its first burst keeps the type it was written with.
        if (ctx.encDone == 0) { ctx.type = PAL_CDATA_CHN; }
    } else {
        if (desc->Cs >= std::size(palSizeFromCs)) { hal_DbgAssert("NblockEncoding: bad Cs. %d", desc->Cs); }
        size = palSizeFromCs[desc->Cs];
        ctx.type = desc->ChannelType;
    }
    UINT8* dest = g_mailbox.spc2pal.encBuff[encBuff];
    if (dest == nullptr) { hal_DbgAssert("NblockEncoding: no BCPU buffer %d.", encBuff); }
    ctx.encDone = 1;
    ctx.cs = desc->Cs;
    std::memcpy(dest, desc->Data, size);
}

extern "C" void pal_RxBufferCfg(pal_RxBufferCfg_t* cfg)
{
    if (cfg == nullptr) { hal_DbgAssert("RxBufferCfg: bad argument."); }
    CheckBuffer(cfg->BufferIdx, "RxBufferCfg: bad BufferIdx. %d");
    auto& rx = g_mailbox.pal2spc.statWin.rx.cfg[cfg->BufferIdx];
    rx.type = cfg->ChannelType;
    if (cfg->InterruptReq & MBOX_DSP_USF_READY) {
        g_palCtx.palModeIsGprs = TRUE;
        if (cfg->ChannelType == PAL_PDCH_CHN) {
            (void)hal_SwRequestClk(kPalClockVoter, HAL_SYS_FREQ_104M);
            pal_EnableSaic(TRUE);
        }
        rx.itr = MBOX_DSP_USF_READY;
    } else {
        if (cfg->ChannelType != PAL_TCHF_CHN && cfg->ChannelType != PAL_TCHH_CHN) { pal_EnableSaic(FALSE); }
        g_palCtx.palModeIsGprs = FALSE;
        rx.itr = MBOX_DSP_NO_ITR;
    }
}

extern "C" void pal_StartTch(UINT8 mode, UINT8 /*tn*/, pal_AMRCfg_t* amrCfg)
{
    auto& dedicated = g_mailbox.pal2spc.statWin.dedicated;
    if (IsAmrMode(mode) && amrCfg == nullptr) { hal_DbgAssert("StartTch: AMR mode without its configuration."); }
    dedicated.mode = mode;
    dedicated.active = 1;
    dedicated.initTch = 1;
    if (IsAmrMode(mode)) {
        dedicated.AMRCfg = *amrCfg;
        dedicated.changedAMRCfg = 1;
    }
    pal_EnableSaic(TRUE);
}

extern "C" void pal_ChangeTchMode(UINT8 mode, pal_AMRCfg_t* amrCfg)
{
    auto& dedicated = g_mailbox.pal2spc.statWin.dedicated;
    // The channel's rate and sub-channel stay; only the traffic kind and codec change.
    dedicated.mode = static_cast<UINT8>((mode & ~kTchKeptBits) | (dedicated.mode & kTchKeptBits));
    dedicated.initTch = 1;
    if (amrCfg != nullptr) {
        dedicated.AMRCfg = *amrCfg;
        dedicated.changedAMRCfg = 1;
    }
}

extern "C" void pal_RetrieveCurrentAMRCfg(pal_AMRCfg_t* amrCfg)
{
    if (amrCfg == nullptr) { hal_DbgAssert("RetrieveCurrentAMRCfg: bad argument."); }
    *amrCfg = g_mailbox.pal2spc.statWin.dedicated.AMRCfg;
}

extern "C" void pal_StopTch(void)
{
    auto& dedicated = g_mailbox.pal2spc.statWin.dedicated;
    dedicated.active = 0;
    dedicated.initTch = 0;
    pal_EnableSaic(FALSE);
}

extern "C" void pal_SetTchLoop(UINT16 mode) { g_mailbox.pal2spc.statWin.loopMode = static_cast<UINT8>(mode); }

extern "C" void pal_SetDtx(BOOL allowed)
{
    g_mailbox.pal2spc.dtxAllowed = allowed ? 1 : 0;
    g_mailbox.spc2pal.dtxUsed = 0;
}

extern "C" void pal_EnableSaic(UINT32 flag)
{
    // The chip enables SAIC only where the PLL control word's bit 0 says it is fitted.
    const bool fitted = (hwp_sysCtrl->pllCtrl & 1u) != 0;
    g_mailbox.spc2pal.debug[1] = SPC_SAIC_REQUEST | ((flag != 0 && fitted) ? SPC_SAIC_ENABLE : 0u);
}

extern "C" void pal_SetUSF(UINT8, UINT8, UINT8, UINT8) {}

