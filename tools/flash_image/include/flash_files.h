// Files a module is to hold before its first start (a CA certificate, a configuration), put into
// the flash file system of a flash file at its build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flash_image {

struct HostFile {
    std::string path;                     // where the module finds it: "/demo_ca.pem"
    std::vector<std::uint8_t> content;
};

// Boots the module from the flash file, its boot part written, with an application of this tool's
// own in the user area (which holds what it held before again afterwards) that writes the files
// through the SDK's file calls, as any application would: the firmware itself makes its file
// system when the flash has none.
// Missing directories on a file's path are made. Writing again replaces a file. False with a
// message when a file could not be written whole. The process can boot a module once only.
[[nodiscard]] bool WriteFiles(const std::string& flashPath, const std::vector<HostFile>& files, std::string& error);

// "TARGET=HOST_PATH" read into a file record; false with a message when it is no such pair or the
// host file cannot be read.
[[nodiscard]] bool ReadHostFile(const std::string& argument, HostFile& out, std::string& error);

}  // namespace flash_image
