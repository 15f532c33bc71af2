// The sound recorder on the kernel, the chip's models and the real audio driver and record
// service: a sox-generated source at the simulated microphone, recorded as AMR (read back by
// opencore-amr and ffmpeg) and as WAV (read back by soxi and sox), into a small writable file
// system of the test's own or through a buffer callback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

extern "C" {
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
#include <osmocom/codec/codec.h>
}

#include "aud_doubles.h"
#include "calib_audio_voc.h"
#include "calib_m.h"
#include "hal_voc.h"
#include "mdi_fixture.h"
#include "sim/models/voc_model.h"
#include "snd_rec.h"
#include "vfs.h"

// The VoC's clock votes: the clock tree of these tests has no software clock to vote on.
extern "C" bool __wrap_hal_SwRequestClk(uint32_t, uint32_t) { return true; }
extern "C" BOOL __wrap_hal_SwReleaseClk(uint32_t) { return TRUE; }

namespace mdi_test {
namespace {

// ---- a writable file system at "/r" that can run full ----

struct RecFs {
    std::map<std::string, Bytes> files;
    std::map<int, std::pair<std::string, std::size_t>> open;
    int nextFd = 100;
    std::size_t capacity = SIZE_MAX;   // bytes of all files together
};
RecFs g_fs;

std::size_t Used()
{
    std::size_t n = 0;
    for (const auto& f : g_fs.files) { n += f.second.size(); }
    return n;
}

int RecOpen(void*, const char* path, int, int)
{
    const std::string name = path[0] == '/' ? path + 1 : path;
    g_fs.files[name];
    g_fs.open[g_fs.nextFd] = {name, 0};
    return g_fs.nextFd++;
}
int RecClose(void*, int fd) { return g_fs.open.erase(fd) == 1 ? 0 : -1; }
ssize_t RecWrite(void*, int fd, const void* src, size_t size)
{
    auto it = g_fs.open.find(fd);
    if (it == g_fs.open.end()) {
        errno = VFS_EBADF;
        return -1;
    }
    Bytes& f = g_fs.files[it->second.first];
    std::size_t pos = it->second.second;
    const std::size_t grow = pos + size > f.size() ? pos + size - f.size() : 0;
    const std::size_t room = g_fs.capacity - std::min(g_fs.capacity, Used());
    std::size_t n = size;
    if (grow > room) { n = size - (grow - room); }
    if (n == 0) {
        errno = VFS_ENOSPC;
        return -1;
    }
    if (pos + n > f.size()) { f.resize(pos + n); }
    std::memcpy(f.data() + pos, src, n);
    it->second.second = pos + n;
    if (n < size) { errno = VFS_ENOSPC; }
    return ssize_t(n);
}
off_t RecLseek(void*, int fd, off_t offset, int whence)
{
    auto it = g_fs.open.find(fd);
    if (it == g_fs.open.end()) { return -1; }
    const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? off_t(it->second.second)
                                                                    : off_t(g_fs.files[it->second.first].size());
    it->second.second = std::size_t(base + offset);
    return off_t(it->second.second);
}
int RecFstat(void*, int fd, struct stat* st)
{
    auto it = g_fs.open.find(fd);
    if (it == g_fs.open.end()) { return -1; }
    *st = {};
    st->st_size = off_t(g_fs.files[it->second.first].size());
    return 0;
}

// In the application task: the writable file system, mounted once per run.
void MountRecFs()
{
    static vfs_ops_t ops {};
    ops.open = RecOpen;
    ops.close = RecClose;
    ops.write = RecWrite;
    ops.lseek = RecLseek;
    ops.fstat = RecFstat;
    ASSERT_EQ(vfs_register("/r", &ops, nullptr), 0);
}

int Create(const char* name) { return vfs_open((std::string("/r/") + name).c_str(), VFS_O_RDWR | VFS_O_CREAT); }

std::string SaveHostFile(const std::string& name, const Bytes& data)
{
    const std::string path = TempDir() + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return path;
}

// ---- the source and how well a recording matches it ----

// A sweep, as sox makes it: its pitch tells where in it a recording starts.
std::vector<std::int16_t> Source(double seconds, int rate = 8000)
{
    char cmd[256];
    std::snprintf(cmd, sizeof cmd,
                  "sox -D -n -r %d -c 1 -b 16 -e signed -t raw - synth %.2f sine 300-1500 vol 0.25 "
                  "2>/dev/null",
                  rate, seconds);
    return DecodedBy(cmd);
}

struct Match {
    long shift = 0;
    double scale = 0;
    double snrDb = -100;
};

// How well `window` samples of `got` from `from` follow the source `shift` samples later:
// gs / sqrt(ss), the larger the better.
double Correlation(const std::vector<std::int16_t>& got, const std::vector<std::int16_t>& src, std::size_t from,
                   std::size_t window, long shift)
{
    double gs = 0, ss = 0;
    for (std::size_t i = 0; i < window; ++i) {
        gs += double(got[from + i]) * src[from + shift + i];
        ss += double(src[from + shift + i]) * src[from + shift + i];
    }
    return ss > 0 ? gs / std::sqrt(ss) : 0;
}

// Where in `src` the `window` samples of `got` from `from` lie (the microphone is read from the
// source's start before the recording begins), at which gain, and the signal-to-noise ratio there.
Match BestMatch(const std::vector<std::int16_t>& got, const std::vector<std::int16_t>& src, std::size_t from,
                std::size_t window, long maxShift = 12000, long minShift = -400)
{
    Match best;
    if (from + window > got.size() || long(from) < -minShift) { return best; }
    // The shift by correlation over the first 800 samples finds the part of the sweep; a whole
    // period or two later the sweep still looks alike over so short a probe (a codec's phase
    // errors tip it), so the shift is then settled over the whole window, where it does not.
    const std::size_t probe = std::min<std::size_t>(window, 800);
    const auto fits = [&](long shift) { return from + shift + window <= src.size(); };
    double bestCorr = 0;
    for (long shift = minShift; shift <= maxShift && fits(shift); ++shift) {
        const double c = Correlation(got, src, from, probe, shift);
        if (c > bestCorr) {
            bestCorr = c;
            best.shift = shift;
        }
    }
    if (bestCorr == 0) { return best; }
    const long probed = best.shift;
    bestCorr = 0;
    for (long shift = std::max(minShift, probed - 400); shift <= probed + 400 && fits(shift); ++shift) {
        const double c = Correlation(got, src, from, window, shift);
        if (c > bestCorr) {
            bestCorr = c;
            best.shift = shift;
        }
    }
    double gs = 0, ss = 0;
    for (std::size_t i = 0; i < window; ++i) {
        gs += double(got[from + i]) * src[from + best.shift + i];
        ss += double(src[from + best.shift + i]) * src[from + best.shift + i];
    }
    best.scale = gs / ss;
    double sig = 0, noise = 0;
    for (std::size_t i = 0; i < window; ++i) {
        const double ref = best.scale * src[from + best.shift + i];
        sig += ref * ref;
        noise += (got[from + i] - ref) * (got[from + i] - ref);
    }
    best.snrDb = noise == 0 ? 200 : 10 * std::log10(sig / noise);
    return best;
}

// A shell command's standard output, without the last line break.
std::string Out(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) { return out; }
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) { out += buf; }
    (void)pclose(p);
    while (!out.empty() && out.back() == '\n') { out.pop_back(); }
    return out;
}

