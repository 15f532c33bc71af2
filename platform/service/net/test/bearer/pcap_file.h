// A capture file of raw IP packets (link type 101) with simulated time stamps, for tshark.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/time.h"

namespace bearer {

class PcapFile {
public:
    PcapFile() = default;
    ~PcapFile() { Close(); }
    PcapFile(const PcapFile&) = delete;
    PcapFile& operator=(const PcapFile&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    void Write(const std::vector<std::uint8_t>& packet, sim::Time at);

private:
    std::FILE* file_ = nullptr;
};

}  // namespace bearer
