// The framework's NV record: its persistent settings in one fixed record, kept in RAM and
// stored whole as "cfw_nv.bin" on the flash file system. Setters change the RAM record and
// schedule one asynchronous write-back in "vfs_async"; a burst of changes makes one write.
#pragma once

#include <stddef.h>

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NV_VERSION 0x20171124u
#define NV_FILE_NAME "cfw_nv.bin"

// The errors are positive, so compare with NV_OK; a test for a negative result would miss them.
enum : INT32 {
    NV_OK = 0,
    NV_ERR_NOT_INITED = 1001,
    NV_ERR_PARAM = 1002,   // a bad index, or a length beyond the field or the caller's buffer
};

// A length-prefixed field: `len` bytes of `data` are valid.
#define NV_BLOCK(name, size) struct { UINT32 len; UINT8 data[size]; } name

// The record is stored whole, so field order, types and alignment padding are all part of the file
// format. A block's length word aligns it to four octets: a 1-octet block takes 8 octets, not 5. A
// new or resized field moves everything behind it and breaks the offset checks at the end of this
// header.
typedef struct {
    UINT32 version;
    NV_BLOCK(tm_format, 4);
    NV_BLOCK(tm_zone, 1);
    NV_BLOCK(tm_alarms, 4);
    NV_BLOCK(tm_base, 4);
    NV_BLOCK(tm_time, 4);
    NV_BLOCK(tm_alarml[16], 44);
    UINT8 fs_pstatus;
    NV_BLOCK(sms_param, 40);
    UINT32 cm_public;
    UINT8 cm_ccwa_sim[2];
    UINT8 cm_clir_sim[2];
    UINT8 cm_colp_sim[2];
    // Has the size of MEM_INFO_STORAGE, which cfw_cfg.h checks to be 34; the two must change
    // together.
    NV_BLOCK(gen_mem_info, 34);
    UINT16 gen_ind_event;
    NV_BLOCK(gen_imsi_sim[2], 10);
    UINT8 nw_sim_work_mode[2];
    UINT8 nw_sim_flight_mode[2];
    UINT8 nw_sim_freq_band[2];
    UINT8 nw_sim_umts_band[2];
    NV_BLOCK(nw_sim_plmn[2], 3);
    UINT8 nw_sim_ba_count[2];
    // 66 octets hold the 33 two-octet entries of CFW_StoredPlmnList's ArfcnL.
    NV_BLOCK(nw_sim_arfce_list[2], 66);
    UINT16 nw_sim_store_last[2];
    INT32 nw_ipr;
    UINT8 nw_detect_mbs;
    INT32 gprs_up_sum_sim[2];
    INT32 gprs_dwn_sum_sim[2];
    UINT8 sim_card_switch;
    UINT8 sim_soft_reset;
    UINT8 sim_is_fst_pon;
    UINT8 sms_storage[2];
    UINT8 sms_sim_over_ind[2];
    UINT8 sms_full_for_new[2];
    UINT8 sms_def_param_ind[2];
    // Five sets for each of two SIMs, each the size of CFW_SMS_PARAMETER (26).
    NV_BLOCK(sms_sim_paraml[2][5], 26);
    UINT8 sms_sim_option[2];
    UINT8 sms_sim_optstor[2];
    UINT8 emod_param;
    NV_BLOCK(emod_nwnm, 16);
    UINT8 emod_sign;
    NV_BLOCK(emod_simnml[2], 48);
    NV_BLOCK(tcpip_dns_adrl[2], 20);
    NV_BLOCK(jmetoc_apn, 16);
    NV_BLOCK(jmetoc_user, 16);
    NV_BLOCK(jmetoc_pwd, 16);
    NV_BLOCK(jmetoc_proxy_adr, 16);
    UINT16 jmetoc_port;
    UINT8 jmetoc_apn_num;
    NV_BLOCK(dbs_seed, 32);
    UINT8 wifi_auto_open;
    UINT8 wifi_auto_join;
    NV_BLOCK(wifi_ssid[5], 40);
    NV_BLOCK(wifi_pwd[5], 64);
    UINT8 wifi_ap_num;
    UINT8 wifi_role;
    UINT8 wifi_ip_mode;
    NV_BLOCK(wifi_ip, 16);
    NV_BLOCK(wifi_gateway, 16);
    NV_BLOCK(wifi_netmask, 16);
    UINT32 sequence;
    UINT8 ueiccid[2][20];
    UINT32 crc;
} CFW_NV;

