#include "tshark_peer.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

void Put16(std::string& out, unsigned v) { out += char(v >> 8); out += char(v & 0xFF); }
void Put32Le(std::string& out, unsigned v) { for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF); }

// GSMTAP v2 (UDP port 4729 on 127.0.0.1): type 1 Um with a channel, or type 2 Abis (DTAP).
std::string GsmtapPacket(Gsmtap encap, const std::vector<UINT8>& payload)
{
    const unsigned type = encap == Gsmtap::Dtap ? 2 : 1;
    const unsigned channel = encap == Gsmtap::Agch ? 0x04 : encap == Gsmtap::Pch ? 0x05 : encap == Gsmtap::Pacch ? 0x0B : 0;
    const unsigned timeslot = encap == Gsmtap::Pacch ? 7 : 0;
    std::string gsmtap = {2, 4, char(type), char(timeslot), 0, 1, 0, 0, 0, 0, 0, 0, char(channel), 0, 0, 0};
    gsmtap.append(payload.begin(), payload.end());
    std::string udp;
    Put16(udp, 4729); Put16(udp, 4729); Put16(udp, unsigned(8 + gsmtap.size())); Put16(udp, 0);
    udp += gsmtap;
    std::string ip = {0x45, 0};
    Put16(ip, unsigned(20 + udp.size()));
    ip += std::string{0, 0, 0, 0, 64, 17, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1};
    unsigned sum = 0;
    for (size_t i = 0; i < 20; i += 2) sum += (unsigned(UINT8(ip[i])) << 8) | UINT8(ip[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    ip[10] = char((~sum >> 8) & 0xFF);
    ip[11] = char(~sum & 0xFF);
    return ip + udp;
}

std::string Pcap(const std::string& packet)
{
    std::string out;
    Put32Le(out, 0xA1B2C3D4);
    out += std::string{2, 0, 4, 0};
    Put32Le(out, 0); Put32Le(out, 0); Put32Le(out, 65535);
    Put32Le(out, 101);  // raw IP
    Put32Le(out, 0); Put32Le(out, 0);
    Put32Le(out, unsigned(packet.size())); Put32Le(out, unsigned(packet.size()));
    return out + packet;
}

}  // namespace

bool TsharkAvailable()
{
    return std::system("tshark -v >/dev/null 2>&1") == 0;
}

std::map<std::string, std::string> TsharkFields(Gsmtap encap, const std::vector<UINT8>& payload,
                                                const std::vector<std::string>& fields)
{
    char path[] = "/tmp/cod_tshark_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return {};
    }
    close(fd);
    std::ofstream(path, std::ios::binary) << Pcap(GsmtapPacket(encap, payload));
    std::string command = std::string("tshark -n -r ") + path +
                          " -T fields -E separator=/t -E occurrence=a -E aggregator=, 2>/dev/null";
    for (const std::string& f : fields) command += " -e " + f;
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[512];
        while (fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
        pclose(pipe);
    }
    unlink(path);
    std::map<std::string, std::string> result;
    std::istringstream line(output.substr(0, output.find('\n')));
    std::string value;
    for (const std::string& f : fields) {
        if (!std::getline(line, value, '\t')) break;
        if (!value.empty()) result[f] = value;
    }
    return result;
}
