#include "tshark_peer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

void Put16(std::string& out, unsigned v) { out += char(v >> 8); out += char(v & 0xFF); }
void Put32Le(std::string& out, unsigned v) { for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF); }

// GSMTAP v2 (UDP port 4729 on 127.0.0.1): type 1 Um with a channel, or type 2 Abis (DTAP);
// the uplink flag (bit 14 of the ARFCN) makes tshark read mobile-to-network messages.
std::string GsmtapPacket(Gsmtap encap, const std::vector<UINT8>& payload)
{
    const bool dtap = encap == Gsmtap::Dtap || encap == Gsmtap::DtapUplink;
    const unsigned type = dtap ? 2 : 1;
    const unsigned channel = encap == Gsmtap::Agch ? 0x04 : encap == Gsmtap::Pch ? 0x05 : encap == Gsmtap::Pacch ? 0x0B : 0;
    const unsigned timeslot = encap == Gsmtap::Pacch ? 7 : 0;
    const char arfcnHigh = encap == Gsmtap::DtapUplink ? 0x40 : 0;
    std::string gsmtap = {2, 4, char(type), char(timeslot), arfcnHigh, 1, 0, 0, 0, 0, 0, 0, char(channel), 0, 0, 0};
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

std::string Pcap(const std::vector<std::string>& packets)
{
    std::string out;
    Put32Le(out, 0xA1B2C3D4);
    out += std::string{2, 0, 4, 0};
    Put32Le(out, 0); Put32Le(out, 0); Put32Le(out, 65535);
    Put32Le(out, 101);  // raw IP
    for (const std::string& packet : packets) {
        Put32Le(out, 0); Put32Le(out, 0);
        Put32Le(out, unsigned(packet.size())); Put32Le(out, unsigned(packet.size()));
        out += packet;
    }
    return out;
}

}  // namespace

bool TsharkAvailable()
{
    return std::system("tshark -v >/dev/null 2>&1") == 0;
}

namespace {

// Writes the packets into a temporary pcap and runs tshark on it with Options; its output.
std::string RunTshark(const std::vector<TsharkPacket>& packets, const std::string& options)
{
    char path[] = "/tmp/cod_tshark_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return {};
    }
    close(fd);
    std::vector<std::string> frames;
    for (const TsharkPacket& p : packets) frames.push_back(GsmtapPacket(p.encap, p.payload));
    std::ofstream(path, std::ios::binary) << Pcap(frames);
    const std::string command = std::string("tshark -n -r ") + path + " " + options + " 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[512];
        while (fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
        pclose(pipe);
    }
    unlink(path);
    return output;
}

}  // namespace

std::vector<std::string> TsharkTextOfEach(const std::vector<TsharkPacket>& packets)
{
    const std::string output = RunTshark(packets, "-V");
    std::vector<std::string> texts;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Frame ", 0) == 0) texts.emplace_back();
        if (!texts.empty()) texts.back() += line + "\n";
    }
    return texts;
}

std::vector<TsharkReading> TsharkFieldsOfEach(const std::vector<TsharkPacket>& packets,
                                              const std::vector<std::string>& fields)
{
    std::string options = "-T fields -E separator=/t -E occurrence=a -E aggregator=,";
    for (const std::string& f : fields) options += " -e " + f;
    const std::string output = RunTshark(packets, options);
    std::vector<TsharkReading> readings;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream columns(line);
        std::string value;
        TsharkReading reading;
        for (const std::string& f : fields) {
            if (!std::getline(columns, value, '\t')) break;
            if (!value.empty()) reading[f] = value;
        }
        readings.push_back(reading);
    }
    return readings;
}

TsharkReading TsharkFields(Gsmtap encap, const std::vector<UINT8>& payload, const std::vector<std::string>& fields)
{
    const auto readings = TsharkFieldsOfEach({{encap, payload}}, fields);
    return readings.empty() ? TsharkReading{} : readings.front();
}

#include <gtest/gtest.h>

void ExpectTsharkReadsTheSame(const std::vector<PeerCheck>& checks)
{
    if (!TsharkAvailable()) {
        GTEST_SKIP() << "tshark is not installed";
    }
    std::vector<TsharkPacket> packets;
    std::vector<std::string> names;
    for (const PeerCheck& c : checks) {
        packets.push_back({c.encap, c.octets});
        for (const auto& [name, value] : c.ours) {
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
    }
    const auto readings = TsharkFieldsOfEach(packets, names);
    ASSERT_EQ(readings.size(), checks.size());
    for (size_t i = 0; i < checks.size(); ++i) {
        SCOPED_TRACE(checks[i].what);
        for (const auto& [name, value] : checks[i].ours) {
            const auto found = readings[i].find(name);
            ASSERT_NE(found, readings[i].end()) << name;
            EXPECT_EQ(value, found->second) << name;
        }
    }
}
