/*
 * Turns the flash's image descriptions into memory contents; callers fetch the checked map first,
 * then pass its entries in.
 */
#include "boot_images.h"

#include <cstring>

#include "hal_cpu.h"

void boot_LoadImage(const BOOT_IMAGE_T& image)
{
    void* ram = reinterpret_cast<void*>(static_cast<uintptr_t>(image.ramStart));
    if (image.size == 0) { return; }
    if (image.flashStart == 0) {
        std::memset(ram, 0, image.size);
    } else {
        std::memcpy(ram, reinterpret_cast<const void*>(static_cast<uintptr_t>(image.flashStart)), image.size);
    }
}

const BOOT_IMAGE_MAP_T& boot_ImageMap()
{
    const BOOT_IMAGE_MAP_T& map = g_bootImageMap;
    // The count must match too, since entries are read by fixed position.
    if (map.magic != BOOT_IMAGE_MAP_MAGIC || map.count != BOOT_IMAGE_QTY) { hal_CpuBreakpoint("boot: no memory image map in flash"); }
    return map;
}