std::uint32_t Le32(const Bytes& b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// The 44-byte header of a whole file as soxi reads it: 8000 Hz, one channel, 16 bits, the data
// to the end of the file.
void ExpectWavHeader(const Bytes& file, const std::string& path)
{
    ASSERT_GE(file.size(), 44u);
    EXPECT_EQ(Le32(file, 4), file.size() - 8);
    EXPECT_EQ(Le32(file, 40), file.size() - 44);
    EXPECT_EQ(Out("soxi -r " + path), "8000");
    EXPECT_EQ(Out("soxi -c " + path), "1");
    EXPECT_EQ(Out("soxi -b " + path), "16");
    EXPECT_EQ(Out("soxi -s " + path), std::to_string((file.size() - 44) / 2));
}

// opencore's decoding of a storage-format file.
std::vector<std::int16_t> OpencoreDecode(const Bytes& file)
{
    std::vector<std::int16_t> out;
    void* dec = Decoder_Interface_init();
    for (std::size_t p = 6; p < file.size();) {
        const unsigned mode = (file[p] >> 3) & 15u;
        const std::size_t size = 1 + (mode < 8 ? (gsm690_bitlength[mode] + 7) / 8 : 0);
        if (p + size > file.size()) { break; }
        std::int16_t pcm[160];
        Decoder_Interface_Decode(dec, &file[p], pcm, 0);
        out.insert(out.end(), pcm, pcm + 160);
        p += size;
    }
    Decoder_Interface_exit(dec);
    return out;
}

// opencore's own coding of the source in `mode`, as a storage-format file: the codec's usual
// result once decoded.
Bytes OpencoreFile(const std::vector<std::int16_t>& src, unsigned mode)
{
    Bytes file {'#', '!', 'A', 'M', 'R', '\n'};
    void* enc = Encoder_Interface_init(0);
    for (std::size_t f = 0; f + 160 <= src.size(); f += 160) {
        UINT8 frame[64];
        const int n = Encoder_Interface_Encode(enc, static_cast<Mode>(mode), &src[f], frame, 0);
        file.insert(file.end(), frame, frame + std::max(n, 0));
    }
    Encoder_Interface_exit(enc);
    return file;
}

// The storage frames after the magic: their modes, and whether they end on a whole frame.
struct Frames {
    std::vector<unsigned> modes;
    bool whole = true;
};
Frames StorageFrames(const Bytes& file)
{
    Frames f;
    std::size_t p = 6;
    while (p < file.size()) {
        const unsigned mode = (file[p] >> 3) & 15u;
        if (mode >= 8 || (file[p] & 0x83) != 0) {
            f.whole = false;
            break;
        }
        const std::size_t size = 1 + (gsm690_bitlength[mode] + 7) / 8;
        if (p + size > file.size()) {
            f.whole = false;
            break;
        }
        f.modes.push_back(mode);
        p += size;
    }
    return f;
}

bool SpeechProgramReady()
{
    const auto programs = sim::VocPrograms();
    return std::any_of(programs.begin(), programs.end(),
                       [](const sim::VocProgramEntry& e) { return e.programId == 0x53504D4Eu; });
}

// ---- the buffer callback ----

struct Taker {
    std::vector<UINT32> lengths;
    Bytes data;
    UINT32 shortBy = 0;        // takes this much less than offered from the delivery `shortAt` on
    std::size_t shortAt = SIZE_MAX;
    int errnoOnShort = 0;
};
Taker g_taker;

void Take(UINT8* buffer, UINT32 length, UINT32* result)
{
    g_taker.lengths.push_back(length);
    g_taker.data.insert(g_taker.data.end(), buffer, buffer + length);
    *result = length;
    if (g_taker.lengths.size() > g_taker.shortAt) {
        *result = length - g_taker.shortBy;
        errno = g_taker.errnoOnShort;
    }
}

std::vector<std::int16_t> AsSamples(const Bytes& b, std::size_t from = 0)
{
    std::vector<std::int16_t> s((b.size() - std::min(b.size(), from)) / 2);
    if (!s.empty()) { std::memcpy(s.data(), b.data() + from, s.size() * 2); }
    return s;
}

}  // namespace

