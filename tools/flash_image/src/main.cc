// hx41-flash-image FILE [--app SHARED_OBJECT]: writes the boot part of the flash file the
// simulator boots from and, with --app, the user application into its area. A new file is a
// whole erased flash; an existing one keeps everything else.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "flash_image.h"
#include "hx41_map.h"

int main(int argc, char** argv)
{
    const bool withApp = argc == 4 && std::string(argv[2]) == "--app";
    if (argc != 2 && !withApp) {
        std::fprintf(stderr, "usage: %s FLASH_FILE [--app SHARED_OBJECT]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    std::vector<std::uint8_t> flash(HX_FLASH_SIZE, 0xFF);
    {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (in && static_cast<std::uint32_t>(in.tellg()) == HX_FLASH_SIZE) {
            in.seekg(0);
            in.read(reinterpret_cast<char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
        }
    }
    if (!flash_image::WriteBoot(flash)) { return 1; }
    if (withApp) {
        std::ifstream app(argv[3], std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(app)), std::istreambuf_iterator<char>());
        if (!app || bytes.empty() || !flash_image::WriteUserImage(flash, bytes)) {
            std::fprintf(stderr, "%s: cannot place %s in the user image area\n", argv[0], argv[3]);
            return 1;
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
        return 1;
    }
    return 0;
}
