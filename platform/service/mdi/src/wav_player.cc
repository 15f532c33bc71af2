// The WAV file player: linear PCM of 8 or 16 bits and the compressed formats libavcodec decodes,
// played through the audio driver from a two-half output buffer at the start of the media
// overlay's area. The stream's handlers post event 1 for each half that has played; the media
// task refills that half (reading, converting, folding stereo on the loudspeaker and applying the
// output gain) and ends the playback once the last data has played out. 16-bit PCM is read ahead
// into a ring of slots by "ASYNFS Task".
#include "wav_player.h"

#include <cstdio>
#include <cstring>

#include "aud_m.h"
#include "dm_audio.h"
#include "fs_asyn.h"
#include "hal_critical_section.h"
#include "hal_overlay.h"
#include "hx41_map.h"
#include "hx41_ram_layout.h"
#include "vfs.h"
#include "wav_adpcm.h"
#include "wav_header.h"

namespace {

constexpr UINT32 kOutBytes = 8192;
constexpr UINT32 kHalfBytes = kOutBytes / 2;
constexpr UINT32 kHalfSamples = kHalfBytes / 2;
constexpr UINT32 kSlotBytes = 4096;
constexpr UINT32 kSlots = 16;
constexpr UINT32 kRingBytes = kSlotBytes * kSlots;
constexpr UINT32 k8BitRead = kHalfSamples;
constexpr UINT32 k8BitInBytes = 4096;
constexpr UINT32 kUnusedBytes = 8192;
constexpr UINT32 kMaxBlockAlign = 16384;
constexpr UINT32 kResumeBack = 8192;
constexpr HAL_OVERLAY_ID_T kMediaOverlay = HAL_OVERLAY_INT_SRAM_ID_2;

constexpr UINT32 kEventHalf = 1;
constexpr UINT32 kEventEnd = 2;
constexpr INT32 kRefillRanOut = 7;
constexpr INT32 kRefillDecodeError = 1;

enum Continue : UINT8 { kPlaying = 0, kLastOut = 1, kRanOut = 2 };

struct Ring {
    UINT8* data;
    UINT32 bytes[kSlots];      // what each filled slot holds
    UINT32 filled;             // slots read and not yet copied
    UINT32 readIndex;          // the slot the next read fills
    UINT32 copyIndex;          // the slot the next half takes
    UINT32 requested;          // bytes of the read in flight
    bool reading;
    bool readDue;              // the ring was full: read once a slot is copied
    bool readEnd;              // no more reads: the data is all requested
};

struct WavPlay {
    INT32 fd;
    UINT32 fileSize;
    UINT32 dataEnd;            // the file offset where the data ends, bounded by the file
    UINT32 fileOffset;         // the next byte to read
    WavFormat fmt;
    bool pcm;
    INT16* out;                // the output buffer, through its uncached address
    UINT32 outAddress;
    UINT8* unused;
    UINT8* in8;
    UINT8* blockIn;
    INT16* spill;
    UINT32 spillCapacity;      // samples
    UINT32 spillStart;
    UINT32 spillCount;
    ADPCMContext* adpcm;
    Ring ring;
    UINT32 half;               // the half to refill: 0 first, 1 second
    SND_ITF_T itf;
    Continue cont;
    bool forceEnd;
    bool overlayLoaded;
    bool streaming;
};

WavPlay g_wav;
INT32 g_WAVConsumedLength;     // data bytes played up to the current position
UINT32 g_startAt;              // the file position the next open starts from
UINT32 g_WAVHeaderLength;
HANDLE g_fileHandle;

HANDLE MediaTask() { return GetMCITaskHandle(MBOX_ID_MMC); }

UINT32 FileSize(INT32 fd)
{
    struct stat st {};
    if (vfs_fstat(fd, &st) != 0 || st.st_size < 0) { return 0; }
    return UINT32(st.st_size);
}

// ---- closing ----

void MMC_AudioWavDecClose()
{
    if (g_wav.streaming) { (void)aud_StreamStop(g_wav.itf); }
    g_wav.streaming = false;
    {
        // A read still in flight lands in a ring that is gone: its completion must find no ring.
        CriticalSection cs;
        g_wav.ring = {};
    }
    if (g_wav.adpcm != nullptr) { adpcm_decode_close(g_wav.adpcm); }
    mmc_MemFreeAll();
    if (g_wav.overlayLoaded) { (void)hal_OverlayUnload(kMediaOverlay); }
    const INT32 fd = g_wav.fd;
    g_wav = {};
    g_wav.fd = fd;
}

// ---- the stream's handlers: interrupt level, they only post ----

void MMC_AudioWavHalfPcmISR()
{
    g_wav.half = 0;
    mmc_SendEvent(MediaTask(), kEventHalf);
}

void MMC_AudioWavEndPcmISR()
{
    g_wav.half = 1;
    mmc_SendEvent(MediaTask(), kEventHalf);
    if (g_wav.cont == kLastOut) { g_wav.forceEnd = true; }
}

// ---- the 16-bit PCM ring, read ahead by the file task ----

void MMC_AudioWavFileReadFinish(void* p);

// Claims the next read unless one is in flight, the ring is full or the data is all read.
bool ClaimRead(UINT8** dst, UINT32* n)
{
    CriticalSection cs;
    Ring& r = g_wav.ring;
    if (r.data == nullptr || r.reading || r.readEnd) { return false; }
    if (r.filled == kSlots) {
        r.readDue = true;
        return false;
    }
    const UINT32 left = g_wav.dataEnd - g_wav.fileOffset;
    *n = left < kSlotBytes ? left : kSlotBytes;
    if (*n == 0) {
        r.readEnd = true;
        return false;
    }
    *dst = r.data + r.readIndex * kSlotBytes;
    r.reading = true;
    r.requested = *n;
    g_wav.fileOffset += *n;
    return true;
}

// Requests the next slot from the file task when one is free.
void RequestNextSlot()
{
    UINT8* dst = nullptr;
    UINT32 n = 0;
    if (!ClaimRead(&dst, &n)) { return; }
    if (FS_AsynReadReq(g_wav.fd, dst, n, MMC_AudioWavFileReadFinish) != 0) {
        {
            CriticalSection cs;
            g_wav.ring.reading = false;
            g_wav.ring.readEnd = true;
        }
        mmc_SendEvent(MediaTask(), kEventEnd);
    }
}

// In "ASYNFS Task": the slot counts as read, and the next read follows unless the ring is full.
void MMC_AudioWavFileReadFinish(void* p)
{
    const auto* result = static_cast<const FS_ASYN_READ_RESULT*>(p);
    bool failed = false;
    bool more = false;
    {
        CriticalSection cs;
        Ring& r = g_wav.ring;
        if (r.data == nullptr || !r.reading || result->pBuff != r.data + r.readIndex * kSlotBytes) { return; }   // closed meanwhile
        r.reading = false;
        if (result->iResult != 0 || result->uSize == 0) {
            r.readEnd = true;
            failed = true;
        } else {
            r.bytes[r.readIndex] = result->uSize;
            r.readIndex = (r.readIndex + 1) % kSlots;
            ++r.filled;
            r.readEnd = result->uSize < r.requested || g_wav.fileOffset >= g_wav.dataEnd;
            more = !r.readEnd;
        }
    }
    if (failed) { mmc_SendEvent(MediaTask(), kEventEnd); }
    if (more) { RequestNextSlot(); }
}

// The next slot into the half, the rest of the half silent: 0, or the data ran out.
INT32 RefillFromRing(INT16* half)
{
    bool ranOut = false;
    bool readNow = false;
    {
        CriticalSection cs;
        Ring& r = g_wav.ring;
        if (r.filled == 0) {
            std::memset(half, 0, kHalfBytes);   // the file task is late, or the data is all played
            return r.readEnd && !r.reading ? kRefillRanOut : 0;
        }
        const UINT32 n = r.bytes[r.copyIndex];
        std::memcpy(half, r.data + r.copyIndex * kSlotBytes, n);
        std::memset(reinterpret_cast<UINT8*>(half) + n, 0, kHalfBytes - n);
        g_WAVConsumedLength += INT32(n);
        r.copyIndex = (r.copyIndex + 1) % kSlots;
        --r.filled;
        readNow = r.readDue;
        r.readDue = false;
        ranOut = r.filled == 0 && r.readEnd && !r.reading;
    }
    if (readNow) { RequestNextSlot(); }
    return ranOut ? kRefillRanOut : 0;
}

// ---- 8-bit PCM and the compressed formats, read in the media task ----

UINT32 ReadData(void* dst, UINT32 want)
{
    const UINT32 left = g_wav.dataEnd - g_wav.fileOffset;
    const UINT32 n = want < left ? want : left;
    if (n == 0) { return 0; }
    const ssize_t got = vfs_read(g_wav.fd, dst, n);
    const UINT32 read = got > 0 ? UINT32(got) : 0;
    g_wav.fileOffset = read < n ? g_wav.dataEnd : g_wav.fileOffset + read;   // a short read ends the data
    return read;
}

INT32 Refill8Bit(INT16* half)
{
    const UINT32 n = ReadData(g_wav.in8, k8BitRead);
    for (UINT32 i = 0; i < n; ++i) { half[i] = INT16((INT32(g_wav.in8[i]) - 128) * 256); }
    std::memset(half + n, 0, (kHalfSamples - n) * 2);
    g_WAVConsumedLength += INT32(n);
    return g_wav.fileOffset >= g_wav.dataEnd ? kRefillRanOut : 0;
}

UINT32 TakeSpill(INT16* dst, UINT32 space)
{
    const UINT32 n = g_wav.spillCount < space ? g_wav.spillCount : space;
    std::memcpy(dst, g_wav.spill + g_wav.spillStart, n * 2);
    g_wav.spillStart += n;
    g_wav.spillCount -= n;
    return n;
}

INT32 RefillCompressed(INT16* half)
{
    UINT32 at = TakeSpill(half, kHalfSamples);
    INT32 result = 0;
    while (at < kHalfSamples) {
        const UINT32 n = ReadData(g_wav.blockIn, g_wav.fmt.blockAlign);
        if (n < g_wav.fmt.blockAlign) {   // the data's end: a part block is not decoded
            result = kRefillRanOut;
            break;
        }
        const INT32 samples = adpcm_decode_frame(g_wav.adpcm, g_wav.blockIn, INT32(n), g_wav.spill, INT32(g_wav.spillCapacity));
        if (samples < 0) {
            result = kRefillDecodeError;
            break;
        }
        g_WAVConsumedLength += INT32(n);
        g_wav.spillStart = 0;
        g_wav.spillCount = UINT32(samples);
        at += TakeSpill(half + at, kHalfSamples - at);
    }
    std::memset(half + at, 0, (kHalfSamples - at) * 2);
    if (result == 0 && g_wav.spillCount == 0 && g_wav.fileOffset >= g_wav.dataEnd) { result = kRefillRanOut; }
    return result;
}

// Stereo on the loudspeaker becomes mono in both channels; every sample takes the output gain.
void FoldAndScale(INT16* half)
{
    if (g_wav.fmt.channels == 2 && g_wav.itf == AUD_ITF_LOUD_SPEAKER) {
        for (UINT32 i = 0; i + 1 < kHalfSamples; i += 2) {
            const INT16 mono = INT16(half[i] / 2 + half[i + 1] / 2);
            half[i] = mono;
            half[i + 1] = mono;
        }
    }
    const INT32 factor = aud_GetOutAlgGainDb2Val();
    for (UINT32 i = 0; i < kHalfSamples; ++i) { half[i] = INT16(INT32(half[i]) * factor / 16384); }
}

INT32 MMC_AudioWavDecPcm()
{
    if (g_wav.cont == kLastOut) {
        mmc_SendEvent(MediaTask(), kEventEnd);
    } else if (g_wav.cont == kRanOut) {
        g_wav.cont = kLastOut;
    }
    INT16* half = g_wav.out + g_wav.half * kHalfSamples;
    INT32 result = 0;
    if (g_wav.cont == kLastOut) {
        std::memset(half, 0, kHalfBytes);   // nothing more to play: the rest is silence
        return 0;
    }
    if (!g_wav.pcm) {
        result = RefillCompressed(half);
    } else if (g_wav.fmt.bits == 8) {
        result = Refill8Bit(half);
    } else {
        result = RefillFromRing(half);
    }
    FoldAndScale(half);
    return result;
}

// ---- opening ----

INT32 Fail(INT32 code)
{
    MMC_AudioWavDecClose();
    return code;
}

// The 16-bit PCM ring, filled at once as far as the data goes.
INT32 FillRing()
{
    Ring& r = g_wav.ring;
    r.data = reinterpret_cast<UINT8*>(mmc_MemMalloc(INT32(kRingBytes)));
    if (r.data == nullptr) { return MCI_ERR_OUT_OF_MEMORY; }
    const UINT32 n = ReadData(r.data, kRingBytes);
    for (UINT32 at = 0; at < n; at += kSlotBytes) {
        r.bytes[r.filled++] = n - at < kSlotBytes ? n - at : kSlotBytes;
    }
    r.readIndex = r.filled % kSlots;
    r.readEnd = g_wav.fileOffset >= g_wav.dataEnd;
    r.readDue = !r.readEnd && r.filled == kSlots;
    if (r.filled == 0) { return MCI_ERR_END_OF_FILE; }
    return 0;
}

HAL_AIF_FREQ_T Rate(UINT32 rate) { return HAL_AIF_FREQ_T(rate); }

INT32 MMC_WavPcmOutStart()
{
    SND_ITF_T itf = audioItf;
    if (itf < AUD_ITF_EAR_PIECE || itf > AUD_ITF_BLUETOOTH) { itf = AUD_ITF_EAR_PIECE; }
    g_wav.itf = itf;
    (void)aud_StreamStop(itf);
    HAL_AIF_STREAM_T s {};
    s.startAddress = reinterpret_cast<UINT32*>(static_cast<uintptr_t>(g_wav.outAddress));
    s.length = UINT16(kOutBytes);
    s.sampleRate = Rate(g_wav.fmt.sampleRate);
    s.channelNb = g_wav.fmt.channels == 2 ? HAL_AIF_STEREO : HAL_AIF_MONO;
    s.voiceQuality = FALSE;
    s.playSyncWithRecord = FALSE;
    s.halfHandler = MMC_AudioWavHalfPcmISR;
    s.endHandler = MMC_AudioWavEndPcmISR;
    if (aud_StreamStart(itf, &s, &audio_cfg) != AUD_ERR_NO) { return MCI_ERR_ERROR; }
    g_wav.streaming = true;
    return 0;
}

INT32 OpenDecoder()
{
    const WavFormat& f = g_wav.fmt;
    if (f.blockAlign > kMaxBlockAlign) { return MCI_ERR_BAD_FORMAT; }
    g_wav.adpcm = reinterpret_cast<ADPCMContext*>(mmc_MemMalloc(INT32(sizeof(ADPCMContext))));
    // A byte of the densest format (2-bit G.726) gives four samples.
    g_wav.spillCapacity = UINT32(f.blockAlign) * 4 + 64;
    g_wav.spill = reinterpret_cast<INT16*>(mmc_MemMalloc(INT32(g_wav.spillCapacity * 2)));
    g_wav.blockIn = reinterpret_cast<UINT8*>(mmc_MemMalloc(INT32(f.blockAlign)));
    if (g_wav.adpcm == nullptr || g_wav.spill == nullptr || g_wav.blockIn == nullptr) { return MCI_ERR_OUT_OF_MEMORY; }
    *g_wav.adpcm = {};
    if (f.codecId == 0 ||
        adpcm_decode_init(g_wav.adpcm, f.codecId, f.sampleRate, f.channels, f.blockAlign, f.bits, f.extradata,
                          f.extradataSize) != 0) {
        g_wav.adpcm = nullptr;
        return MCI_ERR_INVALID_FORMAT;
    }
    g_wav.fmt.bits = 16;
    return 0;
}

INT32 MMC_AudioWavDecOpen(HANDLE file)
{
    g_wav = {};
    g_wav.fd = INT32(file);
    g_wav.unused = reinterpret_cast<UINT8*>(mmc_MemMalloc(INT32(kUnusedBytes)));
    if (g_wav.unused != nullptr) { std::memset(g_wav.unused, 0, kUnusedBytes); }
    g_wav.fileSize = FileSize(g_wav.fd);
    if (g_wav.fileSize == 0) { return Fail(MCI_ERR_CANNOT_OPEN_FILE); }
    g_WAVHeaderLength = 0;
    if (const INT32 r = MMC_WavHeaderParse(g_wav.fd, &g_wav.fmt); r != 0) { return Fail(r); }
    g_WAVHeaderLength = g_wav.fmt.headerLength;
    // Play what the data chunk holds, no further than the file goes.
    const UINT32 header = g_wav.fmt.headerLength;
    const UINT32 inFile = g_wav.fileSize > header ? g_wav.fileSize - header : 0;
    g_wav.dataEnd = header + (g_wav.fmt.dataSize < inFile ? g_wav.fmt.dataSize : inFile);
    g_wav.pcm = g_wav.fmt.codec == WAVE_FORMAT_PCM;
    if (!g_wav.pcm) {
        if (const INT32 r = OpenDecoder(); r != 0) { return Fail(r); }
    }
    // The start: where the last play stopped, on a sample pair, on a block for compressed data.
    INT32 start = INT32(g_startAt) - INT32(header);
    start = start < 0 ? 0 : start & ~3;
    if (!g_wav.pcm && start > 0) {
        const INT32 align = g_wav.fmt.blockAlign;
        start = (start + align - 1) / align * align;
    }
    if (header + UINT32(start) >= g_wav.dataEnd) { return Fail(MCI_ERR_END_OF_FILE); }
    if (hal_OverlayLoad(kMediaOverlay) != HAL_ERR_NO) { return Fail(MCI_ERR_BUSY); }
    g_wav.overlayLoaded = true;
    g_wav.outAddress = HX_OVERLAY_LOCATION_BASE;
    g_wav.out = reinterpret_cast<INT16*>(static_cast<uintptr_t>(HX_Uncached(HX_OVERLAY_LOCATION_BASE)));
    std::memset(g_wav.out, 0, kOutBytes);
    if (start > 0 && vfs_lseek(g_wav.fd, start, SEEK_CUR) < 0) { return Fail(MCI_ERR_BAD_FORMAT); }
    g_wav.fileOffset = header + UINT32(start);
    g_WAVConsumedLength = start;
    if (g_wav.pcm && g_wav.fmt.bits == 8) {
        g_wav.in8 = reinterpret_cast<UINT8*>(mmc_MemMalloc(INT32(k8BitInBytes)));
        if (g_wav.in8 == nullptr) { return Fail(MCI_ERR_OUT_OF_MEMORY); }
    } else if (g_wav.pcm) {
        if (const INT32 r = FillRing(); r != 0) { return Fail(r); }
    }
    if (const INT32 r = MMC_WavPcmOutStart(); r != 0) { return Fail(r); }
    return 0;
}

// ---- the player's entries ----

void Finish(MCI_ERR_T result)
{
    MMC_AudioWavDecClose();
    mmc_ExitMode();
    MCI_AudioFinished(result);
}

INT32 Audio_WavPlay(INT32, HANDLE file, INT16, INT32 progress)
{
    MmcMediaLock lock;
    g_fileHandle = file;
    const UINT32 size = FileSize(INT32(file));
    if (size == 0) { return MCI_ERR_CANNOT_OPEN_FILE; }
    g_startAt = UINT32(UINT64(progress < 0 ? 0 : progress) * size / 10000);
    return MMC_AudioWavDecOpen(file);
}

INT32 Audio_WavStop()
{
    MmcMediaLock lock;
    MMC_AudioWavDecClose();
    return MCI_ERR_NO;
}

INT32 Audio_WavPause()
{
    MmcMediaLock lock;
    MMC_AudioWavDecClose();   // the position stays in the consumed length
    return MCI_ERR_NO;
}

INT32 Audio_WavResume(HANDLE file)
{
    MmcMediaLock lock;
    // Back by what the output buffer held when the play paused.
    const INT32 back = g_WAVConsumedLength - INT32(kResumeBack);
    g_startAt = g_WAVHeaderLength + UINT32(back < 0 ? 0 : back);
    if (vfs_lseek(INT32(file), 0, SEEK_SET) < 0) { return MCI_ERR_CANNOT_OPEN_FILE; }
    g_fileHandle = file;
    return MMC_AudioWavDecOpen(file);
}

INT32 Audio_WavGetID3(char*) { return 0; }

INT32 Audio_WavUserMsg(INT32 event)
{
    MmcMediaLock lock;
    if (!g_wav.streaming) { return 0; }   // stopped or paused meanwhile: a late event
    if (event == INT32(kEventEnd)) {
        Finish(MCI_ERR_END_OF_FILE);
        return 0;
    }
    if (event != INT32(kEventHalf)) { return 0; }
    const INT32 result = MMC_AudioWavDecPcm();
    if (result == kRefillRanOut) {
        g_wav.cont = kRanOut;
    } else if (result == kRefillDecodeError) {
        Finish(MCI_ERR_UNKNOWN_FORMAT);
        return 0;
    }
    if (g_wav.forceEnd) { Finish(MCI_ERR_END_OF_FILE); }
    return 0;
}

INT32 Audio_WavGetPlayInformation(MCI_PlayInf* info)
{
    const UINT32 size = g_wav.fileSize != 0 ? g_wav.fileSize : FileSize(INT32(g_fileHandle));
    info->PlayProgress = size == 0 ? 0 : INT32(UINT64(g_WAVConsumedLength + g_WAVHeaderLength) * 10000 / size);
    return MCI_ERR_NO;
}

}  // namespace

const Audio_Selector g_wavPlayer {Audio_WavPlay,   Audio_WavStop,  Audio_WavPause,
                                  Audio_WavResume, Audio_WavGetID3, Audio_WavUserMsg,
                                  Audio_WavGetPlayInformation};
