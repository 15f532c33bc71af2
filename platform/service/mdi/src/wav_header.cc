// The WAV header: "RIFF", "WAVEfmt " and the format, its extra bytes, then the chunks up to
// "data". A "LIST" chunk is skipped by its own size and a "fact" chunk read; "data" must follow
// them.
#include "wav_header.h"

#include <array>
#include <cstring>

#include "mci.h"
#include "mmc.h"
#include "vfs.h"

namespace {

constexpr std::array<UINT32, 9> kRates {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
constexpr UINT32 kShortFmtRead = 15;
constexpr UINT32 kLongHeader = 230;           // a fixed 186-byte chunk between "WAVE" and "fmt "
constexpr UINT32 kLongHeaderFmtAt = 206;
constexpr UINT32 kMaxExtensibleExtra = 21;
constexpr UINT32 kMaxSkipRead = 256;

// Reads exactly n bytes: false on a short read.
bool ReadAll(INT32 fd, void* dst, UINT32 n, UINT32* length)
{
    if (n == 0) { return true; }
    const ssize_t r = vfs_read(fd, dst, n);
    if (r != ssize_t(n)) { return false; }
    *length += n;
    return true;
}

bool Skip(INT32 fd, UINT32 n, UINT32* length)
{
    std::array<UINT8, kMaxSkipRead> scratch;
    while (n > 0) {
        const UINT32 step = n < scratch.size() ? n : UINT32(scratch.size());
        if (!ReadAll(fd, scratch.data(), step, length)) { return false; }
        n -= step;
    }
    return true;
}

bool Is(const char* id, const char* want) { return std::memcmp(id, want, 4) == 0; }

bool RateAccepted(UINT32 rate)
{
    for (UINT32 r : kRates) {
        if (r == rate) { return true; }
    }
    return false;
}

INT32 CheckFormat(const WAVE_HEADER& h)
{
    if (!Is(h.szRiff, "RIFF") || std::memcmp(h.szWaveFmt, "WAVEfmt ", 8) != 0) { return MCI_ERR_BAD_FORMAT; }
    if (h.nChannels != 1 && h.nChannels != 2) { return MCI_ERR_BAD_FORMAT; }
    if (h.dwFmtSize < 16) { return MCI_ERR_BAD_FORMAT; }
    if (h.wFormatTag == WAVE_FORMAT_PCM) {
        if (h.wBitsPerSample != 8 && h.wBitsPerSample != 16) { return MCI_ERR_BAD_FORMAT; }
        if (h.nAvgBytesPerSec != UINT32(h.wBitsPerSample) * h.nChannels * h.nSamplesPerSec / 8) { return MCI_ERR_BAD_FORMAT; }
        if (h.nBlockAlign != h.wBitsPerSample * h.nChannels / 8) { return MCI_ERR_BAD_FORMAT; }
    } else if (h.nBlockAlign == 0) {
        return MCI_ERR_BAD_FORMAT;   // a compressed format is read a block at a time
    }
    return 0;
}

// The fmt chunk's bytes past the 16 of the header: the extra bytes of the codec, kept in a pool
// block, and whatever else the chunk holds.
INT32 ReadFmtExtra(INT32 fd, const WAVE_HEADER& h, WavFormat* fmt, UINT32* length)
{
    UINT32 rest = h.dwFmtSize - 16 + (h.dwFmtSize & 1);
    if (h.dwFmtSize >= 18) {
        UINT16 cbSize = 0;
        if (!ReadAll(fd, &cbSize, 2, length)) { return MCI_ERR_ERROR; }
        rest -= 2;
        const UINT32 extra = cbSize < h.dwFmtSize - 18 ? cbSize : h.dwFmtSize - 18;
        if (h.wFormatTag == WAVE_FORMAT_EXTENSIBLE && extra > kMaxExtensibleExtra) { return MCI_ERR_BAD_FORMAT; }
        if (extra > 0) {
            fmt->extradata = reinterpret_cast<UINT8*>(mmc_MemMalloc(INT32(extra + 8)));
            if (fmt->extradata == nullptr) { return MCI_ERR_OUT_OF_MEMORY; }
            if (!ReadAll(fd, fmt->extradata, extra, length)) { return MCI_ERR_ERROR; }
            fmt->extradataSize = INT32(extra);
            rest -= extra;
        }
    }
    return Skip(fd, rest, length) ? 0 : MCI_ERR_ERROR;
}

// The chunks between the format and the data, in any order: "LIST" skipped by its size, "fact"
// read; any other chunk before "data" refuses the file. The data chunk's size, or the refusal.
INT32 FindData(INT32 fd, UINT32* dataSize, UINT32* length)
{
    WAVE_DATA_HEADER chunk {};
    if (!ReadAll(fd, &chunk, sizeof(chunk), length)) { return MCI_ERR_ERROR; }
    for (;;) {
        if (Is(chunk.szData, "data")) {
            *dataSize = chunk.dwDataSize;
            return 0;
        }
        if (Is(chunk.szData, "LIST")) {
            if (!Skip(fd, chunk.dwDataSize + (chunk.dwDataSize & 1), length)) { return MCI_ERR_ERROR; }
        } else if (Is(chunk.szData, "fact")) {
            if (chunk.dwDataSize != 4) { return MCI_ERR_BAD_FORMAT; }
            UINT32 samples = 0;
            if (!ReadAll(fd, &samples, 4, length)) { return MCI_ERR_ERROR; }
        } else {
            return MCI_ERR_BAD_FORMAT;
        }
        if (!ReadAll(fd, &chunk, sizeof(chunk), length)) { return MCI_ERR_ERROR; }
    }
}

}  // namespace

INT32 MMC_WavHeaderParse(INT32 fd, WavFormat* fmt)
{
    *fmt = {};
    UINT32 length = 0;
    std::array<UINT8, kLongHeader> raw {};
    if (!ReadAll(fd, raw.data(), kShortFmtRead, &length)) { return MCI_ERR_ERROR; }
    WAVE_HEADER h {};
    if (std::memcmp(raw.data() + 12, "fmt", 3) == 0) {
        if (!ReadAll(fd, raw.data() + kShortFmtRead, sizeof(h) - kShortFmtRead, &length)) { return MCI_ERR_ERROR; }
        std::memcpy(&h, raw.data(), sizeof(h));
    } else {
        if (!ReadAll(fd, raw.data() + kShortFmtRead, kLongHeader - kShortFmtRead, &length)) { return MCI_ERR_ERROR; }
        std::memcpy(&h, raw.data(), 12);
        std::memcpy(reinterpret_cast<UINT8*>(&h) + 12, raw.data() + kLongHeaderFmtAt, sizeof(h) - 12);
    }
    if (const INT32 r = CheckFormat(h); r != 0) { return r; }
    if (const INT32 r = ReadFmtExtra(fd, h, fmt, &length); r != 0) { return r; }
    if (!RateAccepted(h.nSamplesPerSec)) { return MCI_ERR_INVALID_FORMAT; }
    UINT32 dataSize = 0;
    if (const INT32 r = FindData(fd, &dataSize, &length); r != 0) { return r; }
    if (dataSize == 0) { return MCI_ERR_END_OF_FILE; }
    fmt->codec = h.wFormatTag;
    fmt->codecId = adpcm_codec_of_tag(h.wFormatTag, h.wBitsPerSample);
    fmt->channels = h.nChannels;
    fmt->blockAlign = h.nBlockAlign;
    fmt->bits = h.wBitsPerSample;
    fmt->sampleRate = h.nSamplesPerSec;
    fmt->dataSize = dataSize;
    fmt->headerLength = length;
    return 0;
}