// Equals the offset of crc, so the length takes in every field before it, sequence and ueiccid
// included, but not crc itself.
#define NV_CRC_LENGTH 2456u

// Assigning to a field here does not schedule a write-back by itself; the setters do that.
extern CFW_NV g_CfwNv;
extern const CFW_NV g_DefCfwNv;

// The test start-up code calls this before the framework starts and goes on only when it returns 0
// (NV_OK).
INT32 NV_Init(void);
void nv_UpdateNv(void);
void nv_Writeback(void* param);
BOOL nv_IsInited(void);

// Time service.
INT32 NV_GetTmFormat(UINT8* data, UINT32* plen);
INT32 NV_SetTmZone(UINT8* data, UINT32 len);
// In the block getters plen is the only argument that can tell the size of the caller's buffer, so
// set it before the call.
INT32 NV_GetTmZone(UINT8* data, UINT32* plen);
INT32 NV_GetTmAlarm(UINT8* data, UINT32* plen);
INT32 NV_GetTmBase(UINT8* data, UINT32* plen);
INT32 NV_SetTmTime(UINT8* data, UINT32 len);
// The record has 16 entries, so index runs from 0 to 15, and an entry holds at most 44 octets.
INT32 NV_SetTmAlarml(UINT8 index, UINT8* data, UINT32 len);
INT32 NV_GetTmAlarml(UINT8 index, UINT8* data, UINT32* plen);
// Calls.
INT32 NV_SetCmPublic(UINT32 value);
INT32 NV_GetCmPublic(UINT32* value);
INT32 NV_GetCmCcwaSim(UINT8 sim_id, UINT8* value);
INT32 NV_GetCmClirSim(UINT8 sim_id, UINT8* value);
INT32 NV_GetCmColpSim(UINT8 sim_id, UINT8* value);
// The random source's start material: counts one more start in the seed block (its first four
// octets, written back with the record) and copies out the block as it now stands.
INT32 NV_CountStartSeed(UINT8* data, UINT32* plen);
// General.
INT32 NV_GetGenMemInfo(UINT8* data, UINT32* plen);
INT32 NV_GetGenIndEvent(UINT16* value);
INT32 NV_SetGenImsiSim(UINT8 sim_id, UINT8* data, UINT32 len);
INT32 NV_GetGenImsiSim(UINT8 sim_id, UINT8* data, UINT32* plen);
// Network.
INT32 NV_SetNwSimWorkMode(UINT8 sim_id, UINT8 value);
INT32 NV_GetNwSimWorkMode(UINT8 sim_id, UINT8* value);
INT32 NV_SetNwSimFlightMode(UINT8 sim_id, UINT8 value);
INT32 NV_GetNwSimFlightMode(UINT8 sim_id, UINT8* value);
INT32 NV_SetNwSimFregBand(UINT8 sim_id, UINT8 value);
INT32 NV_GetNwSimFregBand(UINT8 sim_id, UINT8* value);
INT32 NV_SetNwSimPlmn(UINT8 sim_id, UINT8* data, UINT32 len);
INT32 NV_GetNwSimPlmn(UINT8 sim_id, UINT8* data, UINT32* plen);
INT32 NV_SetNwSimBaCount(UINT8 sim_id, UINT8 value);
INT32 NV_GetNwSimBaCount(UINT8 sim_id, UINT8* value);
INT32 NV_SetNwSimArfceList(UINT8 sim_id, UINT8* data, UINT32 len);
INT32 NV_GetNwSimArfceList(UINT8 sim_id, UINT8* data, UINT32* plen);
INT32 NV_SetNwSimStoreLast(UINT8 sim_id, UINT16 value);
INT32 NV_GetNwSimStoreLast(UINT8 sim_id, UINT16* value);
INT32 NV_GetNwDetectMBS(UINT8* value);
// Packet-data counters.
INT32 NV_SetGprsUpSumSim(UINT8 sim_id, INT32 value);
INT32 NV_GetGprsUpSumSim(UINT8 sim_id, INT32* value);
INT32 NV_SetGprsDwnSumSim(UINT8 sim_id, INT32 value);
INT32 NV_GetGprsDwnSumSim(UINT8 sim_id, INT32* value);
// SIM.
INT32 NV_SetSimSoftReset(UINT8 value);
// SMS.
INT32 NV_GetSmsStorage(UINT8 index, UINT8* value);
INT32 NV_SetSmsOverInd(UINT8 sim_id, UINT8 value);
INT32 NV_GetSmsOverInd(UINT8 sim_id, UINT8* value);
INT32 NV_SetSmsFullForNew(UINT8 sim_id, UINT8 value);
INT32 NV_GetSmsFullForNew(UINT8 sim_id, UINT8* value);
INT32 NV_SetSmsDefParamInd(UINT8 sim_id, UINT8 value);
INT32 NV_GetSmsDefParamInd(UINT8 sim_id, UINT8* value);
// sim_id is 0 or 1 and index 0 to 4. SIM 1's set 2 is entry 1 * 5 + 2 = 7 and starts at 1160 + 7 *
// 32 = 1384.
INT32 NV_SetSmsSimParaml(UINT8 sim_id, UINT8 index, UINT8* data, UINT32 len);
INT32 NV_GetSmsSimParaml(UINT8 sim_id, UINT8 index, UINT8* data, UINT32* plen);
INT32 NV_SetSmsSimOption(UINT8 sim_id, UINT8 value);
INT32 NV_GetSmsSimOption(UINT8 sim_id, UINT8* value);
INT32 NV_SetSmsSimOptStor(UINT8 sim_id, UINT8 value);
INT32 NV_GetSmsSimOptStor(UINT8 sim_id, UINT8* value);

