// The firmware-update family (slots 302-305): a package collected in RAM, written whole to
// "fota.pack" and handed to the update module's check; a valid package restarts the module so
// that the update is applied. One download at a time.
#include <cstring>
#include <initializer_list>

#include "fota.h"
#include "http_client.h"
#include "sdk_core.h"
#include "vfs.h"

namespace {

constexpr int kFotaSizeMax = 0x50000;
constexpr char kPackName[] = "fota.pack";
constexpr FOTA_ENV_T kFotaEnv{kPackName, "fota.idx", 0, 0, 0, 0};

int gFotaSize = 0;
int gFotaGotSize = 0;
UINT8* gFotaData = nullptr;
FOTA_CONTEXT_T* gFotaCtx = nullptr;

void Release()
{
    if (gFotaCtx != nullptr) { (void)OS_Free(gFotaCtx); }
    if (gFotaData != nullptr) { (void)OS_Free(gFotaData); }
    gFotaCtx = nullptr;
    gFotaData = nullptr;
}

// The package is whole: written to its file and checked; a valid one restarts the module, its
// RAM copy given back first (the start after the restart holds nothing of it).
bool StoreAndCheck()
{
    fotaInvalidate(gFotaCtx);
    if (vfs_file_write(kPackName, gFotaData, static_cast<size_t>(gFotaSize)) != gFotaSize) {
        (void)Trace0(1, "write to file %s fail", kPackName);
        fotaInvalidate(gFotaCtx);
        return false;
    }
    if (!fotaDownloadFinished(gFotaCtx)) {
        (void)Trace0(1, "fota package %s is not valid for this firmware", kPackName);
        fotaInvalidate(gFotaCtx);
        return false;
    }
    Release();
    PM_Restart();
    return true;
}

// The records one download needs, zeroed; false (nothing left allocated) when memory runs out.
struct Download {
    Http_info info{};
    CgHttpApi api{};

    bool Make()
    {
        info.url = static_cast<char*>(OS_Malloc(HTTP_BUFFER_SIZE));
        api.url = mupnp_net_uri_new();
        api.g_httpReq = mupnp_http_request_new();
        api.uri_path = static_cast<char*>(OS_Malloc(HTTP_BUFFER_SIZE));
        api.host = static_cast<char*>(OS_Malloc(HTTP_BUFFER_SIZE));
        info.cg_http_api = &api;
        if (info.url == nullptr || api.url == nullptr || api.g_httpReq == nullptr || api.uri_path == nullptr ||
            api.host == nullptr) {
            return false;
        }
        std::memset(info.url, 0, HTTP_BUFFER_SIZE);
        std::memset(api.uri_path, 0, HTTP_BUFFER_SIZE);
        std::memset(api.host, 0, HTTP_BUFFER_SIZE);
        return true;
    }
    ~Download()
    {
        mupnp_http_request_delete(api.g_httpReq);
        mupnp_net_uri_delete(api.url);
        for (char* buffer : {api.uri_path, api.host, info.url}) {
            if (buffer != nullptr) { (void)OS_Free(buffer); }
        }
    }
};

}  // namespace

extern "C" bool API_FotaInit(int size)
{
    Release();
    gFotaSize = size;
    gFotaGotSize = 0;
    if (size > kFotaSizeMax || size < 1) {
        (void)Trace0(1, "fota size %d out of range", size);
        return false;
    }
    gFotaData = static_cast<UINT8*>(OS_Malloc(static_cast<uint32_t>(size)));
    gFotaCtx = gFotaData != nullptr ? static_cast<FOTA_CONTEXT_T*>(OS_Malloc(fotaContextSize())) : nullptr;
    if (gFotaCtx == nullptr) {
        (void)Trace0(1, "malloc fail!");
        Release();
        return false;
    }
    if (!fotaInit(gFotaCtx, &kFotaEnv)) {
        (void)Trace0(1, "fotaInit fail!");
        Release();
        return false;
    }
    fotaInvalidate(gFotaCtx);
    return true;
}

extern "C" int API_FotaReceiveData(uint8_t* data, int len)
{
    if (data == nullptr || len <= 0 || gFotaData == nullptr) { return 0; }
    const int take = len < gFotaSize - gFotaGotSize ? len : gFotaSize - gFotaGotSize;
    std::memcpy(gFotaData + gFotaGotSize, data, static_cast<size_t>(take));
    gFotaGotSize += take;
    if (gFotaGotSize < gFotaSize) { return take; }
    return StoreAndCheck() ? take : 0;
}

extern "C" void API_FotaClean(void) { Release(); }

extern "C" int API_FotaByServer(char* url, fota_handler_t dataProcess)
{
    (void)Trace0(2, "HTTPDOWNLOAD server URL : %s", url != nullptr ? url : "");
    if (url == nullptr || std::strlen(url) > HTTP_HOST_MAX) {
        (void)Trace0(1, "fota URL missing or longer than %d characters", HTTP_HOST_MAX);
        return -1;
    }
    Download download;
    if (!download.Make()) { return -1; }
    std::memcpy(download.info.url, url, std::strlen(url) + 1);
    mUpnpHttpResponse* res = Http_get(&download.info);
    if (res == nullptr) { return -1; }
    const int status = mupnp_http_response_getstatuscode(res);
    const char* content = mupnp_http_response_getcontent(res);
    (void)Trace0(2, "fota http get statuscode %d ", status);
    if (content == nullptr) {
        (void)Trace0(2, "fota http get content null ");
    } else {
        (void)Trace0(2, "fota http get content %s ", content);
    }
    // The bytes the answer brought, whatever its header announced.
    const int length = status == 200 ? static_cast<int>(mupnp_string_length(res->content)) : 0;
    if (status == 200) { (void)Trace0(2, "fota http get contentLen %d ", length); }
    if (dataProcess != nullptr) { dataProcess(reinterpret_cast<const unsigned char*>(content), length); }
    return 0;
}
