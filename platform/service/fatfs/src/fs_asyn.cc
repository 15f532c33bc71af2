// The asynchronous file task: one request per event, done through the virtual file system, its
// result handed to the requester's function, the request freed.
#include "fs_asyn.h"

#include <cstring>

#include "cos.h"
#include "vfs.h"

// A read request is copied to a heap block and its address travels as an event parameter. The task
// loop takes the event, does the transfer or volume query, calls the requester's function with the
// result and frees the block. g_hAsynFsTask must hold the task's handle before a read can be
// queued. Requester functions run in the file task, so a slow one delays the requests behind it.
static_assert(sizeof(FS_ASYN_READ_REQ) == 16, "the request's size is part of the interface");

HANDLE g_hAsynFsTask;

namespace {

void Transfer(UINT32 event, const FS_ASYN_READ_REQ& req)
{
    const ssize_t done = event == FS_ASYN_EV_READ ? vfs_read(req.iFd, req.pBuff, req.uSize)
                                                  : vfs_write(req.iFd, req.pBuff, req.uSize);
    // A negative count becomes size 0 with the code in the last field. The result lives on this
    // stack, so the callback must not keep its address.
    FS_ASYN_READ_RESULT result {done < 0 ? 0u : UINT32(done), req.pBuff, done < 0 ? INT32(done) : 0};
    req.pCBFunc(&result);
}

// Sizes in 64 bits: a card of 4 GB or more overflows 32.
void VolumeInformation(const FS_ASYN_GETFSINFO_REQ& req)
{
    // One byte longer than the field, so a name that fills pDevName is still terminated.
    char path[sizeof req.pDevName + 1];
    std::memcpy(path, req.pDevName, sizeof req.pDevName);
    path[sizeof req.pDevName] = '\0';
    struct statvfs st {};
    FS_ASYN_GETFSINFO_RESULT result {0, 0, vfs_statvfs(path, &st)};
    if (result.iResult == 0) {
        result.iTotalSize = UINT64(st.f_bsize) * st.f_blocks;
        // With 512-byte blocks, 1000 in all and 400 available, the total is 512000 and the used
        // size 307200.
        result.iUsedSize = result.iTotalSize - UINT64(st.f_bsize) * st.f_bavail;
    }
    req.pCBFunc(&result);
}

void Serve(const COS_EVENT& ev)
{
    void* request = reinterpret_cast<void*>(ev.nParam1);
    if (request == nullptr) { return; }
    switch (ev.nEventId) {
    case FS_ASYN_EV_READ:
    case FS_ASYN_EV_WRITE:
        if (const auto* req = static_cast<const FS_ASYN_READ_REQ*>(request); req->pCBFunc != nullptr) { Transfer(ev.nEventId, *req); }
        break;
    case FS_ASYN_EV_GETFSINFO:
        if (const auto* req = static_cast<const FS_ASYN_GETFSINFO_REQ*>(request); req->pCBFunc != nullptr) { VolumeInformation(*req); }
        break;
    default: break;
    }
    (void)CSW_Free(request);
}

}  // namespace

// Returns 0 once the request is queued; the outcome of the read comes only through the callback,
// so pBuff must stay valid until then.
extern "C" INT32 FS_AsynReadReq(INT32 iFd, UINT8* pBuff, UINT32 uSize, FS_ASNY_FUNCPTR pCallback)
{
    if (iFd < 0 || pBuff == nullptr || pCallback == nullptr) { return ERR_FS_ASYN_PARAM; }
    auto* req = static_cast<FS_ASYN_READ_REQ*>(CSW_Malloc(sizeof(FS_ASYN_READ_REQ)));
    if (req == nullptr) { return ERR_FS_ASYN_NO_MEMORY; }
    *req = {iFd, pBuff, uSize, pCallback};
    COS_EVENT ev {FS_ASYN_EV_READ, UINT32(reinterpret_cast<uintptr_t>(req)), 0, 0};
    // The task owns req only after a successful send; on failure it is still ours to free.
    if (g_hAsynFsTask == 0 || !COS_SendEvent(g_hAsynFsTask, &ev, COS_WAIT_FOREVER, 0)) {
        (void)CSW_Free(req);
        return ERR_FS_ASYN_NO_TASK;
    }
    return 0;
}

extern "C" void BAL_AsynFsTask(void*)
{
    const HANDLE self = COS_GetCurrentTaskHandle();
    for (;;) {
        COS_EVENT ev {};
        if (COS_WaitEvent(self, &ev, COS_WAIT_FOREVER)) { Serve(ev); }
    }
}