#ifdef __cplusplus
}

// The file format: every field at its place.
static_assert(sizeof(CFW_NV) == 2460);
// version takes 4 octets and tm_format 4 + 4, which puts tm_zone at 12.
static_assert(offsetof(CFW_NV, tm_zone) == 12 && offsetof(CFW_NV, tm_alarml) == 44);
// An alarm entry is 4 + 44 = 48 octets, so 16 of them end at 44 + 768 = 812. The single octet
// there is padded to 816 for the next length word.
static_assert(offsetof(CFW_NV, fs_pstatus) == 812 && offsetof(CFW_NV, sms_param) == 816);
static_assert(offsetof(CFW_NV, cm_public) == 860 && offsetof(CFW_NV, cm_colp_sim) == 868);
static_assert(offsetof(CFW_NV, gen_mem_info) == 872 && offsetof(CFW_NV, gen_ind_event) == 912);
// 4 + 10 octets round up to 16 for each SIM: 916 + 32 = 948.
static_assert(offsetof(CFW_NV, gen_imsi_sim) == 916 && offsetof(CFW_NV, nw_sim_work_mode) == 948);
static_assert(offsetof(CFW_NV, nw_sim_plmn) == 956 && offsetof(CFW_NV, nw_sim_ba_count) == 972);
// 4 + 66 octets round up to 72 for each SIM: 976 + 144 = 1120.
static_assert(offsetof(CFW_NV, nw_sim_arfce_list) == 976 && offsetof(CFW_NV, nw_sim_store_last) == 1120);
static_assert(offsetof(CFW_NV, nw_ipr) == 1124 && offsetof(CFW_NV, gprs_up_sum_sim) == 1132);
static_assert(offsetof(CFW_NV, sim_card_switch) == 1148 && offsetof(CFW_NV, sms_def_param_ind) == 1157);
// 4 + 26 octets round up to 32, and ten sets take 320: 1160 + 320 = 1480.
static_assert(offsetof(CFW_NV, sms_sim_paraml) == 1160 && offsetof(CFW_NV, sms_sim_option) == 1480);
static_assert(offsetof(CFW_NV, emod_param) == 1484 && offsetof(CFW_NV, emod_simnml) == 1512);
static_assert(offsetof(CFW_NV, tcpip_dns_adrl) == 1616 && offsetof(CFW_NV, jmetoc_apn) == 1664);
static_assert(offsetof(CFW_NV, jmetoc_port) == 1744 && offsetof(CFW_NV, dbs_seed) == 1748);
// Five names of 4 + 40 octets: 1788 + 220 = 2008.
static_assert(offsetof(CFW_NV, wifi_ssid) == 1788 && offsetof(CFW_NV, wifi_pwd) == 2008);
// Five blocks of 4 + 64 octets: 2008 + 340 = 2348. The three single octets from there are padded
// to 2352.
static_assert(offsetof(CFW_NV, wifi_ap_num) == 2348 && offsetof(CFW_NV, wifi_ip) == 2352);
static_assert(offsetof(CFW_NV, sequence) == 2412 && offsetof(CFW_NV, ueiccid) == 2416);
// crc has to stay the last field: 2456 + 4 is the whole record of 2460.
static_assert(offsetof(CFW_NV, crc) == NV_CRC_LENGTH);
#endif
