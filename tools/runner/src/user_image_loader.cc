#include "user_image_loader.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "boot_flash_layout.h"
#include "flash_image.h"
#include "hx41_map.h"

namespace sim::runner {
namespace {

// The application's header as it defines it (the firmware's SDK header gives the layout).
struct AppHeader {
    std::uint32_t magic;
    std::uint32_t entry;
};
static_assert(sizeof(void*) == 4, "the entry's host address is one flash word");

// Loaded shared objects by their bytes: the process keeps them, as a module keeps its flash.
std::map<std::vector<std::uint8_t>, void*>& Loaded()
{
    static std::map<std::vector<std::uint8_t>, void*> loaded;
    return loaded;
}

void* Open(std::span<const std::uint8_t> bytes, std::string& error)
{
    std::vector<std::uint8_t> key(bytes.begin(), bytes.end());
    auto found = Loaded().find(key);
    if (found != Loaded().end()) { return found->second; }
    const int fd = memfd_create("hx41-user-image", 0);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        error = "cannot stage the shared object";
        if (fd >= 0) { close(fd); }
        return nullptr;
    }
    // The loader knows objects by their path: the descriptor stays open with its object, so that
    // no other image is ever loaded under the same name.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        close(fd);
        error = std::string("not loadable: ") + dlerror();
        return nullptr;
    }
    Loaded().emplace(std::move(key), handle);
    return handle;
}

template <typename T>
void Put(std::span<std::uint8_t> flash, std::uint32_t offset, const T& value)
{
    std::memcpy(flash.data() + offset, &value, sizeof value);
}

}  // namespace

std::string LoadUserImage(std::span<std::uint8_t> flash)
{
    const std::span<const std::uint8_t> so = flash_image::UserSharedObject(flash);
    if (so.empty()) { return "no application in the flash's user area"; }
    std::string error;
    void* handle = Open(so, error);
    if (handle == nullptr) { return "application refused: " + error; }
    const auto* header = static_cast<const AppHeader*>(dlsym(handle, "sdk_app_header"));
    if (header == nullptr) { return "application refused: it defines no sdk_app_header"; }
    const std::uint32_t entryAddress = HX_FLASH_BASE + flash_image::kUserEntryOffset;
    Put(flash, flash_image::kUserImageOffset, AppHeader{header->magic, entryAddress});
    Put(flash, flash_image::kUserEntryOffset, BOOT_CODE_RECORD_T{BOOT_CODE_RECORD_MAGIC, BOOT_CODE_APP, header->entry, 0});
    char text[96];
    std::snprintf(text, sizeof text, "application loaded: magic %08X, entry %08X at host %08X",
                  static_cast<unsigned>(header->magic), static_cast<unsigned>(entryAddress),
                  static_cast<unsigned>(header->entry));
    return text;
}

}  // namespace sim::runner
