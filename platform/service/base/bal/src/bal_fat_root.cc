// The FS_ API's volumes at start: every flash device without a volume is formatted, then the
// root device is mounted. Without its root the module cannot keep its settings: a stop.
#include "bal_internal.h"
#include "cos.h"
#include "fat_fs.h"
#include "fs_api.h"
#include "tm.h"

namespace {

// The FAT engine dates its entries by the time service's clock; the calendar's first second
// when the clock cannot be read.
void TimeServiceClock(FAT_CLOCK_TIME* t)
{
    TM_SYSTEMTIME now{};
    if (!TM_GetSystemTime(&now)) {
        *t = FAT_CLOCK_TIME{2000, 1, 1, 0, 0, 0};
        return;
    }
    *t = FAT_CLOCK_TIME{now.uYear, now.uMonth, now.uDay, now.uHour, now.uMinute, now.uSecond};
}

}  // namespace

void bal::MountFatRoot()
{
    fat_SetClock(TimeServiceClock);
    const INT32 on = FS_PowerOn();
    sxs_fprintf(kTrace, "BAL: FS_PowerOn %d", static_cast<int>(on));
    UINT32 count = 0;
    FS_DEV_INFO* devices = nullptr;
    if (on == 0 && FS_GetDeviceInfo(&count, &devices) == 0) {
        for (UINT32 i = 0; i < count; ++i) {
            if (devices[i].dev_type != FS_DEV_TYPE_FLASH) { continue; }
            const char* name = reinterpret_cast<const char*>(devices[i].dev_name);
            if (FS_HasFormatted(name, 1) == ERR_FS_NOT_FORMAT) {
                const INT32 r = FS_Format(name, 1, 0);
                sxs_fprintf(kTrace, "BAL: FS_Format %s %d", name, static_cast<int>(r));
            }
        }
    }
    const INT32 root = FS_MountRoot(nullptr);
    sxs_fprintf(kTrace, "BAL: FS_MountRoot %d", static_cast<int>(root));
    COS_Assert(root == 0, "Failed to mount the FAT root volume");
}
