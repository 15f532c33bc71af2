// The built-in record: what a first boot, or a file that cannot be used, starts from.
#include "cfw_nv.h"

namespace {

// 30 years with 7 leap days are 10957 days, and 10957 * 86400 = 946684800.
constexpr UINT32 kSeconds1970To2000 = 946684800u;
constexpr char kDefaultDns[] = "208.67.222.222";                  // 14 characters
constexpr UINT8 kDefaultProxy[4] = {10, 0, 0, 172};                // network order

// Copies the characters without the terminator and leaves len to the caller. The bytes after the
// text stay zero from the record's initialisation: "cmnet" in a 16-byte block is 5 characters and
// 11 zeros.
template <typename Block>
constexpr void PutText(Block& b, const char* text)
{
    for (UINT32 i = 0; text[i] != '\0'; ++i) { b.data[i] = static_cast<UINT8>(text[i]); }
}

// Stores the low byte first, whatever the processor's order: 946684800 is 0x386D4380 and becomes
// 80 43 6D 38.
template <typename Block>
constexpr void PutWord(Block& b, UINT32 v)
{
    b.len = 4;
    for (UINT32 i = 0; i < 4; ++i) { b.data[i] = static_cast<UINT8>(v >> (8 * i)); }
}

template <typename Block>
constexpr void Fill(Block& b, UINT32 len, UINT8 value)
{
    b.len = len;
    for (UINT32 i = 0; i < len; ++i) { b.data[i] = value; }
}

constexpr CFW_NV MakeDefaults()
{
    // Everything not set below stays zero, sequence and crc included; nv_Writeback fills in those
    // two before the record goes to flash.
    CFW_NV nv{};
    nv.version = NV_VERSION;
    nv.tm_format.len = 4;
    nv.tm_format.data[0] = 0x1A;
    nv.tm_format.data[1] = 0x02;
    nv.tm_zone.len = 1;
    nv.tm_alarms.len = 1;
    nv.tm_alarms.data[0] = 0x01;
    PutWord(nv.tm_base, kSeconds1970To2000);
    PutWord(nv.tm_time, kSeconds1970To2000);
    for (auto& a : nv.tm_alarml) { a.len = 44; }
    nv.sms_param.len = 38;
    nv.cm_public = 3;
    nv.cm_ccwa_sim[0] = nv.cm_ccwa_sim[1] = 1;
    nv.gen_mem_info.len = 28;
    for (UINT32 i = 14; i <= 17; ++i) { nv.gen_mem_info.data[i] = 1; }   // the network-status reports
    nv.gen_ind_event = 0xFFFF;
    for (auto& imsi : nv.gen_imsi_sim) {
        Fill(imsi, 10, 0xFF);
        imsi.data[0] = 0x00;
    }
    nv.nw_sim_flight_mode[0] = nv.nw_sim_flight_mode[1] = 1;
    nv.nw_sim_freq_band[0] = nv.nw_sim_freq_band[1] = 0xEC;
    for (auto& p : nv.nw_sim_plmn) { p.len = 3; }
    for (auto& l : nv.nw_sim_arfce_list) { l.len = 54; }
    nv.nw_ipr = 115200;
    nv.sim_is_fst_pon = 1;
    nv.sms_storage[0] = nv.sms_storage[1] = 2;
    for (auto& sim : nv.sms_sim_paraml) {
        for (auto& set : sim) {
            set.len = 22;
            set.data[0] = 0xAD;
        }
    }
    nv.sms_sim_option[0] = nv.sms_sim_option[1] = 4;
    nv.sms_sim_optstor[0] = nv.sms_sim_optstor[1] = 0x20;
    Fill(nv.emod_nwnm, 16, 0xFF);
    for (auto& s : nv.emod_simnml) { Fill(s, 48, 0xFF); }
    for (auto& d : nv.tcpip_dns_adrl) {
        // The length covers the whole 20-byte field, so the 14 characters are followed by 6 zeros.
        d.len = 20;
        PutText(d, kDefaultDns);
    }
    nv.jmetoc_apn.len = nv.jmetoc_user.len = nv.jmetoc_pwd.len = nv.jmetoc_proxy_adr.len = 16;
    PutText(nv.jmetoc_apn, "cmnet");
    PutText(nv.jmetoc_user, "jxq");
    PutText(nv.jmetoc_pwd, "jxq");
    for (UINT32 i = 0; i < 4; ++i) { nv.jmetoc_proxy_adr.data[i] = kDefaultProxy[i]; }
    nv.jmetoc_port = 80;
    nv.dbs_seed.len = 32;
    return nv;
}

static_assert(sizeof(kDefaultDns) - 1 == 14);

}  // namespace

// Built during compilation, so it is ready before any start-up code runs. A helper writing past a
// field's array would stop the build, because that is not a constant expression.
extern "C" constinit const CFW_NV g_DefCfwNv = MakeDefaults();