// ---- tests ----

TEST(SndRecTest, BitOrderTablesEqualLibosmocodecs)
{
    const uint16_t* const osmo[8] = {gsm690_4_75_bitorder, gsm690_5_15_bitorder, gsm690_5_9_bitorder,
                                     gsm690_6_7_bitorder,  gsm690_7_4_bitorder,  gsm690_7_95_bitorder,
                                     gsm690_10_2_bitorder, gsm690_12_2_bitorder};
    for (UINT32 mode = 0; mode < 8; ++mode) {
        SCOPED_TRACE(mode);
        const std::span<const UINT8> order = sndRec_bitOrder(mode);
        ASSERT_EQ(order.size(), gsm690_bitlength[mode]);
        for (std::size_t i = 0; i < order.size(); ++i) { EXPECT_EQ(order[i], osmo[mode][i]) << i; }
        EXPECT_EQ(sndRec_storageFrameBytes(mode), (gsm690_bitlength[mode] + 7) / 8);
    }
}

namespace {

struct Recording {
    UINT32 started = 0;
    Bytes file;                       // "/r/rec" at the end
    std::vector<MCI_ERR_T> finished;
    std::vector<std::uint32_t> votes;
    INT32 modeAfter = -1;
    INT32 poolAfter = -1;
};

struct RecordRequest {
    mci_type_enum format = MCI_TYPE_AMR;
    UINT8 quality = 7;
    int milliseconds = 2000;
    bool callback = false;
    HANDLE callbackArg = 0;           // the first argument with a buffer callback
    std::size_t capacity = SIZE_MAX;
};

Recording Record(const RecordRequest& req, const std::vector<std::int16_t>& src)
{
    g_fs = {};
    g_fs.capacity = req.capacity;
    Recording rec;
    const MediaRun run = RunMedia([&] {
        MountRecFs();
        // The speech program's uplink gain at unity, as the ars tests calibrate it.
        static CALIB_AUD_VOC_T voc;
        voc = {};
        for (auto& set : voc.itf) { reinterpret_cast<CALIB_AUDIO_VOC_SET_T*>(&set)->agc.tx.gain = 12; }
        aud_doubles::g.calib.audio_voc = &voc;
        clkInitVOC();   // the chip's start does this in the image
        hal_VocInit();
        SetMicrophone(src);
        const int fd = Create("rec");
        ASSERT_GE(fd, 0);
        if (req.format == MCI_TYPE_AMR && !req.callback) { ASSERT_EQ(vfs_write(fd, "#!AMR\n", 6), 6); }
        rec.started = MCI_AudioRecordStart(req.callback ? req.callbackArg : HANDLE(fd), req.format, req.quality,
                                           OnFinished, req.callback ? Take : nullptr);
        (void)WaitFinished(req.milliseconds);
        (void)MCI_AudioRecordStop();
        rec.modeAfter = mmc_GetCurrMode();
        rec.poolAfter = mmc_MemOutstanding();
        (void)vfs_close(fd);
    }, 2, req.milliseconds / 1000.0 + 5);
    EXPECT_TRUE(run.quiet) << run.message;
    rec.file = g_fs.files["rec"];
    rec.votes = run.votes;
    rec.finished = run.finished;
    return rec;
}

}  // namespace

