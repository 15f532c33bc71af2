// The mass-storage service: opens the storages the board lists, then the transport over them.
#include "sxr_mem.h"
#include "umss_m.h"

namespace {
// Points into the caller's configuration, which must stay alive until umss_Close. Null means
// closed.
const UMSS_CFG_T* g_umssConfig;
// Entry i belongs to storageCfg[i]; it is null when that slot has no callback or its open failed.
void* g_umssStorageHandler[UMSS_STORAGE_MAX];
}  // namespace

// The storages open first because the transport copies their handlers into its LUN table. The
// returned heap list ends with a null entry.
extern "C" HAL_USB_INTERFACE_DESCRIPTOR_T** umss_Open(const UCTLS_SERVICE_CFG_T* cfg)
{
    if (cfg == nullptr) { return nullptr; }
    g_umssConfig = &cfg->mss;
    for (UINT32 i = 0; i < UMSS_STORAGE_MAX; ++i) {
        const UMSS_STORAGE_CFG_T& storage = g_umssConfig->storageCfg[i];
        g_umssStorageHandler[i] = storage.storageCallback != nullptr ? storage.storageCallback->open(&storage.storageParameters)
                                                                     : nullptr;
    }
    auto** list = static_cast<HAL_USB_INTERFACE_DESCRIPTOR_T**>(_sxr_HMalloc(2 * sizeof(void*), SXR_POOL_IDX));
    const UMSS_TRANSPORT_CFG_T& transport = g_umssConfig->transportCfg;
    list[0] = transport.transportCallback->open(&transport.transportParameters, g_umssConfig->storageCfg, g_umssStorageHandler);
    list[1] = nullptr;
    return list;
}

// The transport closes first, which stops the task that uses the handlers, and only then are the
// storages released. Clearing the configuration makes a second close do nothing.
extern "C" void umss_Close(void)
{
    if (g_umssConfig == nullptr) { return; }
    g_umssConfig->transportCfg.transportCallback->close();
    for (UINT32 i = 0; i < UMSS_STORAGE_MAX; ++i) {
        const UMSS_STORAGE_CFG_T& storage = g_umssConfig->storageCfg[i];
        if (storage.storageCallback != nullptr) { storage.storageCallback->close(g_umssStorageHandler[i]); }
        g_umssStorageHandler[i] = nullptr;
    }
    g_umssConfig = nullptr;
}

const UCTLS_SERVICE_CALLBACK_T g_umssCallback = {umss_Open, umss_Close};
