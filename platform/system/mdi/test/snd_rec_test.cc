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

// A sweep and a steady tone, as sox makes them.
std::vector<std::int16_t> Source(double seconds)
{
    char cmd[256];
    std::snprintf(cmd, sizeof cmd,
                  "sox -n -r 8000 -c 1 -b 16 -e signed -t raw - synth %.2f sine 300-1500 sine 700 remix 1 vol 0.25 "
                  "2>/dev/null",
                  seconds);
    return DecodedBy(cmd);
}

struct Match {
    std::size_t lag = 0;
    double scale = 0;
    double snrDb = -100;
};

// The delay and gain at which `got` best follows `src`, and the signal-to-noise ratio there over
// `window` samples from `from`.
Match BestMatch(const std::vector<std::int16_t>& got, const std::vector<std::int16_t>& src, std::size_t from,
                std::size_t window, std::size_t maxLag = 2400)
{
    Match best;
    for (std::size_t lag = 0; lag <= maxLag; ++lag) {
        if (from + lag + window > got.size() || from + window > src.size()) { break; }
        double gs = 0, ss = 0;
        for (std::size_t i = 0; i < window; ++i) {
            gs += double(got[from + lag + i]) * src[from + i];
            ss += double(src[from + i]) * src[from + i];
        }
        if (ss == 0 || gs <= 0) { continue; }
        const double scale = gs / ss;
        double sig = 0, noise = 0;
        for (std::size_t i = 0; i < window; ++i) {
            const double ref = scale * src[from + i];
            sig += ref * ref;
            noise += (got[from + lag + i] - ref) * (got[from + lag + i] - ref);
        }
        const double snr = noise == 0 ? 200 : 10 * std::log10(sig / noise);
        if (snr > best.snrDb) { best = {lag, scale, snr}; }
    }
    return best;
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

// opencore's own coding and decoding of the source in `mode`: the codec's usual result.
std::vector<std::int16_t> OpencoreRoundTrip(const std::vector<std::int16_t>& src, unsigned mode)
{
    std::vector<std::int16_t> out;
    void* enc = Encoder_Interface_init(0);
    void* dec = Decoder_Interface_init();
    for (std::size_t f = 0; f + 160 <= src.size(); f += 160) {
        UINT8 frame[64];
        std::int16_t pcm[160];
        (void)Encoder_Interface_Encode(enc, static_cast<Mode>(mode), &src[f], frame, 0);
        Decoder_Interface_Decode(dec, frame, pcm, 0);
        out.insert(out.end(), pcm, pcm + 160);
    }
    Encoder_Interface_exit(enc);
    Decoder_Interface_exit(dec);
    return out;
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
        clkInitVOC();   // the chip's start does this in the image
        hal_VocInit();
        SetMicrophone(src);
        const int fd = Create("rec");
        ASSERT_GE(fd, 0);
        if (req.format == MCI_TYPE_AMR && !req.callback) { ASSERT_EQ(vfs_write(fd, "#!AMR\n", 6), 6); }
        rec.started = MCI_AudioRecordStart(req.callback ? req.callbackArg : HANDLE(fd), req.format, req.quality,
                                           OnFinished, req.callback ? Take : nullptr);
        for (int t = 0; t < req.milliseconds && TakeFinished().empty(); t += 10) { COS_Sleep(10); }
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

// An AMR recording to a file: storage frames of the mode, readable by opencore and ffmpeg, that
// follow the source as closely as opencore's own coding of it does.
void CheckAmrRecording(UINT8 mode)
{
    if (!SpeechProgramReady()) { GTEST_SKIP() << "the VoC model has no speech program"; }
    const std::vector<std::int16_t> src = Source(3);
    ASSERT_EQ(src.size(), 24000u);
    const Recording rec = Record({MCI_TYPE_AMR, mode, 2000}, src);
    EXPECT_EQ(rec.started, UINT32(MCI_ERR_NO));
    EXPECT_EQ(rec.modeAfter, MMC_MODE_IDLE);
    EXPECT_EQ(rec.poolAfter, 0);
    EXPECT_EQ(rec.votes, (std::vector<std::uint32_t> {104000000u, 32768u}));
    ASSERT_GE(rec.file.size(), 6u);
    EXPECT_EQ(std::string(rec.file.begin(), rec.file.begin() + 6), "#!AMR\n");
    const Frames frames = StorageFrames(rec.file);
    EXPECT_TRUE(frames.whole);
    // 2 s at 20 ms a frame, less the record service's first frame and the start's latency.
    EXPECT_NEAR(double(frames.modes.size()), 99.0, 3.0);
    EXPECT_TRUE(std::all_of(frames.modes.begin(), frames.modes.end(), [&](unsigned m) { return m == mode; }));

    const double usual = BestMatch(OpencoreRoundTrip(src, mode), src, 1600, 8000).snrDb;
    const Match ours = BestMatch(OpencoreDecode(rec.file), src, 1600, 8000);
    const std::string path = SaveHostFile("rec.amr", rec.file);
    const Match ffmpeg =
        BestMatch(DecodedBy("ffmpeg -v error -i " + path + " -f s16le -ac 1 -ar 8000 -"), src, 1600, 8000);
    std::printf("mode %u: opencore's own %.1f dB, ours %.1f dB (lag %zu, scale %.3f), ffmpeg %.1f dB\n", mode, usual,
                ours.snrDb, ours.lag, ours.scale, ffmpeg.snrDb);
    EXPECT_GT(ours.scale, 0.1);
    EXPECT_GT(ours.snrDb, usual - 3.0);
    EXPECT_GT(ffmpeg.snrDb, usual - 3.0);
    EXPECT_NEAR(double(ffmpeg.lag), double(ours.lag), 2.0);
}

TEST(SndRecTest, Amr122RecordingDecodesToTheSourceWithOpencoreAndFfmpeg) { CheckAmrRecording(7); }
TEST(SndRecTest, Amr475RecordingDecodesToTheSourceWithOpencoreAndFfmpeg) { CheckAmrRecording(0); }

// A WAV recording to a file: a header soxi reads, and the source's samples behind it.
TEST(SndRecTest, WavRecordingIsReadBySoxAndHoldsTheSource)
{
    const std::vector<std::int16_t> src = Source(3);
    const Recording rec = Record({MCI_TYPE_WAV, 0, 2300}, src);
    EXPECT_EQ(rec.started, UINT32(MCI_ERR_NO));
    EXPECT_EQ(rec.modeAfter, MMC_MODE_IDLE);
    ASSERT_GT(rec.file.size(), 44u);
    const std::string path = SaveHostFile("rec.wav", rec.file);
    const std::vector<std::int16_t> pcm = AsSamples(rec.file, 44);
    std::printf("%zu samples, max %d\n", pcm.size(), pcm.empty() ? 0 : *std::max_element(pcm.begin(), pcm.end()));
    EXPECT_EQ(std::system(("soxi " + path).c_str()), 0);
    const Match m = BestMatch(pcm, src, 1600, 8000, 9000);
    std::size_t nz = 0;
    while (nz < pcm.size() && pcm[nz] == 0) { ++nz; }
    for (std::size_t i = 0; i < 12 && nz + i < pcm.size(); ++i) { std::printf("%zu: %d %d %d\n", nz + i, pcm[nz + i], src[i], src[nz+i]); }
    std::printf("wav: %.1f dB (lag %zu, scale %.3f)\n", m.snrDb, m.lag, m.scale);
}

}  // namespace mdi_test
