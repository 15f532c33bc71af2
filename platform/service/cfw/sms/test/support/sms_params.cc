/*
 * Provides parameter sets, cuts compose results into octet vectors and keeps the settings in a RAM
 * file map. The map is static, so files outlast a run until ForgetFiles() empties it.
 * BringUpSettings() must register the file callbacks before it starts NV.
 */
#include "sms_params.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "cfw_nv.h"
#include "cos.h"
#include "vfs.h"

namespace sms_test {

CFW_SMS_PARAMETER Params(UINT8 dcs, UINT8 mr, UINT8 ssr)
{
    CFW_SMS_PARAMETER p{};
    p.vp = 0xA7;
    p.dcs = dcs;
    p.mr = mr;
    p.ssr = ssr;
    const UINT8 sc[] = {0x07, 0x91, 0x44, 0x77, 0x58, 0x10, 0x06, 0x50};
    std::copy(std::begin(sc), std::end(sc), p.nNumber);
    return p;
}

std::vector<Bytes> Parts(const CFW_EV& ev, bool records)
{
    std::vector<Bytes> out;
    auto* data = reinterpret_cast<UINT8*>(static_cast<uintptr_t>(ev.nParam1));
    if (data == nullptr) { return out; }
    if (ev.nType == 0) {
        // A send body is 15 octets of header, the last of them the TPDU length, then the TPDU: 18
        // octets make 33.
        const size_t size = records ? SMS_RECORD_SIZE : 15u + data[14];
        out.emplace_back(data, data + size);
    } else {
        auto* table = reinterpret_cast<UINT32*>(static_cast<uintptr_t>(ev.nParam2));
        // Bits 16 to 23 of the first word hold the number of parts, the low octet of each word
        // that part's size; the parts lie back to back.
        const UINT32 count = (table[0] >> 16) & 0xFF;
        for (UINT32 j = 0; j < count; ++j) {
            const UINT32 size = table[j] & 0xFF;
            out.emplace_back(data, data + size);
            data += size;
        }
        CSW_Free(table);
    }
    // The loop moves data forward, so the block is freed by the address from the event.
    CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(ev.nParam1)));
    return out;
}

Bytes TpduOf(const Bytes& body) { return Bytes(body.begin() + 15, body.begin() + 15 + body[14]); }

Bytes FromHex(const std::string& hex)
{
    Bytes b;
    // An odd last digit is dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) { b.push_back(static_cast<UINT8>(std::stoul(hex.substr(i, 2), nullptr, 16))); }
    return b;
}

}  // namespace sms_test

namespace sms_test {

namespace {

std::map<std::string, Bytes>& Files()
{
    static std::map<std::string, Bytes> files;
    return files;
}

ssize_t RamRead(void*, const char* path, void* dst, size_t size)
{
    const auto f = Files().find(path);
    if (f == Files().end()) { return -1; }
    const size_t n = std::min(size, f->second.size());
    std::memcpy(dst, f->second.data(), n);
    return static_cast<ssize_t>(n);
}

ssize_t RamWrite(void*, const char* path, const void* data, size_t size)
{
    const auto* p = static_cast<const UINT8*>(data);
    Files()[path] = Bytes(p, p + size);
    return static_cast<ssize_t>(size);
}

int RamInit(void*, const char*) { return 0; }

}  // namespace

void ForgetFiles() { Files().clear(); }

void BringUpSettings()
{
    static vfs_ops_t ops{};
    ops.sfile_init = RamInit;
    ops.sfile_read = RamRead;
    ops.sfile_write = RamWrite;
    (void)vfs_register("/", &ops, nullptr);
    vfs_async_init();
    ASSERT_EQ(NV_Init(), 0);
}

}  // namespace sms_test
