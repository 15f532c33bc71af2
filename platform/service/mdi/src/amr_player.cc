// The AMR file player: AMR-NB files in the storage format ("#!AMR\n", then frames each led by
// its TOC byte) decoded one frame at a time by the VoC's speech program, collected in a two-half
// ring at the start of the speech overlay's area and played through the audio driver at 8 kHz.
// The VoC's interrupt posts event 0 for each decoded frame and the stream's handlers event 1 for
// each half that has played; the media task copies, reads and schedules in between. Comfort-noise
// and NO_DATA frames go to the decoder as they are; the file plays to its last whole frame and
// the play ends once that has been heard.
#include "amr_player.h"

#include <cstdio>
#include <cstring>

#include "aud_m.h"
#include "dm_audio.h"
#include "hal_overlay.h"
#include "hx41_map.h"
#include "hx41_ram_layout.h"
#include "vfs.h"
#include "vpp_speech.h"

namespace {

constexpr char kMagic[] = "#!AMR\n";
constexpr UINT32 kMagicBytes = 6;
constexpr UINT32 kInBytes = 10240;
constexpr UINT32 kMaxFrameBytes = 32;
constexpr UINT32 kFrameSamples = 160;
constexpr UINT32 kHalfFrames = 8;
constexpr UINT32 kHalfSamples = kHalfFrames * kFrameSamples;
constexpr UINT32 kRingBytes = 2 * kHalfSamples * 2;
constexpr UINT16 kCodecModeStorage = 0xF0;
constexpr HAL_OVERLAY_ID_T kSpeechOverlay = HAL_OVERLAY_INT_SRAM_ID_5;

// The task's events: an event of id 0 is the OS layer's "no event" and never arrives, so the
// VoC's frame-done event takes 2.
constexpr UINT32 kEventPcm = 1;
constexpr UINT32 kEventVoc = 2;

// Whole frame bytes, TOC included, by the TOC's four-bit frame type: the eight rates, the
// comfort-noise frame, NO_DATA; 0 marks the types a storage file must not hold.
constexpr UINT8 kFrameBytes[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 0, 0, 0, 0, 0, 0, 1};

enum class Next : UINT8 { kFrame, kEnd, kBadType };

struct AmrPlay {
    INT32 fd;
    UINT32 fileSize;
    UINT8* in;
    UINT32 inLength;        // bytes in the input buffer
    UINT32 inPos;           // the next frame's TOC
    bool eof;               // the file is read to its end
    INT16* ring;            // the output ring, through its uncached address
    UINT32 ringAddress;
    UINT32 fillHalf;        // the half being filled
    UINT32 framesInHalf;    // frames of it filled
    UINT32 playedHalf;      // the half the stream reported played
    UINT32 decodes;         // frames the VoC decoded: the half of its PCM buffer alternates
    UINT32 lastHalf;        // once ending: the half that holds the last decoded samples
    UINT32 dueHalf;         // a half that played while another was being filled
    bool refillDue;
    SND_ITF_T itf;
    bool playing;
    bool vocPending;        // a frame is with the VoC
    bool ending;            // the file's frames are all decoded
    bool vppOpened;
    bool streaming;
    bool overlayLoaded;
};

AmrPlay g_amr;
UINT32 g_consumed;          // frame bytes (after the magic) consumed up to the current position
HANDLE g_fileHandle;

HANDLE MediaTask() { return GetMCITaskHandle(MBOX_ID_MMC); }

UINT32 FileSize(INT32 fd)
{
    struct stat st {};
    if (vfs_fstat(fd, &st) != 0 || st.st_size < 0) { return 0; }
    return UINT32(st.st_size);
}

// ---- closing ----

void MMC_AmrDecClose()
{
    g_amr.playing = false;
    if (g_amr.streaming) { (void)aud_StreamStop(g_amr.itf); }
    if (g_amr.vppOpened) { vpp_SpeechClose(); }
    mmc_MemFreeAll();
    if (g_amr.overlayLoaded) { (void)hal_OverlayUnload(kSpeechOverlay); }
    const INT32 fd = g_amr.fd;
    g_amr = {};
    g_amr.fd = fd;
}

// ---- handlers: interrupt level, they only post ----

void MMC_AmrVocISR(HAL_VOC_IRQ_STATUS_T*)
{
    if (g_amr.playing) { mmc_SendEvent(MediaTask(), kEventVoc); }
}

void MMC_AmrHalfPcmISR()
{
    g_amr.playedHalf = 0;
    mmc_SendEvent(MediaTask(), kEventPcm);
}

void MMC_AmrEndPcmISR()
{
    g_amr.playedHalf = 1;
    mmc_SendEvent(MediaTask(), kEventPcm);
}

// ---- the input ----

void FillInput()
{
    const UINT32 room = kInBytes - g_amr.inLength;
    const ssize_t got = vfs_read(g_amr.fd, g_amr.in + g_amr.inLength, room);
    const UINT32 n = got > 0 ? UINT32(got) : 0;
    g_amr.inLength += n;
    if (n < room) { g_amr.eof = true; }   // a short read (or a failed one) ends the file
}

// The next whole frame at the input's read position, refilling the input when a frame may
// straddle its end.
Next PeekFrame(UINT32* bytes)
{
    if (g_amr.inLength - g_amr.inPos < kMaxFrameBytes && !g_amr.eof) {
        g_amr.inLength -= g_amr.inPos;
        std::memmove(g_amr.in, g_amr.in + g_amr.inPos, g_amr.inLength);
        g_amr.inPos = 0;
        FillInput();
    }
    if (g_amr.inPos >= g_amr.inLength) { return Next::kEnd; }
    const UINT32 n = kFrameBytes[(g_amr.in[g_amr.inPos] >> 3) & 0xFu];
    if (n == 0) { return Next::kBadType; }
    if (g_amr.inLength - g_amr.inPos < n) { return Next::kEnd; }   // a cut last frame is not played
    *bytes = n;
    return Next::kFrame;
}

// ---- the frame cycle ----

void ApplyProcessing()
{
    vpp_SpeechSetEncDecPocessingParams(INT16(g_amr.itf), INT16(audio_cfg.spkLevel), 0);
}

// Hands the next frame to the VoC and wakes it.
Next MMC_AmrDecodeNext()
{
    UINT32 n = 0;
    const Next next = PeekFrame(&n);
    if (next != Next::kFrame) { return next; }
    const UINT8* frame = g_amr.in + g_amr.inPos;
    HAL_SPEECH_DEC_IN_T* dec = vpp_SpeechGetRxCodBuffer();
    HAL_SPEECH_DEC_IN_T header {};
    header.codecMode = UINT16(kCodecModeStorage + ((frame[0] >> 3) & 0xFu));
    for (UINT32 k = 0; k < n; ++k) { header.decInBuf[k / 2] = UINT16(header.decInBuf[k / 2] | UINT32(frame[k]) << (8 * (k % 2))); }
    *dec = header;
    g_amr.inPos += n;
    g_consumed += n;
    ApplyProcessing();
    g_amr.vocPending = true;
    (void)vpp_SpeechScheduleOneFrame(VPP_SPEECH_WAKEUP_SW_DEC);
    return Next::kFrame;
}

INT32 MMC_AmrPcmOutStart()
{
    (void)aud_StreamStop(g_amr.itf);
    HAL_AIF_STREAM_T s {};
    s.startAddress = reinterpret_cast<UINT32*>(static_cast<uintptr_t>(g_amr.ringAddress));
    s.length = UINT16(kRingBytes);
    s.sampleRate = HAL_AIF_FREQ_8000HZ;
    s.channelNb = HAL_AIF_MONO;
    s.voiceQuality = FALSE;
    s.playSyncWithRecord = FALSE;
    s.halfHandler = MMC_AmrHalfPcmISR;
    s.endHandler = MMC_AmrEndPcmISR;
    if (aud_StreamStart(g_amr.itf, &s, &audio_cfg) != AUD_ERR_NO) { return MCI_ERR_ERROR; }
    g_amr.streaming = true;
    return 0;
}

INT16* HalfAt(UINT32 half) { return g_amr.ring + half * kHalfSamples; }

// The frames are all decoded: what is left of the ring is silent, and the play ends once the
// half holding the last samples has been heard.
INT32 StartEnding()
{
    g_amr.ending = true;
    const UINT32 filled = g_amr.framesInHalf * kFrameSamples;
    std::memset(HalfAt(g_amr.fillHalf) + filled, 0, (kHalfSamples - filled) * 2);
    g_amr.lastHalf = g_amr.framesInHalf != 0 ? g_amr.fillHalf : 1 - g_amr.fillHalf;
    if (g_amr.streaming) { return 0; }
    if (g_amr.fillHalf == 0) { std::memset(HalfAt(1), 0, kHalfSamples * 2); }
    return MMC_AmrPcmOutStart();
}

void Finish(MCI_ERR_T result)
{
    MMC_AmrDecClose();
    mmc_ExitMode();
    MCI_AudioFinished(result);
}

// After a frame or at the start: the next frame, or the end of the file.
void DecodeOrEnd()
{
    const Next next = MMC_AmrDecodeNext();
    if (next == Next::kBadType) {
        Finish(MCI_ERR_INVALID_FORMAT);
    } else if (next == Next::kEnd && StartEnding() != 0) {
        Finish(MCI_ERR_ERROR);
    }
}

// Event 0: the frame's samples into the ring, then the next frame unless the half is full.
void MMC_AmrDecVoc()
{
    if (!g_amr.vocPending) { return; }   // an interrupt of an earlier play
    g_amr.vocPending = false;
    const HAL_SPEECH_PCM_BUF_T* pcm = vpp_SpeechGetRxPcmBuffer();
    std::memcpy(HalfAt(g_amr.fillHalf) + g_amr.framesInHalf * kFrameSamples, pcm->pcmBuf[g_amr.decodes % 2], kFrameSamples * 2);
    ++g_amr.decodes;
    if (++g_amr.framesInHalf == kHalfFrames) {
        g_amr.framesInHalf = 0;
        if (g_amr.streaming) {
            if (!g_amr.refillDue) { return; }   // wait until the stream has played the other half
            g_amr.refillDue = false;            // it played while this half was being filled
            g_amr.fillHalf = g_amr.dueHalf;
            DecodeOrEnd();
            return;
        }
        if (g_amr.fillHalf == 1) {         // the ring is full: the output starts
            if (MMC_AmrPcmOutStart() != 0) { Finish(MCI_ERR_ERROR); }
            return;
        }
        g_amr.fillHalf = 1;
    }
    DecodeOrEnd();
}

// Event 1: a half has played; refill it, or end once the last samples have played.
void MMC_AmrDecPcm()
{
    const UINT32 half = g_amr.playedHalf;
    if (g_amr.ending) {
        if (half == g_amr.lastHalf) {
            Finish(MCI_ERR_END_OF_FILE);
        } else {
            std::memset(HalfAt(half), 0, kHalfSamples * 2);
        }
        return;
    }
    if (g_amr.vocPending || g_amr.framesInHalf != 0) {   // still filling: the played half is next
        g_amr.refillDue = true;
        g_amr.dueHalf = half;
        return;
    }
    g_amr.fillHalf = half;
    DecodeOrEnd();
}

// ---- opening ----

INT32 Fail(INT32 code)
{
    MMC_AmrDecClose();
    return code;
}

// Skips whole frames up to the byte position `target` after the magic: a position inside a
// frame starts at that frame.
INT32 SkipTo(UINT32 target)
{
    g_consumed = 0;
    UINT32 n = 0;
    while (true) {
        const Next next = PeekFrame(&n);
        if (next == Next::kBadType) { return MCI_ERR_INVALID_FORMAT; }
        if (next == Next::kEnd) { return MCI_ERR_END_OF_FILE; }
        if (g_consumed + n > target) { return 0; }
        g_amr.inPos += n;
        g_consumed += n;
    }
}

INT32 OpenSpeechProgram()
{
    if (vpp_SpeechOpen(MMC_AmrVocISR, VPP_SPEECH_WAKEUP_SW_DEC) == HAL_ERR_RESOURCE_BUSY) { return MCI_ERR_ERROR; }
    g_amr.vppOpened = true;
    VPP_SPEECH_AUDIO_CFG_T cfg {};
    cfg.decMute = 1024;
    cfg.if1 = 1;
    vpp_SpeechAudioCfg(&cfg);
    vpp_SpeechSetOutAlgGain(0);
    return 0;
}

INT32 MMC_AmrDecOpen(HANDLE file, UINT32 start)
{
    if (g_amr.playing) { return MCI_ERR_BUSY; }
    g_amr = {};
    g_amr.fd = INT32(file);
    g_amr.fileSize = FileSize(g_amr.fd);
    SND_ITF_T itf = audioItf;
    if (itf < AUD_ITF_EAR_PIECE || itf > AUD_ITF_BLUETOOTH) { itf = AUD_ITF_EAR_PIECE; }
    g_amr.itf = itf;
    g_amr.in = reinterpret_cast<UINT8*>(mmc_MemMalloc(INT32(kInBytes)));
    if (g_amr.in == nullptr) { return Fail(MCI_ERR_OUT_OF_MEMORY); }
    char magic[kMagicBytes] = {};
    if (vfs_read(g_amr.fd, magic, kMagicBytes) != ssize_t(kMagicBytes)) { return Fail(MCI_ERR_CANNOT_OPEN_FILE); }
    if (std::memcmp(magic, kMagic, kMagicBytes) != 0) { return Fail(MCI_ERR_INVALID_FORMAT); }
    FillInput();
    if (const INT32 r = SkipTo(start); r != 0) { return Fail(r); }
    if (hal_OverlayLoad(kSpeechOverlay) != HAL_ERR_NO) { return Fail(MCI_ERR_ERROR); }
    g_amr.overlayLoaded = true;
    g_amr.ringAddress = HX_OVERLAY_LOCATION_BASE;
    g_amr.ring = reinterpret_cast<INT16*>(static_cast<uintptr_t>(HX_Uncached(HX_OVERLAY_LOCATION_BASE)));
    std::memset(g_amr.ring, 0, kRingBytes);
    if (const INT32 r = OpenSpeechProgram(); r != 0) { return Fail(r); }
    g_amr.playing = true;
    if (MMC_AmrDecodeNext() != Next::kFrame) { return Fail(MCI_ERR_ERROR); }   // SkipTo found the frame
    return 0;
}

// ---- the player's entries ----

INT32 Audio_AmrPlay(INT32, HANDLE file, INT16, INT32 progress)
{
    MmcMediaLock lock;
    g_fileHandle = file;
    const UINT32 size = FileSize(INT32(file));
    if (size < 8) { return MCI_ERR_CANNOT_OPEN_FILE; }
    const UINT32 start = UINT32(UINT64(progress < 0 ? 0 : progress) * size / 10000);
    return MMC_AmrDecOpen(file, start);
}

INT32 Audio_AmrStop()
{
    MmcMediaLock lock;
    MMC_AmrDecClose();
    return MCI_ERR_NO;
}

INT32 Audio_AmrPause()
{
    MmcMediaLock lock;
    g_consumed = g_consumed > kMagicBytes ? g_consumed - kMagicBytes : 0;
    MMC_AmrDecClose();
    return MCI_ERR_NO;
}

INT32 Audio_AmrResume(HANDLE file)
{
    MmcMediaLock lock;
    if (vfs_lseek(INT32(file), 0, SEEK_SET) < 0) { return MCI_ERR_CANNOT_OPEN_FILE; }
    g_fileHandle = file;
    return MMC_AmrDecOpen(file, g_consumed);
}

INT32 Audio_AmrGetID3(char*) { return 0; }

INT32 Audio_AmrUserMsg(INT32 event)
{
    MmcMediaLock lock;
    if (!g_amr.playing) { return 0; }   // stopped or paused meanwhile: a late event
    if (event == INT32(kEventVoc)) {
        MMC_AmrDecVoc();
    } else if (event == INT32(kEventPcm)) {
        MMC_AmrDecPcm();
    }
    return 0;
}

INT32 Audio_AmrGetPlayInformation(MCI_PlayInf* info)
{
    const UINT32 size = g_amr.fileSize != 0 ? g_amr.fileSize : FileSize(INT32(g_fileHandle));
    info->PlayProgress = size == 0 ? 0 : INT32(UINT64(g_consumed + kMagicBytes) * 10000 / size);
    return MCI_ERR_NO;
}

}  // namespace

const Audio_Selector g_amrPlayer {Audio_AmrPlay,   Audio_AmrStop,  Audio_AmrPause,
                                  Audio_AmrResume, Audio_AmrGetID3, Audio_AmrUserMsg,
                                  Audio_AmrGetPlayInformation};
