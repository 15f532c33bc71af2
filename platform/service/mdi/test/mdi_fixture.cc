// The media layer's test harness: the kernel, the OS layer, the audio driver on the chip models,
// the media tasks and an in-memory file system.
#include "mdi_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "aud_doubles.h"
#include "aud_m.h"
#include "cos.h"
#include "dm_audio.h"
#include "hal_aif.h"
#include "hal_aud.h"
#include "os_layer_start.h"
#include "sim/models/aif_model.h"
#include "sim_kernel.h"
#include "vfs.h"

// The device manager's current interface and levels, which the players read.
AUD_ITF_T audioItf = AUD_ITF_LOUD_SPEAKER;
// RunMedia puts these same levels back before each run, so a level changed by one run does not
// carry over into the next.
AUD_LEVEL_T audio_cfg = {5, 0, 0, 0};

namespace mdi_test {

// Keyed by name without a leading slash. RunMedia leaves the map alone, so a test fills it before
// the run and clears what an earlier test left.
std::map<std::string, Bytes> g_files;
// Borrowed, not owned: RunMedia reads it once while building the board, so it must be set before
// the run and outlive it.
sim::SdCard* g_slotCard = nullptr;
// RunMedia resets this before starting the kernel, so a fault takes effect only when set from
// inside the body.
ReadFault g_readFault;

namespace {

// Holds the name rather than the bytes: each read, seek from the end and fstat looks the file up
// again in g_files.
struct OpenFile {
    std::string name;
    std::size_t pos = 0;
};
std::map<int, OpenFile> g_open;
int g_nextFd = 1;
int g_writes = 0;
std::vector<MCI_ERR_T> g_finished;
std::function<void()> g_body;
sim::Chip* g_chip = nullptr;

int FsOpen(void*, const char* path, int, int)
{
    const char* name = path[0] == '/' ? path + 1 : path;
    if (g_files.count(name) == 0) {
        errno = VFS_ENOENT;
        return -1;
    }
    g_open[g_nextFd] = {name, 0};
    return g_nextFd++;
}

int FsClose(void*, int fd) { return g_open.erase(fd) == 1 ? 0 : -1; }

// The fault applies by the position a read starts from. With shortAt and failAt both 1000, a
// 4096-byte read at 0 of a longer file returns 1000 bytes, and the next one, starting at 1000,
// fails with VFS_EIO.
ssize_t FsRead(void*, int fd, void* dst, size_t size)
{
    auto it = g_open.find(fd);
    if (it == g_open.end()) {
        errno = VFS_EBADF;
        return -1;
    }
    const auto file = g_files.find(it->second.name);
    const bool fault = it->second.name == g_readFault.name;
    if (file == g_files.end() || (fault && it->second.pos >= g_readFault.failAt)) {
        errno = VFS_EIO;
        return -1;
    }
    const Bytes& f = file->second;
    // A seek may leave the position past the end; the inner min then keeps the unsigned
    // subtraction from wrapping. For 100 bytes at position 150 it gives 100 - 100 = 0, an end of
    // file.
    std::size_t n = std::min(size, f.size() - std::min(f.size(), it->second.pos));
    if (fault && it->second.pos < g_readFault.shortAt) { n = std::min(n, g_readFault.shortAt - it->second.pos); }
    if (n > 0) { std::memcpy(dst, f.data() + it->second.pos, n); }   // an empty file has no data to copy from
    it->second.pos += n;
    return ssize_t(n);
}

ssize_t FsWrite(void*, int, const void*, size_t)
{
    ++g_writes;
    errno = VFS_EIO;
    return -1;
}

// Positions beyond the end are accepted, while a negative one is refused before the cast to an
// unsigned position could make it huge.
off_t FsLseek(void*, int fd, off_t offset, int whence)
{
    auto it = g_open.find(fd);
    if (it == g_open.end()) { return -1; }
    const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? off_t(it->second.pos) : off_t(g_files.count(it->second.name) != 0 ? g_files[it->second.name].size() : 0);
    if (base + offset < 0) { return -1; }
    it->second.pos = std::size_t(base + offset);
    return off_t(it->second.pos);
}

int FsFstat(void*, int fd, struct stat* st)
{
    auto it = g_open.find(fd);
    if (it == g_open.end()) { return -1; }
    const auto file = g_files.find(it->second.name);
    if (file == g_files.end()) { return -1; }
    *st = {};
    st->st_size = off_t(file->second.size());
    return 0;
}

void AppTask(void*) { g_body(); }

}  // namespace

void OnFinished(MCI_ERR_T result) { g_finished.push_back(result); }

// Works only during a run, while g_chip is set. Clearing the speaker makes the next call return
// just what played since, and what is taken here no longer appears in the MediaRun.
Sink TakeSink()
{
    auto& aif = g_chip->Model<sim::AifModel>();
    Sink s {aif.Speaker(), aif.SpeakerChannels(), aif.SpeakerRate()};
    aif.ClearSpeaker();
    return s;
}

std::vector<std::uint32_t> TakeVotes()
{
    std::vector<std::uint32_t> v = aud_doubles::g.audioPlayerVotes;
    aud_doubles::g.audioPlayerVotes.clear();
    return v;
}

std::vector<MCI_ERR_T> TakeFinished()
{
    std::vector<MCI_ERR_T> v = g_finished;
    g_finished.clear();
    return v;
}

void SetMicrophone(std::vector<std::int16_t> samples) { g_chip->Model<sim::AifModel>().SetMicrophone(std::move(samples)); }

int Open(const char* name) { return vfs_open((std::string("/m/") + name).c_str(), VFS_O_RDONLY); }

// Sleeps in 10 ms steps so the media tasks can run, hence it must be called from a task. A result
// not yet removed by TakeFinished satisfies it at once, so take the earlier one before waiting for
// a second play.
bool WaitFinished(int ms)
{
    for (int waited = 0; g_finished.empty() && waited < ms; waited += 10) { COS_Sleep(10); }
    return !g_finished.empty();
}

// Runs the body as a task on a fresh chip for at most the given simulated time; 0.5 seconds
// becomes a limit of 500 ms.
MediaRun RunMedia(const std::function<void()>& body, int itf, double seconds)
{
    aud_doubles::Reset();
    for (auto& i : aud_doubles::g.bb.audio) {
        for (auto& level : i.audioGains.outGains) { level = {}; }
    }
    audioItf = AUD_ITF_T(itf);
    audio_cfg = {5, 0, 0, 0};
    g_open.clear();
    g_readFault = {};
    g_nextFd = 1;
    g_writes = 0;
    g_finished.clear();
    g_body = body;
    sim::Board board;
    // Must precede the chip's construction, which takes the board.
    board.sdCard = g_slotCard;
    sim::Chip chip(board);
    g_chip = &chip;
    const sim::RunResult r = sx_sim::RunKernel(chip, [] {
        clkInitAIF();
        clkInitAUDIO();
        aud_RegisterYourself();   // as the boot does: the audio driver starts from power-on
        os_layer::Start();
        // The mount table outlives a run within the test process, so earlier mounts are dropped
        // before "/m" is registered again.
        std::fill(std::begin(g_vfs), std::end(g_vfs), nullptr);
        // Static because the file system is used after this start function has returned.
        static vfs_ops_t ops {};
        ops.open = FsOpen;
        ops.close = FsClose;
        ops.read = FsRead;
        ops.write = FsWrite;
        ops.lseek = FsLseek;
        ops.fstat = FsFstat;
        ASSERT_EQ(vfs_register("/m", &ops, nullptr), 0);
        ASSERT_TRUE(MCI_TaskInit());
        // Created last, once "/m" is registered and the media tasks are initialised, since the
        // body uses both.
        ASSERT_NE(COS_CreateTask(AppTask, nullptr, nullptr, 4096, 200, 0, 0, "app"), 0u);
    }, sim::Milliseconds(std::uint64_t(seconds * 1000)));
    MediaRun run;
    run.finished = g_finished;
    run.votes = aud_doubles::g.audioPlayerVotes;
    const auto& aif = chip.Model<sim::AifModel>();
    run.sink = aif.Speaker();
    run.sinkChannels = aif.SpeakerChannels();
    run.sinkRate = aif.SpeakerRate();
    run.writes = g_writes;
    run.quiet = sx_sim::WentQuiet(r);
    run.message = r.message;
    // The chip is local to this call, so the pointer must not outlive it.
    g_chip = nullptr;
    return run;
}

bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

std::string TempDir()
{
    char dir[] = "/tmp/mdi_test_XXXXXX";
    return mkdtemp(dir) != nullptr ? dir : "/tmp";
}

// A file that cannot be opened gives an empty result.
Bytes ReadHostFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Reads the command's output as raw 16-bit samples in host byte order, channels interleaved as
// written. If the pipe cannot be opened the result is empty.
std::vector<std::int16_t> DecodedBy(const std::string& command)
{
    std::vector<std::int16_t> out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) { return out; }
    std::int16_t buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 2, 4096, p)) > 0) { out.insert(out.end(), buf, buf + n); }
    (void)pclose(p);
    return out;
}

}  // namespace mdi_test
