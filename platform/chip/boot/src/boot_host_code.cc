// The firmware's code that the flash names by number: on the chip the boot area jumps into the
// boot sector's instructions at the firmware entry; in the host build those instructions are
// host code, and the flash record at the entry names them.
#include "boot_flash_layout.h"
#include "boot_sector.h"

namespace {
struct HostCode { UINT32 code; BOOT_HOST_ENTRY_T entry; };
constexpr HostCode kHostCode[] = {
    {BOOT_HOST_CODE_SECTOR, boot_Sector},
};
}

extern "C" BOOT_HOST_ENTRY_T boot_HostCode(UINT32 code)
{
    for (const HostCode& c : kHostCode) {
        if (c.code == code) { return c.entry; }
    }
    return nullptr;
}
