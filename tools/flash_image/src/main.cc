// hx41-flash-image FILE: writes the boot part of the flash file the simulator boots from. A new
// file is a whole erased flash; an existing one keeps everything outside the boot part.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "flash_image.h"
#include "hx41_map.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FLASH_FILE\n", argv[0]);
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
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
        return 1;
    }
    return 0;
}
