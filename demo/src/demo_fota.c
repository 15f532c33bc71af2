/* The download runs in the task the timer was started on; the SDK hands the whole answer to
 * OnDownloaded before API_FotaByServer returns. A valid package restarts the module inside
 * API_FotaReceiveData, so its size is printed before the package is handed over. */
#include "demo_fota.h"

#define DOWNLOAD_DELAY_MS  20000   /* the MQTT session's messages come in first */
#define DOWNLOAD_SOON_MS   1000    /* once they are in */
#define DOWNLOAD_URL       "http://update.test/hx41_demo.pack"

static bool downloadScheduled;
static bool downloadHastened;

static void OnDownloaded(const unsigned char* data, int len)
{
    int taken;
    if (len <= 0) {
        Trace(0, "demo: firmware download, nothing received");
        return;
    }
    if (!API_FotaInit(len)) {
        Trace(0, "demo: firmware download, %d bytes, too large for the update", len);
        return;
    }
    Trace(0, "demo: firmware download, %d bytes", len);
    taken = API_FotaReceiveData((uint8_t*)data, len);
    if (taken == len) {
        Trace(0, "demo: firmware package valid, restart requested");
    } else {
        Trace(0, "demo: firmware package not valid, result %d", taken);
    }
    API_FotaClean();
}

static void Download(void* param)
{
    static char url[] = DOWNLOAD_URL;
    int result;
    (void)param;
    Trace(0, "demo: firmware download from %s", url);
    result = API_FotaByServer(url, OnDownloaded);
    if (result != 0) {
        Trace(0, "demo: firmware download failed, result %d", result);
    }
}

void ScheduleFirmwareDownload(HANDLE task)
{
    if (downloadScheduled) {
        return;
    }
    downloadScheduled = true;
    if (!OS_StartCallbackTimer(task, DOWNLOAD_DELAY_MS, Download, NULL)) {
        Trace(0, "demo: firmware download not scheduled");
    }
}

void HastenFirmwareDownload(HANDLE task)
{
    if (!downloadScheduled || downloadHastened) {
        return;
    }
    downloadHastened = true;
    /* A timer no longer there has run: the download is under way or over. */
    if (OS_StopCallbackTimer(task, Download, NULL) && !OS_StartCallbackTimer(task, DOWNLOAD_SOON_MS, Download, NULL)) {
        Trace(0, "demo: firmware download not scheduled");
    }
}
