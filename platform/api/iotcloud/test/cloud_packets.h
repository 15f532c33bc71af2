// What the cloud client's tests build and hear: the cloud's packets as its servers and
// applications send them, and the packets the client hands to the application's callback.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api_services.h"

namespace cloud_test {

using Bytes = std::vector<std::uint8_t>;

// A cloud data packet of command `cmd` with `body` (a body of at most 124 bytes).
inline Bytes DataPacket(std::uint16_t cmd, const Bytes& body)
{
    Bytes p = {0, 0, 0, 3, static_cast<std::uint8_t>(body.size() + 3), 0, static_cast<std::uint8_t>(cmd >> 8),
               static_cast<std::uint8_t>(cmd)};
    p.insert(p.end(), body.begin(), body.end());
    return p;
}

// The server's firmware-update push (command 0x0211) whose identifier length field says
// `idLength`, 31 bytes in all.
inline Bytes OtaPush(std::uint16_t idLength, const std::string& id)
{
    Bytes p = {0, 0, 0, 3, 0x02, 0x11, 1, static_cast<std::uint8_t>(idLength >> 8), static_cast<std::uint8_t>(idLength)};
    p.insert(p.end(), id.begin(), id.end());
    p.resize(31, 0);
    return p;
}

struct Heard {
    int action;
    Bytes data;
};
inline std::vector<Heard>& HeardPackets()
{
    static std::vector<Heard> heard;
    return heard;
}
// The application's callback of the tests: keeps what it is given.
inline void OnPacket(IotCloud_t*, IotCloud_Action_t action, uint8_t* data, int len)
{
    HeardPackets().push_back({action, Bytes(data, data + len)});
}

}  // namespace cloud_test
