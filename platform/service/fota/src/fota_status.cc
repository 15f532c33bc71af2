// The status file: read, and replaced through the temporary name and a rename.
#include <cstring>

#include "fota.h"
#include "fota_helper.h"

namespace {

FOTA_STATUS_T Sealed(UINT32 state) { return {state, fotaCalcCrc(&state, sizeof state)}; }

bool Holds(const char* name, const FOTA_STATUS_T& want)
{
    FOTA_STATUS_T got {};
    return fotaReadStatusFile(name, &got) && got.state == want.state && got.crc == want.crc;
}

bool WriteNew(const char* name, const FOTA_STATUS_T& status)
{
    const int fd = fotaFileOpen(name, TRUE);
    if (fd < 0) { return false; }
    const int written = fotaFileWrite(fd, 0, &status, sizeof status);
    return fotaFileClose(fd) == 0 && written == static_cast<int>(sizeof status);
}

}  // namespace

extern "C" BOOL fotaReadStatusFile(const char* name, FOTA_STATUS_T* status)
{
    const int fd = fotaFileOpen(name, FALSE);
    if (fd < 0) { return FALSE; }
    UINT8 bytes[sizeof(FOTA_STATUS_T) + 1];   // one more: a longer file is not a status file
    const int got = fotaFileRead(fd, 0, bytes, sizeof bytes);
    (void)fotaFileClose(fd);
    if (got != static_cast<int>(sizeof(FOTA_STATUS_T))) { return FALSE; }
    FOTA_STATUS_T read;
    std::memcpy(&read, bytes, sizeof read);
    if (read.state >= FOTA_STATE_COUNT || Sealed(read.state).crc != read.crc) { return FALSE; }
    *status = read;
    return TRUE;
}

extern "C" void fotaFileSInfoGet(FOTA_CONTEXT_T* ctx)
{
    // A valid temporary file is a status whose rename a power loss interrupted: the newer one.
    if (fotaReadStatusFile(ctx->idxTmpFname, &ctx->status) || fotaReadStatusFile(ctx->idxFname, &ctx->status)) { return; }
    ctx->status = {FOTA_STATE_NONE, 0};
}

extern "C" BOOL fotaFileSInfoFlush(FOTA_CONTEXT_T* ctx)
{
    ctx->status = Sealed(ctx->status.state);
    // A status whose rename a power loss interrupted takes its place first. Where both files are
    // valid the temporary one is replaced in one step by the write below: an 8-byte file lives in
    // its node, which the flash file system writes once, at the close.
    FOTA_STATUS_T found {};
    if (!fotaReadStatusFile(ctx->idxFname, &found) && fotaReadStatusFile(ctx->idxTmpFname, &found) &&
        fotaFileRenameAtomic(ctx->idxTmpFname, ctx->idxFname) != 0) {
        return FALSE;
    }
    if (!WriteNew(ctx->idxTmpFname, ctx->status) || !Holds(ctx->idxTmpFname, ctx->status)) { return FALSE; }
    if (fotaFileRenameAtomic(ctx->idxTmpFname, ctx->idxFname) != 0) { return FALSE; }
    return Holds(ctx->idxFname, ctx->status) ? TRUE : FALSE;
}
