// The frames our LAPDm sends in a whole exchange with libosmocore's LAPDm, read by Debian's
// tshark (its lapdm dissector): one GSMTAP pcap per frame, since the dissector keeps
// reassembly state across frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <osmocom/gsm/protocol/gsm_08_58.h>
#include <sstream>
#include <unistd.h>

#include "itf_lap.h"
#include "lap_harness.h"

namespace {

using namespace lap_test;

void Put16(std::string& out, unsigned v) { out += char(v >> 8); out += char(v & 0xFF); }
void Put32Le(std::string& out, unsigned v) { for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF); }

// GSMTAP v2 over UDP to port 4729, type 1 (Um), channel SDCCH/4, the uplink flag in the ARFCN.
std::string UplinkSdcchPcap(const std::vector<u8>& frame)
{
    std::string gsmtap = {2, 4, 1, 0, char(0x40), 0, 0, 0, 0, 0, 0, 0, 0x07, 0, 0, 0};
    gsmtap.append(frame.begin(), frame.end());
    std::string udp;
    Put16(udp, 4729); Put16(udp, 4729); Put16(udp, unsigned(8 + gsmtap.size())); Put16(udp, 0);
    udp += gsmtap;
    std::string ip = {0x45, 0};
    Put16(ip, unsigned(20 + udp.size()));
    ip += std::string{0, 0, 0, 0, 64, 17, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1};
    unsigned sum = 0;
    for (size_t i = 0; i < 20; i += 2) sum += (unsigned(u8(ip[i])) << 8) | u8(ip[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    ip[10] = char((~sum >> 8) & 0xFF);
    ip[11] = char(~sum & 0xFF);
    const std::string packet = ip + udp;
    std::string out;
    Put32Le(out, 0xA1B2C3D4);
    out += std::string{2, 0, 4, 0};
    Put32Le(out, 0); Put32Le(out, 0); Put32Le(out, 65535);
    Put32Le(out, 101);   // raw IP
    Put32Le(out, 0); Put32Le(out, 0);
    Put32Le(out, unsigned(packet.size())); Put32Le(out, unsigned(packet.size()));
    return out + packet;
}

const std::vector<std::string> kFields = {"lapdm.sapi", "lapdm.cr", "lapdm.control.n_s", "lapdm.control.n_r",
                                          "lapdm.control.p", "lapdm.control.f", "lapdm.m", "lapdm.length"};

// Field -> value as tshark prints it; fields it did not show are missing.
std::map<std::string, std::string> Tshark(const std::vector<u8>& frame)
{
    char path[] = "/tmp/lap_tshark_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) { return {}; }
    close(fd);
    std::ofstream(path, std::ios::binary) << UplinkSdcchPcap(frame);
    std::string command = std::string("tshark -n -r ") + path + " -T fields -E separator=/t 2>/dev/null";
    for (const std::string& f : kFields) command += " -e " + f;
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
    for (const std::string& f : kFields) {
        if (!std::getline(line, value, '\t')) break;
        if (!value.empty()) result[f] = value;
    }
    return result;
}

using Fields = std::map<std::string, std::string>;
Fields U(const char* cr, const char* p, const char* f = nullptr, const char* length = "0")
{
    Fields out{{"lapdm.sapi", "0"}, {"lapdm.cr", cr}, {"lapdm.m", "0"}, {"lapdm.length", length}};
    if (p != nullptr) out["lapdm.control.p"] = p;
    if (f != nullptr) out["lapdm.control.f"] = f;
    return out;
}
Fields I(const char* ns, const char* nr, const char* m, const char* length)
{
    return {{"lapdm.sapi", "0"}, {"lapdm.cr", "0"}, {"lapdm.control.n_s", ns}, {"lapdm.control.n_r", nr},
            {"lapdm.m", m}, {"lapdm.length", length}};   // tshark shows P and F only when set
}
Fields RrResponse(const char* nr)
{
    return {{"lapdm.sapi", "0"}, {"lapdm.cr", "1"}, {"lapdm.control.n_r", nr}, {"lapdm.m", "0"}, {"lapdm.length", "0"}};
}

TEST(LapTshark, OurFramesReadAsTheyShould)
{
    if (std::system("tshark -v >/dev/null 2>&1") != 0) { GTEST_SKIP() << "tshark is not installed"; }
    sim::Board board;
    sim::Chip chip{board};
    const sim::RunResult r = lap_test::Run(chip, {}, [] {
        RrPost(LAP_ESTABLISH_REQ, LAP_SAPI0_IDX, {0x05, 0x24, 0x11, 0x03, 0x33, 0x19, 0x81}, LAP_CHAN_SDCCH);
        ASSERT_TRUE(WaitRr(LAP_ESTABLISH_CNF));
        RrPost(LAP_DATA_REQ, LAP_SAPI0_IDX, std::vector<u8>(45, 0x06));
        ASSERT_TRUE(WaitNet(RSL_MT_DATA_IND));
        Sleep(1000);
        NetSend(0, {0x06, 0x35, 0x01});
        ASSERT_TRUE(WaitRr(LAP_DATA_IND));
        Sleep(1000);
        RrPost(LAP_NORMAL_RELEASE_REQ, LAP_SAPI0_IDX);
        ASSERT_TRUE(WaitRr(LAP_NORMAL_RELEASE_CNF));
        Done();
    });
    ASSERT_EQ(r.reason, sim::StopReason::Deadlock) << r.message;
    const std::vector<Fields> expected = {
        U("0", "1", nullptr, "7"),    // SABM with the initial message
        I("0", "0", "1", "20"),       // the 45 octets in three segments
        I("1", "0", "1", "20"),
        I("2", "0", "0", "5"),
        RrResponse("1"),              // acknowledging the network's I frame
        U("0", "1"),                  // DISC
    };
    std::vector<std::vector<u8>> sent;
    for (const AirFrame& f : Air()) {
        if (f.uplink) { sent.push_back(f.octets); }
    }
    ASSERT_EQ(sent.size(), expected.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(Hex(sent[i]));
        EXPECT_EQ(Tshark(sent[i]), expected[i]);
    }
}

}  // namespace
