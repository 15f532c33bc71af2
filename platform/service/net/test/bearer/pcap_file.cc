/*
 * Writes a classic pcap capture: Open lays down the 24-byte global header, and each Write appends
 * a 16-byte record header followed by the packet. Integers go out in the host's byte order, which
 * a reader recognises from the magic number.
 */
#include "pcap_file.h"

namespace bearer {
namespace {

void Put32(std::FILE* f, std::uint32_t v) { (void)std::fwrite(&v, 4, 1, f); }
void Put16(std::FILE* f, std::uint16_t v) { (void)std::fwrite(&v, 2, 1, f); }

constexpr std::uint32_t kLinkTypeRawIp = 101;

}  // namespace

bool PcapFile::Open(const std::string& path)
{
    // Reopening ends the earlier capture first, so its handle is not leaked even when the new path
    // cannot be opened.
    Close();
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) { return false; }
    Put32(file_, 0xA1B2C3D4);   // microsecond stamps, the writer's byte order
    Put16(file_, 2);
    Put16(file_, 4);
    Put32(file_, 0);
    Put32(file_, 0);
    Put32(file_, 65535);
    Put32(file_, kLinkTypeRawIp);
    return true;
}

void PcapFile::Close()
{
    if (file_ != nullptr) {
        (void)std::fclose(file_);
        file_ = nullptr;
    }
}

void PcapFile::Write(const std::vector<std::uint8_t>& packet, sim::Time at)
{
    if (file_ == nullptr) { return; }
    // 2,500,000 us becomes 2 s and 500,000 us.
    const std::uint64_t us = at / sim::kMicrosecond;
    Put32(file_, static_cast<std::uint32_t>(us / 1'000'000));
    Put32(file_, static_cast<std::uint32_t>(us % 1'000'000));
    // Captured and original length are equal because packets are stored whole.
    Put32(file_, static_cast<std::uint32_t>(packet.size()));
    Put32(file_, static_cast<std::uint32_t>(packet.size()));
    (void)std::fwrite(packet.data(), 1, packet.size(), file_);
    (void)std::fflush(file_);
}

}  // namespace bearer
