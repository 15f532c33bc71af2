// What the SMS coders share beyond their header: the user-data header walker and a bounded
// octet writer.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "cfw_cfg.h"
#include "cfw_sms_pdu.h"

namespace cfw_sms {

// The flat body of a send request to the stack interface task: the TPDU follows DataLen.
#pragma pack(push, 1)
struct SendBody {
    UINT8 Path;        // 0 circuit-switched, 1 GPRS
    UINT8 Concat;      // 1: more parts follow, keep the connection
    UINT8 AddressLen;
    UINT8 Address[11];
    UINT8 DataLen;
};
#pragma pack(pop)
static_assert(sizeof(SendBody) == 15);
constexpr UINT8 kScAddressMax = sizeof(SendBody::Address);

// Concatenation and port elements of a user-data header (the octets behind its length octet).
struct HeaderInfo {
    bool concat = false;
    UINT16 reference = 0;
    UINT8 count = 0;
    UINT8 current = 0;
    bool ports = false;
    UINT32 portWord = 0;
    UINT8 firstIei = 0;
    bool wellFormed = true;   // every element fits inside the header
};

// Message statuses: the framework's bit and the SIM record's status byte.
struct StatusPair {
    UINT8 user;
    UINT8 sim;
};
inline constexpr std::array<StatusPair, 9> kStatusCodes{{
    {0, 0x00}, {1, 0x03}, {2, 0x01}, {4, 0x07}, {8, 0x05}, {16, 0x0D}, {32, 0x15}, {64, 0x1D}, {128, 0xA0},
}};
constexpr UINT8 SimOfStatus(UINT8 user, UINT8 otherwise)
{
    for (const auto& s : kStatusCodes) {
        if (s.user == user) { return s.sim; }
    }
    return otherwise;
}
constexpr UINT8 StatusOfSim(UINT8 sim, UINT8 otherwise)
{
    for (const auto& s : kStatusCodes) {
        if (s.sim == sim) { return s.user; }
    }
    return otherwise;
}

// The composer with the parameter set given rather than read (sms_tool_ComposePDU reads the
// SIM's default set and calls this).
UINT32 Compose(UINT8 Concat, UINT8 SMSStatus, const UINT8* pData, UINT16 nDataSize, const CFW_DIALNUMBER* pNumber,
               const CFW_SMS_PARAMETER& param, CFW_EV* pEvent);

// Walks every element; an element running past the header ends the walk (not well formed).
HeaderInfo ReadHeader(std::span<const UINT8> header);

// Septets a 7-bit text loses to a header of `headerLength` octets (its length octet excluded):
// the header with its length octet, rounded up to whole septets.
constexpr UINT16 HeaderSeptets(UINT16 headerLength) { return static_cast<UINT16>(((headerLength + 1) * 8 + 6) / 7); }
static_assert(HeaderSeptets(5) == 7 && HeaderSeptets(6) == 8 && HeaderSeptets(11) == 14);

// The time-zone octet of a time stamp: quarter hours as two swapped decimal digits, the sign in
// bit 3 (set west of Greenwich).
constexpr UINT8 ZoneOctet(int quarters)
{
    const int q = (quarters < 0 ? -quarters : quarters) % 80;
    return static_cast<UINT8>((q % 10) << 4 | q / 10 | (quarters < 0 ? 0x08 : 0));
}
static_assert(ZoneOctet(-12) == 0x29 && ZoneOctet(8) == 0x80 && ZoneOctet(32) == 0x23);

// Octet count of an address field of TS 23.040 9.1.2.5 with `digits` semi-octets.
constexpr UINT16 AddressFieldOctets(UINT8 digits) { return static_cast<UINT16>((digits + 1) / 2 + 2); }

// Octets of a relative, enhanced or absolute validity period by TP-VPF (bits 3-4 of octet 0).
constexpr UINT8 ValidityOctets(UINT8 firstOctet)
{
    constexpr UINT8 kByVpf[4] = {0, 7, 1, 7};
    return kByVpf[(firstOctet >> 3) & 3];
}

// Appends octets to a fixed buffer; a write past its end marks it failed and writes nothing.
class OctetWriter {
public:
    explicit OctetWriter(std::span<UINT8> out) : out_(out) {}
    void Put(UINT8 v)
    {
        if (pos_ < out_.size()) { out_[pos_++] = v; } else { failed_ = true; }
    }
    void Put(std::span<const UINT8> v)
    {
        for (UINT8 b : v) { Put(b); }
    }
    void Put(std::initializer_list<UINT8> v)
    {
        for (UINT8 b : v) { Put(b); }
    }
    UINT8* Here() { return pos_ < out_.size() ? &out_[pos_] : nullptr; }
    size_t Room() const { return out_.size() - pos_; }
    void Skip(size_t n)
    {
        if (n > Room()) { failed_ = true; } else { pos_ += n; }
    }
    void MarkFailed() { failed_ = true; }
    size_t Size() const { return pos_; }
    bool Failed() const { return failed_; }

private:
    std::span<UINT8> out_;
    size_t pos_ = 0;
    bool failed_ = false;
};

}  // namespace cfw_sms