// An AMR recording to a file: whole storage frames of the mode after the magic, every one read by
// opencore and ffmpeg, at the source's level.
void CheckAmrRecording(UINT8 mode)
{
    if (!SpeechProgramReady()) { GTEST_SKIP() << "the VoC model has no speech program"; }
    const std::vector<std::int16_t> src = Source(6);
    ASSERT_EQ(src.size(), 48000u);
    const Recording rec = Record({MCI_TYPE_AMR, mode, 2000}, src);
    EXPECT_EQ(rec.started, UINT32(MCI_ERR_NO));
    EXPECT_EQ(rec.modeAfter, MMC_MODE_IDLE);
    EXPECT_EQ(rec.poolAfter, 0);
    EXPECT_EQ(rec.votes, (std::vector<std::uint32_t> {104000000u, 32768u}));
    ASSERT_GE(rec.file.size(), 6u);
    EXPECT_EQ(std::string(rec.file.begin(), rec.file.begin() + 6), "#!AMR\n");
    const Frames frames = StorageFrames(rec.file);
    EXPECT_TRUE(frames.whole);
    // 2 s at 20 ms a frame, less the record service's first frame and the speech program's start:
    // every microphone frame is coded once the VoC runs at the rate its driver sets.
    EXPECT_NEAR(double(frames.modes.size()), 98.0, 3.0);
    EXPECT_TRUE(std::all_of(frames.modes.begin(), frames.modes.end(), [&](unsigned m) { return m == mode; }));

    // Each decoder against its decoding of opencore's own coding of the source.
    const std::string path = SaveHostFile("rec.amr", rec.file);
    const std::string own = SaveHostFile("own.amr", OpencoreFile(src, mode));
    const auto ffmpeg = [](const std::string& file) {
        return DecodedBy("ffmpeg -v error -i " + file + " -f s16le -ac 1 -ar 8000 -");
    };
    const double usual = BestMatch(OpencoreDecode(ReadHostFile(own)), src, 1600, 4000).snrDb;
    const double usualFfmpeg = BestMatch(ffmpeg(own), src, 1600, 4000).snrDb;
    const Match ours = BestMatch(OpencoreDecode(rec.file), src, 1600, 4000);
    const Match oursFfmpeg = BestMatch(ffmpeg(path), src, 1600, 4000);
    std::printf("mode %u: opencore %.1f dB (its own coding %.1f dB; shift %ld, scale %.3f), ffmpeg %.1f dB (%.1f dB)\n",
                mode, ours.snrDb, usual, ours.shift, ours.scale, oursFfmpeg.snrDb, usualFfmpeg);
    // ffmpeg's native decoder reads every frame opencore reads.
    EXPECT_EQ(ffmpeg(path).size(), frames.modes.size() * 160);
    // The recording is the codec's usual coding of the source at the record gain: every frame of
    // it follows the source in time, at the ratio the codec reaches on the source itself.
    // ffmpeg's native decoder reads 12.2 kbit/s frames 2-3 dB below opencore, and by how much
    // depends on where the frames fall in the sweep: the recording's frames start elsewhere in it
    // than opencore's own coding of the whole source, so ffmpeg is held to 3 dB of its own reading.
    EXPECT_GT(ours.snrDb, usual - 1.0);
    EXPECT_GT(oursFfmpeg.snrDb, usualFfmpeg - 3.0);
    EXPECT_NEAR(ours.scale, 2.0, 0.2);   // the record gain doubles the microphone
}

