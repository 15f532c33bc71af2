// The sound recorder: the record service fills a double buffer in loop mode; its interrupt-level
// handler marks each full half read and posts the half to the media task, which converts it (AMR)
// and hands it to the file or the caller's buffer callback. A delivery that is not taken whole
// ends the recording. The stop delivers what was recorded since the last half, then rewrites the
// WAV header. MP3 halves hold the VoC encoder's output as it came: its frames run on across the
// halves, so the file is one stream.
#include "snd_rec.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dm_audio.h"
#include "cos.h"
#include "hal_critical_section.h"
#include "mmc.h"
#include "vfs.h"

namespace {

constexpr UINT32 kRecordBytes = 33024;   // the largest ring, and after the MP3 ring an encoder output's room
constexpr UINT32 kRingBytes = 16000;
constexpr UINT32 kMp3Words = 7680;
constexpr UINT32 kWavWords = 8000;
constexpr UINT32 kWavMinWords = 2000;
constexpr std::array<UINT32, 8> kAmrWords {900, 1200, 1200, 750, 750, 750, 1050, 1200};
constexpr UINT32 kAmr122 = 7;
// The OS layer takes an event of identifier 0 for none: the halves are posted as 1 and 2.
constexpr INT32 kEventFirstHalf = 1;
constexpr INT32 kEventSecondHalf = 2;
constexpr UINT32 kWavHeaderBytes = 44;
constexpr UINT32 kWavRate = 8000;

struct SndRec {
    bool open;
    INT32 file;
    mci_type_enum format;
    UINT32 amrMode;
    UINT32 lengthWords;
    MCI_AUDIO_FILE_RECORD_CALLBACK_T callback;
    MCI_AUDIO_RECORD_BUFFER_PLAY_CALLBACK_T bufferCallback;
    UINT8* record;
    UINT8* ring;
    INT32 lastResult;
    // Kept by the interrupt-level handler: the half being written now, and the halves reported
    // and not yet delivered.
    volatile UINT32 writingHalf;
    volatile UINT32 undelivered;
};

SndRec g_rec {false, -1, MCI_TYPE_NONE, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0};

UINT32 HalfBytes() { return 2 * g_rec.lengthWords; }

bool IsWav() { return g_rec.format == MCI_TYPE_WAV; }
bool IsMp3() { return g_rec.format == MCI_TYPE_DAF; }

void PutLe(UINT8* p, UINT32 v, UINT32 bytes)
{
    for (UINT32 i = 0; i < bytes; ++i) { p[i] = UINT8(v >> (8 * i)); }
}

// Hands `length` bytes to the callback (through the ring) or the file: what was taken.
INT32 Deliver(const UINT8* data, UINT32 length)
{
    errno = 0;
    if (g_rec.bufferCallback != nullptr) {
        if (data != g_rec.ring) { std::memcpy(g_rec.ring, data, length); }
        UINT32 result = UINT32(-1);
        g_rec.bufferCallback(g_rec.ring, length, &result);
        return INT32(result);
    }
    return INT32(vfs_write(g_rec.file, data, length));
}

// Converts (AMR) and delivers `bytes` recorded at `data`: true when all was taken.
bool DeliverRecorded(const UINT8* data, UINT32 bytes)
{
    UINT32 length = bytes;
    const UINT8* out = data;
    if (!IsWav() && !IsMp3()) {
        const UINT32 frames = bytes / sndRec_vocFrameBytes(g_rec.amrMode);
        Amr2AmrRing(g_rec.amrMode, data, g_rec.ring, frames);
        length = frames * (sndRec_storageFrameBytes(g_rec.amrMode) + 1);
        out = g_rec.ring;
    }
    if (length == 0) { return true; }
    g_rec.lastResult = Deliver(out, length);
    return g_rec.lastResult == INT32(length);
}

// Stops the recording; `flush` delivers what was recorded since the last delivered half.
INT32 StopLocked(bool flush)
{
    if (!g_rec.open) { return g_rec.lastResult; }
    UINT32 pending = 0;
    UINT32 writing = 0;
    UINT32 undelivered = 0;
    {
        CriticalSection cs;
        pending = std::min(ars_AvailableData(), HalfBytes());
        writing = g_rec.writingHalf;
        undelivered = g_rec.undelivered;
        g_rec.undelivered = 0;
        g_rec.open = false;
    }
    (void)ars_Stop();
    if (flush) {
        // A half reported and not yet handled, then what was recorded after the last report.
        bool taken = true;
        if (undelivered > 0) { taken = DeliverRecorded(g_rec.record + (1 - writing) * HalfBytes(), HalfBytes()); }
        if (taken) { (void)DeliverRecorded(g_rec.record + writing * HalfBytes(), pending); }
    }
    if (IsWav()) {
        if (g_rec.bufferCallback == nullptr) { (void)sndRec_writeWaveHeader(g_rec.file); }
        ars_EnFMRecNewPath(FALSE);
    }
    mmc_ExitMode();
    g_rec.callback = nullptr;
    g_rec.bufferCallback = nullptr;
    g_rec.record = nullptr;
    g_rec.ring = nullptr;
    g_rec.file = -1;
    return g_rec.lastResult;
}

}  // namespace

