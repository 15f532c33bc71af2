// The flash downloader's share of starting a user application in the host build: the flash's
// user area holds the application's shared object; the loader loads it into this process and
// writes the image header (the application's magic and the entry's address) and, at the entry,
// a code record with the loaded entry's host address. The firmware's start finds them there.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sim::runner {

// Loads the shared object the flash holds (once per process: a chip reset keeps it loaded, as
// the flash keeps the image) and writes its header; each later call, a chip's new start, puts
// the object's writable data back to their values at load. Returns what happened, for the
// report; a flash without a shared object is left as it is.
std::string LoadUserImage(std::span<std::uint8_t> flash);

}  // namespace sim::runner