TEST(SndRecTest, Amr122RecordingDecodesToTheSourceWithOpencoreAndFfmpeg) { CheckAmrRecording(7); }
TEST(SndRecTest, Amr475RecordingDecodesToTheSourceWithOpencoreAndFfmpeg) { CheckAmrRecording(0); }

// A WAV recording to a file: a header soxi reads, and the source's samples behind it.
TEST(SndRecTest, WavRecordingIsReadBySoxAndHoldsTheSource)
{
    const std::vector<std::int16_t> src = Source(6);
    const Recording rec = Record({MCI_TYPE_WAV, 0, 2300}, src);
    EXPECT_EQ(rec.started, UINT32(MCI_ERR_NO));
    EXPECT_EQ(rec.modeAfter, MMC_MODE_IDLE);
    ASSERT_GT(rec.file.size(), 44u);
    const std::string path = SaveHostFile("rec.wav", rec.file);
    const std::vector<std::int16_t> pcm = AsSamples(rec.file, 44);
    ExpectWavHeader(rec.file, path);
    const Match m = BestMatch(pcm, src, 1600, 4000);
    std::printf("wav: %.1f dB (shift %ld, scale %.3f)\n", m.snrDb, m.shift, m.scale);
    EXPECT_GT(m.snrDb, 60.0);
    EXPECT_NEAR(m.scale, 1.0, 0.01);
    // Every sample follows: no half is stale or repeated, the last one included.
    const Match tail = BestMatch(pcm, src, pcm.size() - 800, 800);
    EXPECT_EQ(tail.shift, m.shift);
    EXPECT_GT(tail.snrDb, 60.0);
}

namespace {

struct Delivered {
    Recording rec;
    Taker taker;
};

Delivered RecordToCallback(RecordRequest req, const Taker& taker, const std::vector<std::int16_t>& src)
{
    req.callback = true;
    g_taker = taker;
    Delivered d;
    d.rec = Record(req, src);
    d.taker = g_taker;
    return d;
}

}  // namespace

// AMR 4.75 through the buffer callback: 150 frames (1950 bytes) a half.
TEST(SndRecTest, Amr475HalvesDeliver150FramesToTheBufferCallback)
{
    const Delivered d = RecordToCallback({MCI_TYPE_AMR, 0, 7000}, {}, Source(8));
    EXPECT_EQ(d.rec.started, UINT32(MCI_ERR_NO));
    ASSERT_GE(d.taker.lengths.size(), 2u);
    for (std::size_t i = 0; i + 1 < d.taker.lengths.size(); ++i) { EXPECT_EQ(d.taker.lengths[i], 1950u) << i; }
    EXPECT_LE(d.taker.lengths.back(), 1950u);   // the stop's frames
    EXPECT_EQ(d.taker.lengths.back() % 13, 0u);
    EXPECT_TRUE(d.rec.finished.empty());
    Bytes file {'#', '!', 'A', 'M', 'R', '\n'};
    file.insert(file.end(), d.taker.data.begin(), d.taker.data.end());
    const Frames frames = StorageFrames(file);
    EXPECT_TRUE(frames.whole);
    EXPECT_TRUE(std::all_of(frames.modes.begin(), frames.modes.end(), [](unsigned m) { return m == 0; }));
}

// WAV through the buffer callback, its length from the first argument (100 gives 2000 words),
// stopped between two halves: the stop delivers exactly what was recorded since the last half,
// so the delivered samples follow the source to the last one.
TEST(SndRecTest, WavToTheCallbackStopsWithExactlyTheSamplesSinceTheLastHalf)
{
    const std::vector<std::int16_t> src = Source(6);
    const Delivered d = RecordToCallback({MCI_TYPE_WAV, 0, 1370, true, HANDLE(100)}, {}, src);
    EXPECT_EQ(d.rec.started, UINT32(MCI_ERR_NO));
    ASSERT_GE(d.taker.lengths.size(), 3u);
    for (std::size_t i = 0; i + 1 < d.taker.lengths.size(); ++i) { EXPECT_EQ(d.taker.lengths[i], 4000u) << i; }
    EXPECT_LT(d.taker.lengths.back(), 4000u);
    const std::vector<std::int16_t> pcm = AsSamples(d.taker.data);
    // 1.37 s less the first 20 ms frame and the start.
    EXPECT_NEAR(double(pcm.size()), 1.35 * 8000, 400);
    const Match m = BestMatch(pcm, src, 1600, 4000);
    const Match tail = BestMatch(pcm, src, pcm.size() - 300, 300);
    EXPECT_GT(m.snrDb, 60.0);
    EXPECT_EQ(tail.shift, m.shift);
    EXPECT_GT(tail.snrDb, 60.0);
}

