// The VoC words of the speech program that the main processor writes and reads, and the access
// to them through the VoC driver's RAM window.
#pragma once

#include <cstring>

#include "cs_types.h"
#include "hal_voc.h"

namespace vpp {

// Maps the speech program's shared memory by 16-bit word address and gives the helpers that reach
// it. Single words go through VocWordPtr, and the 32-bit, DMA and record helpers are built on
// SetWord, so adding 1 to an address moves on by two bytes. The helpers check neither the address
// nor whether the speech program is loaded; that is up to the caller.
enum VocWord : UINT16 {
    kDecIn = 0x0000,
    kEncOut = 0x001A,
    kWindowTable = 0x1B58,
    kInit = 0x4000,
    kInitReset = 0x4036,
    kInitIrqgen = 0x4037,
    kAudioCfg = 0x4038,
    kAudioCfgSdf = 0x4040,
    kAudioCfgMdf = 0x4042,
    kNsDefaultMic = 0x40DC,
    kNsDefaultRcv = 0x40DD,
    kNsProbeMic = 0x40DE,
    kNsProbeRcv = 0x40E2,
    kMsdfReload = 0x40E7,
    kNonClipMic = 0x40EC,
    kNonClipRcv = 0x40ED,
    kNonClipMicThresholds = 0x40EE,
    kNonClipRcvThresholds = 0x40F0,
    kScale = 0x415C,
    kHpf = 0x4168,
    kInGain = 0x4182,
    kInGainInverse = 0x4183,
    kOutGain = 0x4184,
    kOutGainInverse = 0x4185,
    kEq = 0x418A,
    kEqFlag = 0x41B4,
    kAecExtra = 0x41B6,
    kAgcCode = 0x41FC,
    kAgcConst = 0x41FE,
    kAgcRamMic = 0x4200,
    kAgcRamRcv = 0x4202,
    kWebRtcReloadTx = 0x4204,
    kWebRtcReloadRx = 0x4205,
    kWebRtcTx = 0x4206,
    kWebRtcRx = 0x4212,
    kMdfFlag = 0x421E,
    kSdfFlag = 0x421F,
    kStrongEcho = 0x4228,
    kSpeechRam = 0x422A,
    kCodeOverlay = 0x422C,
    kAecRam = 0x422E,
    kAecCode = 0x4230,
    kAecConst = 0x4232,
    kRxPcm = 0x4234,
    kTxPcm = 0x4236,
    kNsCode = 0x4238,
    kNsConst = 0x423A,
    kNsRamMic = 0x423C,
    kNsRamRcv = 0x423E,
    kAecInit = 0x4240,
    kRecordSpeech = 0x4273,
    kFixed4276 = 0x4276,
    kFixed4277 = 0x4277,
    kStatus = 0x62EC,
    kMicProcessEnable = 0x62ED,
    kHpfEnable = 0x62EE,
    kNotchEnable = 0x62EF,
    kNsMicEnable = 0x62F0,
    kNsRcvEnable = 0x62F1,
    kOutGainFixed = 0x62FA,
};

// Volatile because the VoC program shares this memory: no access may be dropped or merged.
inline volatile INT16* VocWordPtr(UINT32 w) { return static_cast<volatile INT16*>(hal_VocGetPointer(static_cast<INT32>(w))); }
// Keeps the low 16 bits, so 0xFFFF and -1 store the same word.
inline void SetWord(UINT32 w, INT32 value) { *VocWordPtr(w) = static_cast<INT16>(value); }
inline INT16 GetWord(UINT32 w) { return *VocWordPtr(w); }
// 32-bit values (DMA words, the echo canceller's two long fields) at even words, low word first.
inline void SetLong(UINT32 w, UINT32 value)
{
    // For example, 0x00024000 puts 0x4000 at w and 0x0002 at w + 1.
    SetWord(w, static_cast<INT16>(value & 0xFFFFu));
    SetWord(w + 1, static_cast<INT16>(value >> 16));
}
inline void SetDma(UINT32 w, const void* buffer, HAL_VOC_DMA_DIR_T dir)
{
    const INT32* word = hal_VocGetDmaiPointer(static_cast<INT32*>(const_cast<void*>(buffer)), dir, HAL_VOC_DMA_BURST,
                                              HAL_VOC_DMA_B2S_NO);
    // The driver's result is stored as a 32-bit number for the program's DMA and is not
    // dereferenced here.
    SetLong(w, static_cast<UINT32>(reinterpret_cast<uintptr_t>(word)));
}
// A record of 16-bit words copied as it stands.
inline void CopyWords(UINT32 w, const void* record, std::size_t bytes)
{
    const auto* src = static_cast<const UINT8*>(record);
    // Stops before an odd last byte: 5 bytes give two words, and 0 or 1 byte gives none.
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        INT16 v;
        std::memcpy(&v, src + i, 2);
        SetWord(w + static_cast<UINT32>(i / 2), v);
    }
}

}  // namespace vpp
