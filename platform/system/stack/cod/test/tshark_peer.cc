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
    const unsigned type = encap == Gsmtap::Sim ? 4 : dtap ? 2 : 1;
    const unsigned channel = encap == Gsmtap::Agch ? 0x04 : encap == Gsmtap::Pch ? 0x05 : encap == Gsmtap::Pacch ? 0x0B
                           : encap == Gsmtap::SdcchUplink ? 0x07 : encap == Gsmtap::Cbch ? 0x0F : 0;
    const unsigned timeslot = encap == Gsmtap::Pacch ? 7 : 0;
    const char arfcnHigh = encap == Gsmtap::DtapUplink || encap == Gsmtap::SdcchUplink ? 0x40 : 0;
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

// Exported-PDU record: the dissector's name, the direction (sent: mobile to network), the end.
std::string ExportedPdu(const std::string& dissector, const std::vector<UINT8>& payload)
{
    std::string name = dissector;
    name.resize((name.size() + 4) & ~size_t{3}, '\0');
    std::string rec;
    Put16(rec, 12); Put16(rec, unsigned(name.size())); rec += name;
    Put16(rec, 35); Put16(rec, 4); rec += std::string(4, '\0');
    Put16(rec, 0); Put16(rec, 0);
    rec.append(payload.begin(), payload.end());
    return rec;
}

std::string Pcap(const std::vector<std::string>& packets, unsigned linkType = 101)   // raw IP
{
    std::string out;
    Put32Le(out, 0xA1B2C3D4);
    out += std::string{2, 0, 4, 0};
    Put32Le(out, 0); Put32Le(out, 0); Put32Le(out, 65535);
    Put32Le(out, linkType);
    for (const std::string& packet : packets) {
        Put32Le(out, 0); Put32Le(out, 0);
        Put32Le(out, unsigned(packet.size())); Put32Le(out, unsigned(packet.size()));
        out += packet;
    }
    return out;
}

// tshark's output reading the pcap, run with `args`.
std::string RunTshark(const std::string& pcap, const std::string& args)
{
    char path[] = "/tmp/cod_tshark_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return {};
    }
    close(fd);
    std::ofstream(path, std::ios::binary) << pcap;
    const std::string command = std::string("tshark -n -r ") + path + " " + args + " 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[512];
        while (fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
        pclose(pipe);
    }
    unlink(path);
    return output;
}

std::string FieldArgs(const std::vector<std::string>& fields)
{
    std::string args = "-T fields -E separator=/t -E occurrence=a -E aggregator=,";
    for (const std::string& f : fields) args += " -e " + f;
    return args;
}

std::vector<TsharkReading> Readings(const std::string& output, const std::vector<std::string>& fields)
{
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

// tshark's -V text cut into one text per frame.
std::vector<std::string> FrameTexts(const std::string& output)
{
    std::vector<std::string> texts;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Frame ", 0) == 0) texts.emplace_back();
        if (!texts.empty()) texts.back() += line + "\n";
    }
    return texts;
}

std::string ExportedPduPcap(const std::string& dissector, const std::vector<std::vector<UINT8>>& payloads)
{
    std::vector<std::string> records;
    for (const std::vector<UINT8>& payload : payloads) records.push_back(ExportedPdu(dissector, payload));
    return Pcap(records, 252);
}

}  // namespace

bool TsharkAvailable()
{
    // Looked up once per process and without starting tshark, whose start costs most of a second
    // of processor time (it loads every dissector): test programs ask before each reading.
    static const bool available = std::system("command -v tshark >/dev/null 2>&1") == 0;
    return available;
}

std::vector<TsharkReading> TsharkFieldsOfEach(const std::vector<TsharkPacket>& packets,
                                              const std::vector<std::string>& fields)
{
    std::vector<std::string> frames;
    for (const TsharkPacket& p : packets) frames.push_back(GsmtapPacket(p.encap, p.payload));
    return Readings(RunTshark(Pcap(frames), FieldArgs(fields)), fields);
}

std::vector<std::string> TsharkTextOfEach(const std::vector<TsharkPacket>& packets)
{
    std::vector<std::string> frames;
    for (const TsharkPacket& p : packets) frames.push_back(GsmtapPacket(p.encap, p.payload));
    return FrameTexts(RunTshark(Pcap(frames), "-V"));
}

TsharkReading TsharkFields(Gsmtap encap, const std::vector<UINT8>& payload, const std::vector<std::string>& fields)
{
    const auto readings = TsharkFieldsOfEach({{encap, payload}}, fields);
    return readings.empty() ? TsharkReading{} : readings.front();
}

TsharkReading TsharkFieldsOfPdu(const std::string& dissector, const std::vector<UINT8>& payload,
                                const std::vector<std::string>& fields)
{
    const auto readings = TsharkFieldsOfEachPdu(dissector, {payload}, fields);
    return readings.empty() ? TsharkReading{} : readings.front();
}

std::string TsharkTextOfPdu(const std::string& dissector, const std::vector<UINT8>& payload)
{
    return RunTshark(Pcap({ExportedPdu(dissector, payload)}, 252), "-V");
}

std::vector<TsharkReading> TsharkFieldsOfEachPdu(const std::string& dissector,
                                                 const std::vector<std::vector<UINT8>>& payloads,
                                                 const std::vector<std::string>& fields)
{
    return Readings(RunTshark(ExportedPduPcap(dissector, payloads), FieldArgs(fields)), fields);
}

std::vector<std::string> TsharkTextOfEachPdu(const std::string& dissector,
                                             const std::vector<std::vector<UINT8>>& payloads)
{
    return FrameTexts(RunTshark(ExportedPduPcap(dissector, payloads), "-V"));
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
