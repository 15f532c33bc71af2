#include "user_image_loader.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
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

// The object's writable data as the load left them (past its relocated, then read-only part).
struct DataCopy {
    std::uint8_t* at;
    std::vector<std::uint8_t> first;
};

struct LoadedObject {
    void* handle;
    std::vector<DataCopy> data;
};

// Loaded shared objects by their bytes: the process keeps them, as a module keeps its flash.
std::map<std::vector<std::uint8_t>, LoadedObject>& Loaded()
{
    static std::map<std::vector<std::uint8_t>, LoadedObject> loaded;
    return loaded;
}

struct Search {
    const link_map* object;
    std::vector<DataCopy>* data;
};

int CopyData(dl_phdr_info* info, std::size_t, void* arg)
{
    const Search& search = *static_cast<Search*>(arg);
    if (info->dlpi_addr != search.object->l_addr || std::strcmp(info->dlpi_name, search.object->l_name) != 0) { return 0; }
    std::uintptr_t relroEnd = 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type == PT_GNU_RELRO) { relroEnd = info->dlpi_addr + p.p_vaddr + p.p_memsz; }
    }
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type != PT_LOAD || (p.p_flags & PF_W) == 0) { continue; }
        const std::uintptr_t end = info->dlpi_addr + p.p_vaddr + p.p_memsz;
        const std::uintptr_t begin = std::max<std::uintptr_t>(info->dlpi_addr + p.p_vaddr, relroEnd);
        if (begin >= end) { continue; }
        auto* at = reinterpret_cast<std::uint8_t*>(begin);
        search.data->push_back({at, std::vector<std::uint8_t>(at, at + (end - begin))});
    }
    return 1;
}

void* Open(std::span<const std::uint8_t> bytes, std::string& error)
{
    std::vector<std::uint8_t> key(bytes.begin(), bytes.end());
    auto found = Loaded().find(key);
    if (found != Loaded().end()) {
        // A new start finds the application's RAM as its load set it, as the module's start
        // sets it up from the image: nothing of the previous run's globals remains.
        for (const DataCopy& d : found->second.data) { std::memcpy(d.at, d.first.data(), d.first.size()); }
        return found->second.handle;
    }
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
    LoadedObject loaded{handle, {}};
    link_map* object = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &object) == 0 && object != nullptr) {
        Search search{object, &loaded.data};
        (void)dl_iterate_phdr(CopyData, &search);
    }
    Loaded().emplace(std::move(key), std::move(loaded));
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
