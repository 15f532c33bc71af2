// The user image at flash offset 0x240000: checked, then entered once, in the start-up task.
#include "boot_flash_layout.h"
#include "sdk_core.h"

namespace {

constexpr UINT32 kImageEnd = 0x88390000u;   // the flash block device's region follows the user image

UINT32 HeaderWord(UINT32 index)
{
    return reinterpret_cast<const volatile UINT32*>(static_cast<uintptr_t>(SDK_APP_IMAGE_BASE))[index];
}

bool InsideImage(UINT32 entry)
{
    return entry % 4 == 0 && entry >= SDK_APP_IMAGE_BASE + sizeof(sdk_app_header_t) &&
           entry <= kImageEnd - sizeof(BOOT_CODE_RECORD_T);
}

// Where the chip's flash holds the entry's instructions, the host build's holds a code record
// with the host address of the application's entry, written by the downloader.
SDK_APP_ENTRY_T CodeAt(UINT32 entry)
{
    const auto* record = reinterpret_cast<const volatile BOOT_CODE_RECORD_T*>(static_cast<uintptr_t>(entry));
    if (record->magic != BOOT_CODE_RECORD_MAGIC || record->kind != BOOT_CODE_APP || record->value == 0) { return nullptr; }
    return reinterpret_cast<SDK_APP_ENTRY_T>(static_cast<uintptr_t>(record->value));
}

}  // namespace

extern "C" void Sdk_Init(void)
{
    const UINT32 magic = HeaderWord(0);
    if (magic != SDK_APP_MAGIC) {
        (void)Trace0(0, "Sdk_Init: no application image (word 0 is 0x%08x)", magic);
        return;
    }
    const UINT32 entry = HeaderWord(1);
    if (!InsideImage(entry)) {
        (void)Trace0(0, "Sdk_Init: application entry 0x%08x lies outside its image, not called", entry);
        return;
    }
    const SDK_APP_ENTRY_T start = CodeAt(entry);
    if (start == nullptr) {
        (void)Trace0(0, "Sdk_Init: no code at the application entry 0x%08x, not called", entry);
        return;
    }
    (void)Trace0(0, "Sdk_Init: entering the application at 0x%08x", entry);
    start(&sdk_itf);
}