// A buffer callback that takes less than offered ends the recording: MCI_ERR_ERROR, or
// MCI_ERR_DISK_FULL for AMR when the receiver reports no space; nothing more is delivered.
struct ShortCase {
    mci_type_enum format;
    int err;
    MCI_ERR_T expected;
};
void CheckShortTake(const ShortCase& c)
{
    Taker taker;
    taker.shortAt = 1;
    taker.shortBy = 1;
    taker.errnoOnShort = c.err;
    const Delivered d = RecordToCallback({c.format, 7, 4000}, taker, Source(6));
    EXPECT_EQ(d.rec.started, UINT32(MCI_ERR_NO));
    EXPECT_EQ(d.rec.finished, std::vector<MCI_ERR_T> {c.expected});
    EXPECT_EQ(d.taker.lengths.size(), 2u);
    EXPECT_EQ(d.rec.modeAfter, MMC_MODE_IDLE);
    EXPECT_EQ(d.rec.poolAfter, 0);
    EXPECT_EQ(d.rec.votes.back(), 32768u);
}
TEST(SndRecTest, AmrCallbackTakingLessStopsWithError) { CheckShortTake({MCI_TYPE_AMR, 0, MCI_ERR_ERROR}); }
TEST(SndRecTest, AmrCallbackTakingLessWithNoSpaceStopsWithDiskFull)
{
    CheckShortTake({MCI_TYPE_AMR, VFS_ENOSPC, MCI_ERR_DISK_FULL});
}
TEST(SndRecTest, WavCallbackTakingLessStopsWithError) { CheckShortTake({MCI_TYPE_WAV, VFS_ENOSPC, MCI_ERR_ERROR}); }
TEST(SndRecTest, Mp3CallbackTakingLessStopsWithError) { CheckShortTake({MCI_TYPE_DAF, 0, MCI_ERR_ERROR}); }
TEST(SndRecTest, Mp3CallbackTakingLessWithNoSpaceStopsWithDiskFull)
{
    CheckShortTake({MCI_TYPE_DAF, VFS_ENOSPC, MCI_ERR_DISK_FULL});
}

// A file system that runs full ends an AMR recording with MCI_ERR_DISK_FULL; the file keeps the
// magic and the frames written.
TEST(SndRecTest, FullFileSystemEndsAnAmrRecordingWithDiskFull)
{
    RecordRequest req {MCI_TYPE_AMR, 7, 4000};
    req.capacity = 6 + 75 * 32 + 100;   // the magic, one half and a little
    const Recording rec = Record(req, Source(6));
    EXPECT_EQ(rec.finished, std::vector<MCI_ERR_T> {MCI_ERR_DISK_FULL});
    EXPECT_EQ(rec.modeAfter, MMC_MODE_IDLE);
    ASSERT_EQ(rec.file.size(), req.capacity);
    EXPECT_EQ(std::string(rec.file.begin(), rec.file.begin() + 6), "#!AMR\n");
    const Frames frames = StorageFrames(rec.file);
    EXPECT_GE(frames.modes.size(), 75u);
    const std::string path = SaveHostFile("full.amr", rec.file);
    EXPECT_GE(DecodedBy("ffmpeg -v error -i " + path + " -f s16le -ac 1 -ar 8000 -").size(), 75u * 160);
}

// A file system that runs full ends a WAV recording with MCI_ERR_ERROR (no space is not told
// apart for WAV), after the header has been rewritten for the samples the file holds.
TEST(SndRecTest, FullFileSystemEndsAWavRecordingWithErrorAndAWholeHeader)
{
    RecordRequest req {MCI_TYPE_WAV, 0, 4000};
    req.capacity = 44 + 16000 + 1000;   // the header, one half and a little
    const std::vector<std::int16_t> src = Source(6);
    const Recording rec = Record(req, src);
    EXPECT_EQ(rec.finished, std::vector<MCI_ERR_T> {MCI_ERR_ERROR});
    EXPECT_EQ(rec.modeAfter, MMC_MODE_IDLE);
    EXPECT_EQ(rec.poolAfter, 0);
    ASSERT_EQ(rec.file.size(), req.capacity);
    ExpectWavHeader(rec.file, SaveHostFile("full.wav", rec.file));
    EXPECT_GT(BestMatch(AsSamples(rec.file, 44), src, 1600, 4000).snrDb, 60.0);
}

