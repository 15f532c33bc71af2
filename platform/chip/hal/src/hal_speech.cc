// The speech FIFO between the physical layer and the VoC. Each side advances its own index; a
// side that has not moved since the last resynchronisation is dragged along by the other, so
// the FIFO starts working with whichever side comes first. The indexes are unsigned and a slot
// is the index modulo the depth: the pop index starts two behind push index 0, and the VoC may
// pop before the first push, which must still land in a valid slot.
#include "hal_speech.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "hal_clk.h"
#include "hal_critical_section.h"
#include "hal_map_access.h"

HAL_SPEECH_FIFO_T g_halSpeechFifo;

namespace {
constexpr UINT16 kNoFrame = 0xFFFF;
constexpr UINT16 kBadFrameType = 7;
constexpr UINT32 kMutedFramesAfterReset = 10;
constexpr UINT16 kAmrNoDataMode = 15;
constexpr UINT16 kAmrNoDataFrameType = 3;

constexpr std::array<UINT16, 18> kMutedFullRate {0x4820, 0xD617, 0x0284, 0x0000, 0x0000, 0x8000, 0x0002, 0x0000, 0x0000,
                                                 0x0280, 0x0000, 0x0000, 0x8000, 0x0002, 0x0000, 0x0000, 0x0000, 0x1D3F};
constexpr std::array<UINT16, 8> kMutedHalfRate {0x2C80, 0x9771, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x2D41};
constexpr std::array<UINT16, 16> kMutedEnhancedFullRate {0xFCDB, 0x9C4B, 0x600D, 0xFFFF, 0x001F, 0xC000, 0xFFFD, 0x007F,
                                                         0x0000, 0xFFF0, 0x0FFF, 0x0000, 0xFFF0, 0x3FF3, 0x0000, 0x2FA0};

struct FifoState {
    UINT32 pushIndex = 0;
    UINT32 popIndex = 0;
    bool pushed = false;
    bool popped = false;
    UINT32 mutedFrames = 0;
};
FifoState g_state;
// Set at start; nothing clears it.
bool g_voiceMuteEnabled = true;

HAL_SPEECH_FIFO_ELM_T& Slot(UINT32 index) { return g_halSpeechFifo.fifo[index % HAL_SPEECH_FIFO_DEPTH]; }

template <std::size_t N>
void CopyMuted(HAL_SPEECH_ENC_OUT_T* frame, const std::array<UINT16, N>& words)
{
    std::copy(words.begin(), words.end(), frame->encOutBuf);
}
}  // namespace

extern "C" void hal_SpeechFifoReset(void)
{
    g_halMapAccess.halSpeechFifo = &g_halSpeechFifo;   // the host tools find it from the start on
    g_state = FifoState {};
    g_state.popIndex = static_cast<UINT32>(-2);
    g_halSpeechFifo.rxOverflowTxUnderflow = FALSE;
    g_halSpeechFifo.txOverflowRxUnderflow = FALSE;
    for (HAL_SPEECH_FIFO_ELM_T& slot : g_halSpeechFifo.fifo) {
        slot.rx.codecMode = kNoFrame;
        slot.tx.encMode = kNoFrame;
    }
}

// No critical section: this runs in the BCPU's result interrupt, and the VoC side's critical
// section keeps it out while that side moves.
extern "C" void hal_SpeechPushRxPopTx(const HAL_SPEECH_DEC_IN_T* pushedRx, HAL_SPEECH_ENC_OUT_T* popedTx)
{
    if (!g_state.popped) {
        ++g_state.popIndex;   // the read side follows the write side while the VoC is idle
    } else if (g_state.pushIndex - g_state.popIndex == HAL_SPEECH_FIFO_DEPTH) {
        g_halSpeechFifo.rxOverflowTxUnderflow = TRUE;
        for (HAL_SPEECH_FIFO_ELM_T& slot : g_halSpeechFifo.fifo) { slot.tx.encMode = kNoFrame; }
        g_state.popped = false;
        g_state.popIndex = g_state.pushIndex - 1;
    }
    HAL_SPEECH_FIFO_ELM_T& slot = Slot(g_state.pushIndex);
    slot.rx = *pushedRx;
    *popedTx = slot.tx;
    if (g_voiceMuteEnabled) {
        if (!hal_SwUserIsActive(HAL_FourCC("VOIS"))) {
            hal_SpeechMuteVoiceFrame(popedTx);
        } else if (g_state.mutedFrames++ < kMutedFramesAfterReset) {
            hal_SpeechMuteVoiceFrame(popedTx);
        }
    }
    g_state.pushed = true;
    ++g_state.pushIndex;
}

extern "C" void hal_SpeechPopRxPushTx(HAL_SPEECH_DEC_IN_T* popedRx, const HAL_SPEECH_ENC_OUT_T* pushedTx)
{
    CriticalSection cs;
    if (!g_state.pushed) {
        ++g_state.pushIndex;
    } else if (g_state.pushIndex == g_state.popIndex) {
        g_halSpeechFifo.txOverflowRxUnderflow = TRUE;
        for (HAL_SPEECH_FIFO_ELM_T& slot : g_halSpeechFifo.fifo) {
            slot.rx.bfi = 1;
            slot.rx.decFrameType = kBadFrameType;
        }
        g_state.pushed = false;
        g_state.pushIndex += 3;
    }
    HAL_SPEECH_FIFO_ELM_T& slot = Slot(g_state.popIndex);
    *popedRx = slot.rx;
    slot.tx = *pushedTx;
    g_state.popped = true;
    ++g_state.popIndex;
}

extern "C" void hal_SpeechMuteVoiceFrame(HAL_SPEECH_ENC_OUT_T* frame)
{
    const UINT8 mode = g_mailbox.pal2spc.statWin.dedicated.mode;
    switch ((mode >> MBOX_TCH_CODEC_SHIFT) & MBOX_TCH_CODEC_MASK) {
    case PAL_TCH_FR_HR:
        frame->encMode = kNoFrame;
        frame->sp = 0;
        if (mode & MBOX_TCH_HALF_RATE) {
            CopyMuted(frame, kMutedHalfRate);
        } else {
            CopyMuted(frame, kMutedFullRate);
        }
        break;
    case PAL_TCH_EFR_UNDEF:
        frame->encMode = kNoFrame;
        frame->sp = 0;
        CopyMuted(frame, kMutedEnhancedFullRate);
        break;
    case PAL_TCH_FR_HR_AMR:
        frame->encMode = kAmrNoDataMode;
        frame->encFrameType = kAmrNoDataFrameType;
        frame->sp = 0;
        break;
    default:
        break;
    }
}
