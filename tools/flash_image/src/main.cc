// hx41-flash-image FILE [--app SHARED_OBJECT] [--file /PATH=HOST_FILE]... [--imei DIGITS]: writes
// the boot part of the flash file the simulator boots from, with --app the user application into
// its area and with --file host files into the module's flash file system (the module is booted
// once for them). The factory record gets the IMEI given with --imei, or a default one when the
// flash has no record yet. A new file is a whole erased flash; an existing one keeps everything
// else.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "factory_record.h"
#include "flash_files.h"
#include "flash_image.h"
#include "hx41_map.h"

namespace {

bool Load(const std::string& path, std::vector<std::uint8_t>& flash)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in || static_cast<std::uint32_t>(in.tellg()) != HX_FLASH_SIZE) { return false; }
    in.seekg(0);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(flash.data()), static_cast<std::streamsize>(flash.size())));
}

bool Save(const std::string& path, const std::vector<std::uint8_t>& flash)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string app;
    std::string imei;
    std::vector<flash_image::HostFile> files;
    // An option where the flash file belongs ("--help") is a usage error, not a file to create.
    bool usage = argc < 2 || argv[1][0] == '-';
    for (int i = 2; i < argc && !usage; i += 2) {
        const std::string option = argv[i];
        if (i + 1 >= argc || (option != "--app" && option != "--file" && option != "--imei") ||
            (option == "--app" && !app.empty()) || (option == "--imei" && !imei.empty())) {
            usage = true;
        } else if (option == "--app") {
            app = argv[i + 1];
        } else if (option == "--imei") {
            imei = argv[i + 1];
            if (!flash_image::ValidImei(imei)) {
                std::fprintf(stderr, "%s: %s is no IMEI: 15 digits, the last the Luhn check digit of the others\n",
                             argv[0], imei.c_str());
                return 2;
            }
        } else {
            flash_image::HostFile file;
            std::string error;
            if (!flash_image::ReadHostFile(argv[i + 1], file, error)) {
                std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
                return 2;
            }
            files.push_back(std::move(file));
        }
    }
    if (usage) {
        std::fprintf(stderr, "usage: %s FLASH_FILE [--app SHARED_OBJECT] [--file /PATH=HOST_FILE]... [--imei DIGITS]\n",
                     argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    std::vector<std::uint8_t> flash(HX_FLASH_SIZE, 0xFF);
    (void)Load(path, flash);
    if (!flash_image::WriteBoot(flash) ||
        !flash_image::WriteFactoryImei(flash, imei.empty() ? flash_image::kDefaultImei : imei, imei.empty())) {
        return 1;
    }
    if (!files.empty()) {
        std::string error;
        if (!Save(path, flash) || !flash_image::WriteFiles(path, files, error) || !Load(path, flash)) {
            std::fprintf(stderr, "%s: files not written into %s: %s\n", argv[0], path.c_str(), error.c_str());
            return 1;
        }
    }
    if (!app.empty()) {
        std::ifstream in(app, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in || bytes.empty() || !flash_image::WriteUserImage(flash, bytes)) {
            std::fprintf(stderr, "%s: cannot place %s in the user image area\n", argv[0], app.c_str());
            return 1;
        }
    }
    if (!Save(path, flash)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
        return 1;
    }
    return 0;
}