INT32 sndRec_writeWaveHeader(INT32 file)
{
    struct stat st {};
    if (vfs_fstat(file, &st) != 0 || st.st_size < 0) { return -1; }
    const UINT32 size = std::max(UINT32(st.st_size), kWavHeaderBytes);
    UINT8 h[kWavHeaderBytes];
    std::memcpy(h, "RIFF", 4);
    PutLe(h + 4, size - 8, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLe(h + 16, 16, 4);
    PutLe(h + 20, 1, 2);                // PCM
    PutLe(h + 22, 1, 2);                // mono
    PutLe(h + 24, kWavRate, 4);
    PutLe(h + 28, kWavRate * 2, 4);     // bytes per second
    PutLe(h + 32, 2, 2);                // block align
    PutLe(h + 34, 16, 2);               // bits per sample
    std::memcpy(h + 36, "data", 4);
    PutLe(h + 40, size - kWavHeaderBytes, 4);
    if (vfs_lseek(file, 0, SEEK_SET) != 0) { return -1; }
    if (vfs_write(file, h, 36) != 36) { return -1; }
    if (vfs_write(file, h + 36, 8) != 8) { return -1; }
    return 0;
}

INT32 Mmc_MicStartRecord(UINT32* buffer, UINT32 lengthWords, ARS_REC_MODE_T codec, BOOL loop,
                         ARS_USER_HANDLER_T handler)
{
    if (buffer == nullptr || lengthWords == 0 || UINT32(codec) > ARS_REC_MODE_DAF) { return 0; }
    (void)Mic_open();
    const bool mp3 = codec == ARS_REC_MODE_DAF;
    const HAL_AIF_FREQ_T rate = mp3 ? HAL_AIF_FREQ_48000HZ : HAL_AIF_FREQ_8000HZ;
    // An MP3 encoder output may run past the ring's top: the buffer holds that room after it.
    const UINT32 length = 4 * lengthWords + (mp3 ? ars_Mp3FrameRoom(rate) : 0);
    const ARS_ENC_STREAM_T stream {UINT32(reinterpret_cast<uintptr_t>(buffer)), length, codec, rate, HAL_AIF_MONO,
                                   BOOL(mp3 ? FALSE : TRUE), handler};
    ARS_AUDIO_CFG_T cfg {audio_cfg.micLevel, 0, nullptr};
    if (!Speeching) {
        cfg.micLevel = 2;   // the record level outside a call
        audio_cfg.micLevel = 2;
    }
    const AUD_ITF_T itf = (audioItf == 0 || audioItf == 1) ? audioItf : AUD_ITF_T(0);
    if (ars_Record(itf, &stream, &cfg, loop) != ARS_ERR_NO) { return -1; }
    Delay_for_audio(1);
    return 1;
}

void sndrec_DrvHandler(ARS_STATUS_T status)
{
    if (status != ARS_STATUS_MID_BUFFER_REACHED && status != ARS_STATUS_END_BUFFER_REACHED) { return; }
    (void)ars_ReadData(HalfBytes());
    g_rec.writingHalf = status == ARS_STATUS_MID_BUFFER_REACHED ? 1 : 0;
    g_rec.undelivered = g_rec.undelivered + 1;
    mmc_SendEvent(GetMCITaskHandle(MBOX_ID_MMC),
                  status == ARS_STATUS_MID_BUFFER_REACHED ? kEventFirstHalf : kEventSecondHalf);
}

INT32 Mmc_sndRecStart(HANDLE file, UINT8 quality, mci_type_enum format, MCI_AUDIO_FILE_RECORD_CALLBACK_T callback,
                      MCI_AUDIO_RECORD_BUFFER_PLAY_CALLBACK_T bufferCallback)
{
    MmcMediaLock lock;
    g_rec.open = true;
    g_rec.file = INT32(file);
    g_rec.lastResult = 0;
    g_rec.writingHalf = 0;
    g_rec.undelivered = 0;
    g_rec.record = reinterpret_cast<UINT8*>(mmc_MemMalloc(INT32(kRecordBytes)));
    g_rec.ring = g_rec.record == nullptr ? nullptr : reinterpret_cast<UINT8*>(mmc_MemMalloc(INT32(kRingBytes)));
    const auto fail = [] {
        g_rec.open = false;
        g_rec.callback = nullptr;
        g_rec.bufferCallback = nullptr;
        g_rec.file = -1;
        g_rec.record = nullptr;
        g_rec.ring = nullptr;
        mmc_MemFreeAll();
        return -1;
    };
    if (g_rec.ring == nullptr) { return fail(); }
    g_rec.callback = callback;
    g_rec.bufferCallback = bufferCallback;
    g_rec.format = format;
    ARS_REC_MODE_T codec = ARS_REC_MODE_PCM;
    if (format == MCI_TYPE_WAV) {
        g_rec.lengthWords = kWavWords;
        if (bufferCallback != nullptr && file != 0) {
            g_rec.lengthWords = std::clamp(UINT32(file), kWavMinWords, kWavWords);
        }
        if (bufferCallback == nullptr &&
            (sndRec_writeWaveHeader(g_rec.file) != 0 || vfs_lseek(g_rec.file, 0, SEEK_END) < 0)) {
            return fail();
        }
    } else if (format == MCI_TYPE_DAF) {
        g_rec.lengthWords = kMp3Words;
        codec = ARS_REC_MODE_DAF;
    } else {
        g_rec.amrMode = quality >= 8 ? kAmr122 : quality;
        g_rec.lengthWords = kAmrWords[g_rec.amrMode];
        codec = ARS_REC_MODE_T(g_rec.amrMode);
    }
    if (Mmc_MicStartRecord(reinterpret_cast<UINT32*>(g_rec.record), g_rec.lengthWords, codec, TRUE,
                           sndrec_DrvHandler) != 1) {
        return fail();
    }
    mmc_EntryMode(MMC_MODE_RECORD, format);
    return 0;
}

INT32 Mmc_sndRecStop(void)
{
    MmcMediaLock lock;
    return StopLocked(true);
}

void sndRec_msgHandle(INT32 event)
{
    MCI_ERR_T finished = MCI_ERR_NO;
    {
        MmcMediaLock lock;
        if (!g_rec.open) { return; }
        if (event != kEventFirstHalf && event != kEventSecondHalf) {
            (void)StopLocked(true);
            return;
        }
        {
            CriticalSection cs;
            if (g_rec.undelivered > 0) { g_rec.undelivered = g_rec.undelivered - 1; }
        }
        if (!DeliverRecorded(g_rec.record + UINT32(event - kEventFirstHalf) * HalfBytes(), HalfBytes())) {
            // The file system's "no space" is told apart for the compressed formats.
            finished = (!IsWav() && errno == VFS_ENOSPC) ? MCI_ERR_DISK_FULL : MCI_ERR_ERROR;
            (void)StopLocked(false);
        }
    }
    // Reported once the file is whole (the WAV header rewritten): the receiver may close it.
    if (finished != MCI_ERR_NO) { MCI_AudioRecordFinished(finished); }
    COS_Sleep(10);
}
