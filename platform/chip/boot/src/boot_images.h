// Copying and clearing the memory images the flash describes.
#pragma once

#include "boot_flash_layout.h"

// Copies the image from flash, or clears it when it has no flash source.
void boot_LoadImage(const BOOT_IMAGE_T& image);
// The image map the flash carries; a breakpoint when the flash has none.
const BOOT_IMAGE_MAP_T& boot_ImageMap();
