// Doubles of the mass-storage service's neighbours: the storage layer's flash block hooks over
// a disk image in memory, the memory-card driver over another, and the battery service's charge
// status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mcd_m.h"

namespace usb_test {

struct Disk {
    std::vector<std::uint8_t> bytes;
    std::uint32_t blockSize = 512;
    std::uint32_t Blocks() const { return static_cast<std::uint32_t>(bytes.size() / blockSize); }
    bool Load(const std::string& path);
    bool Save(const std::string& path) const;
};

struct StorageDoubles {
    Disk flash;
    Disk card;
    bool chargerPlugged = true;
    MCD_STATUS_T cardStatus = MCD_STATUS_NOTOPEN_PRESENT;
    MCD_ERR_T cardError = MCD_ERR_NO;   // what the next card transfers answer
    unsigned flashHookCalls = 0;
    std::uint32_t lastFlashBlock = 0;
    void (*onCardClose)() = nullptr;   // called as the card is closed
};

// Fresh doubles; the flash hooks installed over `flashBlocks` blocks (none: no hooks).
StorageDoubles& ResetStorage(std::uint32_t flashBlocks, std::uint32_t cardBlocks);
StorageDoubles& Storage();

}  // namespace usb_test
