// The context: set up from the environment, and the status forgotten at a new download.
#include <cstddef>
#include <cstring>

#include "fota.h"
#include "fota_helper.h"

static_assert(sizeof(FOTA_CONTEXT_T) == FOTA_CONTEXT_SIZE && offsetof(FOTA_CONTEXT_T, packFname) == 16 &&
              offsetof(FOTA_CONTEXT_T, backupStart) == 112 && offsetof(FOTA_CONTEXT_T, status) == 120,
              "the caller allocates the context by its size");
static_assert(sizeof(FOTA_PACK_HEADER_T) == FOTA_HEADER_SIZE && sizeof(FOTA_STATUS_T) == 8);

namespace {

constexpr UINT32 kBlockSize = 4096;
constexpr UINT32 kBackupAlign = 0x10000;

bool NameFits(const char* name, std::size_t max)
{
    return name != nullptr && name[0] != '\0' && std::strlen(name) <= max;
}

bool EnvValid(const FOTA_ENV_T& env)
{
    return env.backupStart % kBackupAlign == 0 && (env.backupSize == 0 || env.backupSize >= kBackupAlign) &&
           NameFits(env.packFname, FOTA_PACK_NAME_MAX) && NameFits(env.idxFname, FOTA_IDX_NAME_MAX);
}

}  // namespace

extern "C" UINT32 fotaContextSize(void) { return sizeof(FOTA_CONTEXT_T); }

extern "C" BOOL fotaInit(FOTA_CONTEXT_T* ctx, const FOTA_ENV_T* env)
{
    if (ctx == nullptr || env == nullptr || !EnvValid(*env)) { return FALSE; }
    std::memset(ctx, 0, sizeof *ctx);
    ctx->blockSize = kBlockSize;
    ctx->upgradeMemAddr = env->upgradeMemAddr;
    ctx->upgradeMemSize = env->upgradeMemSize;
    std::strcpy(ctx->packFname, env->packFname);
    std::strcpy(ctx->idxFname, env->idxFname);
    std::strcpy(ctx->idxTmpFname, env->idxFname);
    std::strcat(ctx->idxTmpFname, "@");
    ctx->backupStart = env->backupStart;
    ctx->backupSize = env->backupSize;
    fotaFileSInfoGet(ctx);
    return TRUE;
}

extern "C" void fotaInvalidate(FOTA_CONTEXT_T* ctx)
{
    if (ctx == nullptr) { return; }
    ctx->status = {FOTA_STATE_NONE, 0};
    // The status file first: while the temporary one is valid it is the newer status, so a
    // power loss between the two removals never brings an older status back.
    (void)fotaFileRemove(ctx->idxFname);
    (void)fotaFileRemove(ctx->idxTmpFname);
}
