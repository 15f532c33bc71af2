// The asynchronous file task on the kernel: a requester task queues reads (and, as a media
// player's neighbours would, writes and volume queries) to "ASYNFS Task", which the test creates
// as the media service does. The volume is a small file system of the test's own, mounted in the
// virtual file system at "/m": one file whose descriptor reads and writes, one that fails, and
// statistics of a 6 GB card.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "cos.h"
#include "fs_asyn.h"
#include "os_layer_start.h"
#include "sim_kernel.h"
#include "sxr_sbx.h"
#include "vfs.h"

namespace {

constexpr int kGoodFd = 3, kFailingFd = 4;
constexpr unsigned long kBlockSize = 32768, kBlocks = 200000, kAvailable = 50000;   // 6.1 GB, 1.5 GB free

std::array<UINT8, 256> g_file;
UINT32 g_pos;

int FsOpen(void*, const char* path, int, int) { return std::strstr(path, "good") != nullptr ? kGoodFd : kFailingFd; }

ssize_t FsRead(void*, int fd, void* dst, size_t size)
{
    if (fd != kGoodFd) { errno = VFS_EIO; return -1; }
    const size_t n = std::min<size_t>(size, g_file.size() - g_pos);
    std::memcpy(dst, g_file.data() + g_pos, n);
    g_pos += UINT32(n);
    return ssize_t(n);
}

ssize_t FsWrite(void*, int fd, const void* data, size_t size)
{
    if (fd != kGoodFd) { errno = VFS_EIO; return -1; }
    const size_t n = std::min<size_t>(size, g_file.size() - g_pos);
    std::memcpy(g_file.data() + g_pos, data, n);
    g_pos += UINT32(n);
    return ssize_t(n);
}

int FsStatvfs(void*, struct statvfs* st)
{
    *st = {};
    st->f_bsize = kBlockSize;
    st->f_blocks = kBlocks;
    st->f_bavail = kAvailable;
    return 0;
}

struct Seen {
    UINT32 size;
    UINT8* buffer;
    INT32 result;
};
std::vector<Seen> g_transfers;
std::vector<FS_ASYN_GETFSINFO_RESULT> g_infos;
std::vector<INT32> g_refusals;
UINT32 g_cswUsedBefore, g_cswUsedAfter;
std::array<UINT8, 200> g_readBuffer, g_tailBuffer, g_failBuffer;
std::array<UINT8, 4> g_written {'a', 's', 'y', 'n'};

void OnTransfer(void* p)
{
    const auto* r = static_cast<const FS_ASYN_READ_RESULT*>(p);
    g_transfers.push_back({r->uSize, r->pBuff, r->iResult});
}
void OnInfo(void* p) { g_infos.push_back(*static_cast<const FS_ASYN_GETFSINFO_RESULT*>(p)); }

UINT32 CswUsed()
{
    COS_HEAP_STATUS st {};
    EXPECT_EQ(COS_GetHeapUsageStatus(&st, COS_HEAP_CSW), 0u);
    return st.nUsedSize;
}

template <typename T>
void Post(UINT32 event, const T& request)
{
    auto* copy = static_cast<T*>(CSW_Malloc(sizeof(T)));
    ASSERT_NE(copy, nullptr);
    *copy = request;
    COS_EVENT ev {event, UINT32(reinterpret_cast<uintptr_t>(copy)), 0, 0};
    ASSERT_TRUE(COS_SendEvent(g_hAsynFsTask, &ev, COS_WAIT_FOREVER, 0));
}

// More urgent than the file task: everything is queued before the first request is served.
void Requester(void*)
{
    const int good = vfs_open("/m/good", VFS_O_RDWR);
    const int failing = vfs_open("/m/failing", VFS_O_RDWR);
    ASSERT_GT(good, kGoodFd);                                   // the mount's number above the file's
    ASSERT_GT(failing, kFailingFd);
    g_cswUsedBefore = CswUsed();
    // Refused before anything is queued, and with no file task yet.
    const HANDLE task = g_hAsynFsTask;
    g_hAsynFsTask = 0;
    g_refusals.push_back(FS_AsynReadReq(good, g_readBuffer.data(), 10, OnTransfer));
    g_hAsynFsTask = task;
    g_refusals.push_back(FS_AsynReadReq(-1, g_readBuffer.data(), 10, OnTransfer));
    g_refusals.push_back(FS_AsynReadReq(good, nullptr, 10, OnTransfer));
    g_refusals.push_back(FS_AsynReadReq(good, g_readBuffer.data(), 10, nullptr));

    ASSERT_EQ(FS_AsynReadReq(good, g_readBuffer.data(), 100, OnTransfer), 0);
    Post(FS_ASYN_EV_WRITE, FS_ASYN_WRITE_REQ {good, g_written.data(), 4, OnTransfer});
    ASSERT_EQ(FS_AsynReadReq(good, g_tailBuffer.data(), 200, OnTransfer), 0);   // 152 bytes left
    ASSERT_EQ(FS_AsynReadReq(failing, g_failBuffer.data(), 100, OnTransfer), 0);
    FS_ASYN_GETFSINFO_REQ info {};
    std::memcpy(info.pDevName, "/m", 3);
    info.pCBFunc = OnInfo;
    Post(FS_ASYN_EV_GETFSINFO, info);
    std::memcpy(info.pDevName, "/nothing/mounted", 16);       // no terminator in the record
    Post(FS_ASYN_EV_GETFSINFO, info);
    Post(0x1004, FS_ASYN_READ_REQ {good, g_readBuffer.data(), 1, OnTransfer});   // not a request kind
    Post(FS_ASYN_EV_READ, FS_ASYN_READ_REQ {good, g_readBuffer.data(), 1, nullptr});
    // Everything served (the file task runs while this one sleeps) and freed.
    COS_Sleep(1000);
    g_cswUsedAfter = CswUsed();
}

TEST(FsAsynTest, TheFileTaskServesQueuedRequestsInOrderAndFreesThem)
{
    for (size_t i = 0; i < g_file.size(); ++i) { g_file[i] = UINT8(i); }
    sim::Board board;
    sim::Chip chip(board);
    const sim::RunResult r = sx_sim::RunKernel(chip, [] {
        os_layer::Start();
        std::fill(std::begin(g_vfs), std::end(g_vfs), nullptr);
        static vfs_ops_t ops {};
        ops.open = FsOpen;
        ops.read = FsRead;
        ops.write = FsWrite;
        ops.statvfs = FsStatvfs;
        ASSERT_EQ(vfs_register("/m", &ops, nullptr), 0);
        g_hAsynFsTask = COS_CreateTask(BAL_AsynFsTask, nullptr, nullptr, 2048, 183, 0, 0, "ASYNFS Task");
        ASSERT_NE(g_hAsynFsTask, 0u);
        ASSERT_NE(COS_CreateTask(Requester, nullptr, nullptr, 1024, 100, 0, 0, "requester"), 0u);
    });
    EXPECT_TRUE(sx_sim::WentQuiet(r)) << r.message;

    EXPECT_EQ(g_refusals, (std::vector<INT32> {ERR_FS_ASYN_NO_TASK, ERR_FS_ASYN_PARAM, ERR_FS_ASYN_PARAM, ERR_FS_ASYN_PARAM}));
    ASSERT_EQ(g_transfers.size(), 4u);
    EXPECT_EQ(g_transfers[0].size, 100u);
    EXPECT_EQ(g_transfers[0].buffer, g_readBuffer.data());
    EXPECT_EQ(g_transfers[0].result, 0);
    EXPECT_EQ(g_readBuffer[99], 99);
    EXPECT_EQ(g_transfers[1].size, 4u);                         // the write, at 100
    EXPECT_EQ(std::vector<UINT8>(g_file.begin() + 100, g_file.begin() + 104), std::vector<UINT8>(g_written.begin(), g_written.end()));
    EXPECT_EQ(g_transfers[2].size, 152u);                       // short: the end of the file
    EXPECT_EQ(g_tailBuffer[0], 104);
    EXPECT_EQ(g_transfers[3].size, 0u);                         // the failing descriptor
    EXPECT_EQ(g_transfers[3].buffer, g_failBuffer.data());
    EXPECT_EQ(g_transfers[3].result, -1);
    ASSERT_EQ(g_infos.size(), 2u);
    EXPECT_EQ(g_infos[0].iResult, 0);
    EXPECT_EQ(g_infos[0].iTotalSize, UINT64(kBlockSize) * kBlocks);
    EXPECT_EQ(g_infos[0].iUsedSize, UINT64(kBlockSize) * (kBlocks - kAvailable));
    EXPECT_LT(g_infos[1].iResult, 0);
    EXPECT_EQ(g_infos[1].iTotalSize, 0u);
    EXPECT_EQ(g_cswUsedAfter, g_cswUsedBefore);                 // every request freed
}

}  // namespace