// A quality of 8 or more records at 12.2 kbit/s.
TEST(SndRecTest, AmrQualityAbove7RecordsAt122)
{
    if (!SpeechProgramReady()) { GTEST_SKIP() << "the VoC model has no speech program"; }
    const Recording rec = Record({MCI_TYPE_AMR, 200, 400}, Source(1));
    EXPECT_EQ(rec.started, UINT32(MCI_ERR_NO));
    const Frames frames = StorageFrames(rec.file);
    EXPECT_TRUE(frames.whole);
    EXPECT_GE(frames.modes.size(), 15u);
    EXPECT_TRUE(std::all_of(frames.modes.begin(), frames.modes.end(), [](unsigned m) { return m == 7; }));
}

// The header of 16000 data bytes: RIFF size 16036.
TEST(SndRecTest, WaveHeaderOf16000DataBytesHasRiffSize16036)
{
    g_fs = {};
    const MediaRun run = RunMedia([] {
        MountRecFs();
        const int fd = Create("h.wav");
        const Bytes data(16044, 0x11);
        ASSERT_EQ(vfs_write(fd, data.data(), data.size()), 16044);
        EXPECT_EQ(sndRec_writeWaveHeader(fd), 0);
        EXPECT_EQ(sndRec_writeWaveHeader(-1), -1);
        (void)vfs_close(fd);
    });
    EXPECT_TRUE(run.quiet) << run.message;
    const Bytes& file = g_fs.files["h.wav"];
    ASSERT_EQ(file.size(), 16044u);
    EXPECT_EQ(Le32(file, 4), 16036u);
    EXPECT_EQ(Le32(file, 40), 16000u);
    ExpectWavHeader(file, SaveHostFile("h.wav", file));
}

// ---- MP3 ----

namespace {

constexpr int kMp3Rate = 48000;
constexpr std::size_t kMp3FrameBytes = 384;   // 128 kbit/s at 48 kHz, never padded
constexpr std::size_t kMp3FrameSamples = 1152;

bool Mp3ToolsPresent() { return Have("mpg123") && Have("lame"); }

std::vector<std::int16_t> Mpg123(const std::string& path)
{
    return DecodedBy("mpg123 -q -s --mono --no-gapless " + path + " 2>/dev/null");
}

// mpg123's test run of a file: its complaints and its exit status.
std::string Mpg123Check(const std::string& path) { return Out("mpg123 -q -t " + path + " 2>&1; echo status $?"); }

// Where `window` samples of a 48 kHz decoding from `from` lie in the source: the decoding lags
// by the encoder's and mpg123's delays (about 1100 samples), the recording leads by the half the
// record service skips and the microphone read before it started.
Match Mp3Match(const std::vector<std::int16_t>& got, const std::vector<std::int16_t>& src,
               std::size_t from = kMp3Rate / 5, std::size_t window = kMp3Rate / 2)
{
    return BestMatch(got, src, from, window, 3 * kMp3Rate / 10, -kMp3Rate / 20);
}

}  // namespace

