// The SMS coders' cost per message: composing a 160-character text into one SMS-SUBMIT send body
// and a 400-character text into three concatenated parts, and decoding a stored SMS-DELIVER of
// 160 characters into its text record; beside libosmocore's coders building the same TPDUs field
// by field (the address, the header, the packed text; the text back).
//
// Run as `sms_pdu_bench WHAT N` it does N operations of one kind and prints one line, for an
// instruction count per operation; run alone it measures host time and, where the emulator's
// instruction counter is at hand, guest instructions per operation. The coders allocate through
// the host's heap here (the framework's heap needs the kernel): the same calls either way.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

extern "C" {
#include <osmocom/gsm/gsm_utils.h>
#include <osmocom/gsm/protocol/gsm_03_40.h>
#include <osmocom/gsm/protocol/gsm_04_11.h>
#include <osmocom/gsm/gsm0411_utils.h>
}

#include "cfw_events.h"
#include "cfw_sms_pdu.h"
#include "insn_count.h"
#include "per_second.h"
#include "sms_internal.h"
#include "sul.h"
#include "sxs_io.h"
#include "tm.h"

// The coders alone: the host's heap for the framework's, a silent trace, and a clock and a
// parameter set the benchmark never reaches (the clock serves stored SMS-DELIVER composition,
// the parameters sms_tool_ComposePDU; the benchmark gives them to the composer directly).
extern "C" PVOID CSW_Malloc(UINT32 nSize) { return std::malloc(nSize); }
extern "C" BOOL CSW_Free(PVOID p)
{
    std::free(p);
    return TRUE;
}
extern "C" void sxs_fprintf(u32, const ascii*, ...) {}
extern "C" UINT32 TM_GetTime(void) { return 0; }
extern "C" INT8 TM_GetTimeZone(void) { return 0; }
extern "C" BOOL TM_FileTimeToSystemTime(TM_FILETIME, TM_SYSTEMTIME*) { return FALSE; }
extern "C" UINT32 CFW_CfgGetDefaultSmsParam(CFW_SMS_PARAMETER*, UINT8) { return 1; }

namespace {

constexpr size_t kSingle = 160, kThreeParts = 400;
constexpr char kNumber[] = "12345678901";

std::string Text(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) { s += static_cast<char>('A' + (i * 7) % 26); }
    return s;
}
const std::string kText = Text(kThreeParts);

CFW_SMS_PARAMETER Params()
{
    CFW_SMS_PARAMETER p{};
    p.vp = 0xA7;
    p.mr = 0x2A;
    const UINT8 sc[] = {0x07, 0x91, 0x44, 0x77, 0x58, 0x10, 0x06, 0x50};
    std::memcpy(p.nNumber, sc, sizeof sc);
    return p;
}
const CFW_SMS_PARAMETER kParams = Params();

// The framework's composer; the checksum is the octets it wrote.
long Compose(size_t chars)
{
    CFW_DIALNUMBER dial{reinterpret_cast<UINT8*>(const_cast<char*>(kNumber)), sizeof kNumber - 1, 129, 0};
    CFW_EV ev{};
    if (cfw_sms::Compose(0, 0, reinterpret_cast<const UINT8*>(kText.data()), static_cast<UINT16>(chars), &dial,
                         kParams, &ev) != 0) {
        return -1;
    }
    auto* data = reinterpret_cast<UINT8*>(static_cast<uintptr_t>(ev.nParam1));
    long octets = 0;
    if (ev.nType == 0) {
        octets = data[14];
    } else {
        auto* table = reinterpret_cast<UINT32*>(static_cast<uintptr_t>(ev.nParam2));
        for (UINT32 j = 0; j < ((table[0] >> 16) & 0xFF); ++j) { octets += table[j] & 0xFF; }
        CSW_Free(table);
    }
    CSW_Free(data);
    return octets;
}

// libosmocore's coders for the same SMS-SUBMIT: first octet, TP-MR, TP-DA, TP-PID, TP-DCS, TP-VP,
// TP-UDL, then the concatenation header and the text on the septet boundary behind it.
size_t OsmoSubmit(uint8_t* tpdu, std::string_view text, uint8_t mr, uint8_t part, uint8_t parts)
{
    size_t n = 0;
    tpdu[n++] = static_cast<uint8_t>(0x11 | (parts != 0 ? 0x40 : 0));
    tpdu[n++] = mr;
    n += static_cast<size_t>(gsm340_gen_oa(&tpdu[n], 12, GSM340_TYPE_INTERNATIONAL, GSM340_PLAN_ISDN, kNumber));
    tpdu[n++] = 0x00;
    tpdu[n++] = 0x00;
    tpdu[n++] = 0xA7;
    const std::string chars(text);
    if (parts == 0) {
        int octets = 0;
        const int septets = gsm_7bit_encode_n(&tpdu[n + 1], 140, chars.c_str(), &octets);
        tpdu[n] = static_cast<uint8_t>(septets);
        return n + 1 + static_cast<size_t>(octets);
    }
    uint8_t septets[kSingle];
    const int count = gsm_septet_encode(septets, chars.c_str());
    tpdu[n++] = static_cast<uint8_t>(count + 7);
    const uint8_t header[] = {0x05, 0x00, 0x03, 0x2A, parts, part};
    std::memcpy(&tpdu[n], header, sizeof header);
    n += sizeof header;
    return n + static_cast<size_t>(gsm_septet_pack(&tpdu[n], septets, static_cast<size_t>(count), 1));
}

long OsmoCompose(size_t chars)
{
    uint8_t tpdu[176];
    if (chars <= kSingle) { return static_cast<long>(OsmoSubmit(tpdu, std::string_view(kText).substr(0, chars), 0x2A, 0, 0)); }
    const size_t parts = (chars + 152) / 153;
    long octets = 0;
    for (size_t j = 1; j <= parts; ++j) {
        const std::string_view part = std::string_view(kText).substr((j - 1) * 153, 153);
        octets += static_cast<long>(OsmoSubmit(tpdu, part.substr(0, std::min<size_t>(part.size(), chars - (j - 1) * 153)),
                                               static_cast<uint8_t>(0x2A + j - 1), static_cast<uint8_t>(j),
                                               static_cast<uint8_t>(parts)));
    }
    return octets;
}

// A stored SMS-DELIVER of 160 characters from +12345678901, 2009-03-07 08:05:02 UTC+3.
struct Record {
    UINT8 octets[SMS_RECORD_SIZE];
    size_t udl;   // offset of TP-UDL
};
Record Deliver()
{
    Record r{};
    const UINT8 head[] = {0x03, 0x07, 0x91, 0x44, 0x77, 0x58, 0x10, 0x06, 0x50,       // status, SC address
                          0x04, 0x0B, 0x91, 0x21, 0x43, 0x65, 0x87, 0x09, 0xF1,       // first octet, TP-OA
                          0x00, 0x00, 0x90, 0x30, 0x70, 0x80, 0x50, 0x20, 0x21,       // PID, DCS, SCTS
                          static_cast<UINT8>(kSingle)};
    std::memcpy(r.octets, head, sizeof head);
    r.udl = sizeof head - 1;
    SUL_Encode7Bit(reinterpret_cast<const UINT8*>(kText.data()), &r.octets[sizeof head], kSingle);
    return r;
}
const Record kDeliver = Deliver();

long Decode()
{
    UINT32 out = 0;
    UINT8 status = 0;
    CFW_SMS_MULTIPART_INFO multi{};
    if (sms_tool_DecomposePDU(const_cast<UINT8*>(kDeliver.octets), 2, &out, &status, &multi) != 0) { return -1; }
    auto* node = reinterpret_cast<CFW_SMS_NODE*>(static_cast<uintptr_t>(out));
    const auto* record = static_cast<const CFW_SMS_TXT_DELIVERED_WITH_HRD_INFO*>(node->pNode);
    const long length = record->length;
    CSW_Free(node);
    return length;
}

// libosmocore's reading of the same text (its time-stamp reader logs a complaint on every call
// here, which would be counted with it).
long OsmoDecode()
{
    char text[kSingle + 1];
    return gsm_7bit_decode_n_hdr(text, sizeof text, &kDeliver.octets[kDeliver.udl + 1], kDeliver.octets[kDeliver.udl], 0);
}

struct Operation {
    const char* name;
    const char* unit;
    long (*run)();
};
const Operation kOperations[] = {
    {"compose160", "160-character message composed", [] { return Compose(kSingle); }},
    {"osmo160", "160-character message built with libosmocore", [] { return OsmoCompose(kSingle); }},
    {"compose3", "three-part message composed", [] { return Compose(kThreeParts); }},
    {"osmo3", "three-part message built with libosmocore", [] { return OsmoCompose(kThreeParts); }},
    {"decode", "SMS-DELIVER decoded", Decode},
    {"osmodecode", "SMS-DELIVER text read with libosmocore", OsmoDecode},
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3) {
        const long runs = std::strtol(argv[2], nullptr, 10);
        long checksum = 0;
        for (const auto& op : kOperations) {
            if (std::strcmp(op.name, argv[1]) != 0) { continue; }
            for (long i = 0; i < runs; ++i) { checksum += op.run(); }
        }
        std::printf("%s: %ld operations (checksum %ld)\n", argv[1], runs, checksum);
        return 0;
    }
    constexpr long kCounted = 1000;
    for (const auto& op : kOperations) {
        const bench::Rate r = bench::PerSecond(op.run);
        std::printf("%s: %.0f/s (%.2f us each, checksum %ld)\n", op.unit, r.perSecond, r.secondsPerOperation * 1e6,
                    r.checksum);
        bench::PrintGuestInstructions(
            bench::GuestInstructionsPerOperation(argv[0], {op.name, std::to_string(kCounted)}, {op.name, "0"}, kCounted),
            "operation");
    }
    return 0;
}