// An MP3 recording to a file: one stream of whole frames that mpg123 decodes to the source, within
// the ratio that lame reaches on the source itself at the encoder's settings (128 kbit/s, mono,
// quality 7, no information frame).
TEST(SndRecTest, Mp3RecordingDecodesWithMpg123ToTheSourceWithinLamesOwnRatio)
{
    if (!Mp3ToolsPresent()) { GTEST_SKIP() << "mpg123 or lame missing"; }
    const std::vector<std::int16_t> src = Source(6, kMp3Rate);
    const Recording rec = Record({MCI_TYPE_DAF, 0, 2500}, src);
    EXPECT_EQ(rec.started, UINT32(MCI_ERR_NO));
    EXPECT_EQ(rec.modeAfter, MMC_MODE_IDLE);
    EXPECT_EQ(rec.poolAfter, 0);
    EXPECT_TRUE(rec.finished.empty());
    const std::string path = SaveHostFile("rec.mp3", rec.file);
    EXPECT_EQ(Mpg123Check(path), "status 0");
    const std::vector<std::int16_t> ours = Mpg123(path);
    // Every whole frame decodes; the encoder hands out its frames in pieces, so the stop may end
    // the file in a frame, which mpg123 leaves out without a complaint.
    EXPECT_EQ(ours.size(), rec.file.size() / kMp3FrameBytes * kMp3FrameSamples);
    // 2.5 s less the first half, the recording's start and the frames the encoder holds: the stop
    // delivers what followed the last half.
    EXPECT_NEAR(double(ours.size()), 2.5 * kMp3Rate, 6.0 * kMp3FrameSamples);

    Bytes raw(src.size() * 2);
    std::memcpy(raw.data(), src.data(), raw.size());
    const std::string source = SaveHostFile("src.raw", raw), own = source + ".mp3";
    ASSERT_EQ(std::system(("lame --quiet -r -s 48 --bitwidth 16 --signed --little-endian -m m -b 128 --cbr -q 7 -t " +
                           source + " " + own)
                              .c_str()),
              0);
    const double usual = Mp3Match(Mpg123(own), src).snrDb;
    const Match m = Mp3Match(ours, src);
    std::printf("mp3: %.1f dB (lame's own %.1f dB; shift %ld, scale %.3f)\n", m.snrDb, usual, m.shift, m.scale);
    EXPECT_GT(m.snrDb, usual - 1.0);
    EXPECT_GT(m.scale, 0.5);
    // Every half follows the last: the end of the recording too.
    const Match tail = Mp3Match(ours, src, ours.size() - kMp3Rate / 10, kMp3Rate / 10);
    EXPECT_EQ(tail.shift, m.shift);
    EXPECT_GT(tail.snrDb, usual - 3.0);
}

// MP3 through the buffer callback: halves of 15360 bytes (40 frames), the stop's frames after
// them, all one stream.
TEST(SndRecTest, Mp3HalvesOf40FramesReachTheBufferCallbackAsOneStream)
{
    if (!Mp3ToolsPresent()) { GTEST_SKIP() << "mpg123 or lame missing"; }
    const std::vector<std::int16_t> src = Source(6, kMp3Rate);
    const Delivered d = RecordToCallback({MCI_TYPE_DAF, 0, 2500}, {}, src);
    EXPECT_EQ(d.rec.started, UINT32(MCI_ERR_NO));
    ASSERT_GE(d.taker.lengths.size(), 3u);
    for (std::size_t i = 0; i + 1 < d.taker.lengths.size(); ++i) { EXPECT_EQ(d.taker.lengths[i], 15360u) << i; }
    EXPECT_LT(d.taker.lengths.back(), 15360u);
    EXPECT_TRUE(d.rec.finished.empty());
    const std::string path = SaveHostFile("cb.mp3", d.taker.data);
    EXPECT_EQ(Mpg123Check(path), "status 0");
    const std::vector<std::int16_t> pcm = Mpg123(path);
    EXPECT_EQ(pcm.size(), d.taker.data.size() / kMp3FrameBytes * kMp3FrameSamples);
    const Match m = Mp3Match(pcm, src);
    const Match tail = Mp3Match(pcm, src, pcm.size() - kMp3Rate / 10, kMp3Rate / 10);
    EXPECT_GT(m.snrDb, 20.0);
    EXPECT_EQ(tail.shift, m.shift);
}

// A file system that runs full ends an MP3 recording with MCI_ERR_DISK_FULL; mpg123 reads the file
// it leaves without a complaint.
TEST(SndRecTest, FullFileSystemEndsAnMp3RecordingWithDiskFullAndAFileMpg123Reads)
{
    if (!Mp3ToolsPresent()) { GTEST_SKIP() << "mpg123 or lame missing"; }
    RecordRequest req {MCI_TYPE_DAF, 0, 4000};
    req.capacity = 15360 + 1000;   // one half and a little
    const Recording rec = Record(req, Source(6, kMp3Rate));
    EXPECT_EQ(rec.finished, std::vector<MCI_ERR_T> {MCI_ERR_DISK_FULL});
    EXPECT_EQ(rec.modeAfter, MMC_MODE_IDLE);
    EXPECT_EQ(rec.poolAfter, 0);
    ASSERT_EQ(rec.file.size(), req.capacity);
    const std::string path = SaveHostFile("full.mp3", rec.file);
    EXPECT_EQ(Mpg123Check(path), "status 0");
    EXPECT_GE(Mpg123(path).size(), 40 * kMp3FrameSamples);
}

}  // namespace mdi_test
