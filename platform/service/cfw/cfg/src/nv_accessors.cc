// The record's accessors: setters store under the lock and schedule the write-back; getters copy
// out under the lock. 1001 before the record is loaded; 1002 for a bad index or length.
#include <cstring>
#include <iterator>

#include "nv_internal.h"

namespace {

// The bound is part of the array type that SetSim and GetSim accept, so handing them a field with
// another number of elements does not compile. The valid indexes are 0 and 1.
constexpr UINT8 kSimCount = 2;

// Shared body of the setters for length-plus-bytes fields. Only the first len bytes are replaced:
// a shorter value leaves the tail of the previous one in data, and the stored length alone says
// what is valid. A length of zero, with or without a pointer, empties the block.
template <typename Block>
INT32 SetBlock(Block& block, const UINT8* data, UINT32 len)
{
    if (!nv_IsInited()) { return NV_ERR_NOT_INITED; }
    // The limit is the field's own capacity, taken from its type. A tm_alarml entry holds 44
    // bytes, so 44 passes and 45 is refused before anything is touched.
    if ((data == nullptr && len != 0) || len > sizeof(block.data)) { return NV_ERR_PARAM; }
    {
        // Length and bytes change under one hold of the lock; otherwise a getter or the
        // write-back's copy could pair the new length with the old bytes.
        const nv::Lock lock;
        block.len = len;
        // The null pointer that is allowed with a zero length must not reach memcpy, which
        // requires valid pointers even for a size of zero.
        if (len != 0) { std::memcpy(block.data, data, len); }
    }
    // Called once the inner scope has released the lock, because the posted nv_Writeback takes the
    // same semaphore. NV_OK therefore means changed in RAM and scheduled; a later failure of the
    // flash write is not reported here.
    nv_UpdateNv();
    return NV_OK;
}

// Here plen works both ways: the caller's capacity goes in and the stored length comes out. A
// refusal leaves both outputs alone, so 3 stored bytes asked for with a capacity of 2 give
// NV_ERR_PARAM and *plen stays 2.
template <typename Block>
INT32 GetBlock(const Block& block, UINT8* data, UINT32* plen)
{
    if (!nv_IsInited()) { return NV_ERR_NOT_INITED; }
    if (data == nullptr || plen == nullptr) { return NV_ERR_PARAM; }
    // Held from the length check through the copy, so that a setter cannot change the length
    // between the two.
    const nv::Lock lock;
    // A stored length beyond the field (a record damaged in RAM) is as bad as a short buffer.
    if (block.len > sizeof(block.data) || *plen < block.len) { return NV_ERR_PARAM; }
    std::memcpy(data, block.data, block.len);
    *plen = block.len;
    return NV_OK;
}

// Setter for plain values. T is deduced from the field and from the value, so the two types must
// match exactly. The value itself is stored as given, with no range check; callers that need a
// range must check it themselves.
template <typename T>
INT32 Set(T& field, T value)
{
    if (!nv_IsInited()) { return NV_ERR_NOT_INITED; }
    {
        const nv::Lock lock;
        field = value;
    }
    nv_UpdateNv();
    return NV_OK;
}

template <typename T>
INT32 Get(const T& field, T* value)
{
    if (!nv_IsInited()) { return NV_ERR_NOT_INITED; }
    if (value == nullptr) { return NV_ERR_PARAM; }
    // The guard lives until the function returns, so the read cannot overlap a Set or the
    // write-back's copy.
    const nv::Lock lock;
    *value = field;
    return NV_OK;
}

// Per-SIM forms: an index past the two SIMs is refused rather than reaching the next field.
template <typename T>
INT32 SetSim(T (&fields)[kSimCount], UINT8 sim, T value)
{
    // The index is tested before fields[sim] is formed. The load state still decides the answer
    // first, as in Set: before the load even a bad index gives NV_ERR_NOT_INITED.
    if (sim >= kSimCount) { return nv_IsInited() ? NV_ERR_PARAM : NV_ERR_NOT_INITED; }
    return Set(fields[sim], value);
}

template <typename T>
INT32 GetSim(const T (&fields)[kSimCount], UINT8 sim, T* value)
{
    if (sim >= kSimCount) { return nv_IsInited() ? NV_ERR_PARAM : NV_ERR_NOT_INITED; }
    return Get(fields[sim], value);
}

// Answer for the indexed block accessors, which check their index themselves. It keeps the same
// order of errors as the templates: not loaded comes before bad parameter.
INT32 BadIndex() { return nv_IsInited() ? NV_ERR_PARAM : NV_ERR_NOT_INITED; }

}  // namespace

extern "C" {

INT32 NV_GetTmFormat(UINT8* data, UINT32* plen) { return GetBlock(g_CfwNv.tm_format, data, plen); }
INT32 NV_SetTmZone(UINT8* data, UINT32 len) { return SetBlock(g_CfwNv.tm_zone, data, len); }
INT32 NV_GetTmZone(UINT8* data, UINT32* plen) { return GetBlock(g_CfwNv.tm_zone, data, plen); }
INT32 NV_GetTmAlarm(UINT8* data, UINT32* plen) { return GetBlock(g_CfwNv.tm_alarms, data, plen); }
INT32 NV_GetTmBase(UINT8* data, UINT32* plen) { return GetBlock(g_CfwNv.tm_base, data, plen); }
INT32 NV_SetTmTime(UINT8* data, UINT32 len) { return SetBlock(g_CfwNv.tm_time, data, len); }
INT32 NV_SetTmAlarml(UINT8 index, UINT8* data, UINT32 len)
{
    // Only the chosen branch of the conditional is evaluated, so the element is not addressed when
    // the index is out of range. The bound comes from the array itself and follows a change of its
    // size.
    return index < std::size(g_CfwNv.tm_alarml) ? SetBlock(g_CfwNv.tm_alarml[index], data, len) : BadIndex();
}
INT32 NV_GetTmAlarml(UINT8 index, UINT8* data, UINT32* plen)
{
    return index < std::size(g_CfwNv.tm_alarml) ? GetBlock(g_CfwNv.tm_alarml[index], data, plen) : BadIndex();
}

INT32 NV_SetCmPublic(UINT32 value) { return Set(g_CfwNv.cm_public, value); }
INT32 NV_GetCmPublic(UINT32* value) { return Get(g_CfwNv.cm_public, value); }
INT32 NV_GetCmCcwaSim(UINT8 sim_id, UINT8* value) { return GetSim(g_CfwNv.cm_ccwa_sim, sim_id, value); }
INT32 NV_GetCmClirSim(UINT8 sim_id, UINT8* value) { return GetSim(g_CfwNv.cm_clir_sim, sim_id, value); }
INT32 NV_GetCmColpSim(UINT8 sim_id, UINT8* value) { return GetSim(g_CfwNv.cm_colp_sim, sim_id, value); }

INT32 NV_GetGenMemInfo(UINT8* data, UINT32* plen) { return GetBlock(g_CfwNv.gen_mem_info, data, plen); }
INT32 NV_GetGenIndEvent(UINT16* value) { return Get(g_CfwNv.gen_ind_event, value); }
// Treats the first four bytes of dbs_seed as a counter, adds one, and then hands out the whole
// block. With the default record, whose seed is all zeros, the first call returns a block that
// begins with the count 1.
INT32 NV_CountStartSeed(UINT8* data, UINT32* plen)
{
    if (!nv_IsInited()) { return NV_ERR_NOT_INITED; }
    {
        const nv::Lock lock;
        UINT32 starts = 0;
        // The counter sits in a byte array, so it is copied out and back rather than read through
        // a UINT32 pointer, which could break alignment and aliasing rules. It is kept in the
        // processor's own byte order.
        std::memcpy(&starts, g_CfwNv.dbs_seed.data, sizeof starts);
        // Unsigned arithmetic: after 0xFFFFFFFF the count continues at 0.
        ++starts;
        std::memcpy(g_CfwNv.dbs_seed.data, &starts, sizeof starts);
    }
    nv_UpdateNv();
    // GetBlock takes the lock itself, so it runs after the scope above has released it. A null or
    // short buffer is refused only here, when the count has already moved and its write is
    // scheduled.
    return GetBlock(g_CfwNv.dbs_seed, data, plen);
}

INT32 NV_SetGenImsiSim(UINT8 sim_id, UINT8* data, UINT32 len)
{
    return sim_id < kSimCount ? SetBlock(g_CfwNv.gen_imsi_sim[sim_id], data, len) : BadIndex();
}
INT32 NV_GetGenImsiSim(UINT8 sim_id, UINT8* data, UINT32* plen)
{
    return sim_id < kSimCount ? GetBlock(g_CfwNv.gen_imsi_sim[sim_id], data, plen) : BadIndex();
}

INT32 NV_SetNwSimWorkMode(UINT8 sim_id, UINT8 value) { return SetSim(g_CfwNv.nw_sim_work_mode, sim_id, value); }
INT32 NV_GetNwSimWorkMode(UINT8 sim_id, UINT8* value) { return GetSim(g_CfwNv.nw_sim_work_mode, sim_id, value); }
INT32 NV_SetNwSimFlightMode(UINT8 sim_id, UINT8 value) { return SetSim(g_CfwNv.nw_sim_flight_mode, sim_id, value); }
INT32 NV_GetNwSimFlightMode(UINT8 sim_id, UINT8* value) { return GetSim(g_CfwNv.nw_sim_flight_mode, sim_id, value); }
INT32 NV_SetNwSimFregBand(UINT8 sim_id, UINT8 value) { return SetSim(g_CfwNv.nw_sim_freq_band, sim_id, value); }
INT32 NV_GetNwSimFregBand(UINT8 sim_id, UINT8* value) { return GetSim(g_CfwNv.nw_sim_freq_band, sim_id, value); }
INT32 NV_SetNwSimPlmn(UINT8 sim_id, UINT8* data, UINT32 len)
{
    return sim_id < kSimCount ? SetBlock(g_CfwNv.nw_sim_plmn[sim_id], data, len) : BadIndex();
}
INT32 NV_GetNwSimPlmn(UINT8 sim_id, UINT8* data, UINT32* plen)
{
    return sim_id < kSimCount ? GetBlock(g_CfwNv.nw_sim_plmn[sim_id], data, plen) : BadIndex();
}
INT32 NV_SetNwSimBaCount(UINT8 sim_id, UINT8 value) { return SetSim(g_CfwNv.nw_sim_ba_count, sim_id, value); }
INT32 NV_GetNwSimBaCount(UINT8 sim_id, UINT8* value) { return GetSim(g_CfwNv.nw_sim_ba_count, sim_id, value); }
INT32 NV_SetNwSimArfceList(UINT8 sim_id, UINT8* data, UINT32 len)
{
    return sim_id < kSimCount ? SetBlock(g_CfwNv.nw_sim_arfce_list[sim_id], data, len) : BadIndex();
}
INT32 NV_GetNwSimArfceList(UINT8 sim_id, UINT8* data, UINT32* plen)
{
    return sim_id < kSimCount ? GetBlock(g_CfwNv.nw_sim_arfce_list[sim_id], data, plen) : BadIndex();
}
INT32 NV_SetNwSimStoreLast(UINT8 sim_id, UINT16 value) { return SetSim(g_CfwNv.nw_sim_store_last, sim_id, value); }
INT32 NV_GetNwSimStoreLast(UINT8 sim_id, UINT16* value) { return GetSim(g_CfwNv.nw_sim_store_last, sim_id, value); }
INT32 NV_GetNwDetectMBS(UINT8* value) { return Get(g_CfwNv.nw_detect_mbs, value); }

INT32 NV_SetGprsUpSumSim(UINT8 sim_id, INT32 value) { return SetSim(g_CfwNv.gprs_up_sum_sim, sim_id, value); }
INT32 NV_GetGprsUpSumSim(UINT8 sim_id, INT32* value) { return GetSim(g_CfwNv.gprs_up_sum_sim, sim_id, value); }
INT32 NV_SetGprsDwnSumSim(UINT8 sim_id, INT32 value) { return SetSim(g_CfwNv.gprs_dwn_sum_sim, sim_id, value); }
INT32 NV_GetGprsDwnSumSim(UINT8 sim_id, INT32* value) { return GetSim(g_CfwNv.gprs_dwn_sum_sim, sim_id, value); }

INT32 NV_SetSimSoftReset(UINT8 value) { return Set(g_CfwNv.sim_soft_reset, value); }

// The index goes through the per-SIM check, so 0 and 1 are the accepted values.
INT32 NV_GetSmsStorage(UINT8 index, UINT8* value) { return GetSim(g_CfwNv.sms_storage, index, value); }
INT32 NV_SetSmsOverInd(UINT8 sim_id, UINT8 value) { return SetSim(g_CfwNv.sms_sim_over_ind, sim_id, value); }
INT32 NV_GetSmsOverInd(UINT8 sim_id, UINT8* value) { return GetSim(g_CfwNv.sms_sim_over_ind, sim_id, value); }
INT32 NV_SetSmsFullForNew(UINT8 sim_id, UINT8 value) { return SetSim(g_CfwNv.sms_full_for_new, sim_id, value); }
INT32 NV_GetSmsFullForNew(UINT8 sim_id, UINT8* value) { return GetSim(g_CfwNv.sms_full_for_new, sim_id, value); }
INT32 NV_SetSmsDefParamInd(UINT8 sim_id, UINT8 value) { return SetSim(g_CfwNv.sms_def_param_ind, sim_id, value); }
INT32 NV_GetSmsDefParamInd(UINT8 sim_id, UINT8* value) { return GetSim(g_CfwNv.sms_def_param_ind, sim_id, value); }
INT32 NV_SetSmsSimParaml(UINT8 sim_id, UINT8 index, UINT8* data, UINT32 len)
{
    // Both dimensions are checked before the element is addressed. An index past the sets of SIM 0
    // would otherwise land in those of SIM 1.
    if (sim_id >= kSimCount || index >= std::size(g_CfwNv.sms_sim_paraml[0])) { return BadIndex(); }
    return SetBlock(g_CfwNv.sms_sim_paraml[sim_id][index], data, len);
}
INT32 NV_GetSmsSimParaml(UINT8 sim_id, UINT8 index, UINT8* data, UINT32* plen)
{
    if (sim_id >= kSimCount || index >= std::size(g_CfwNv.sms_sim_paraml[0])) { return BadIndex(); }
    return GetBlock(g_CfwNv.sms_sim_paraml[sim_id][index], data, plen);
}
INT32 NV_SetSmsSimOption(UINT8 sim_id, UINT8 value) { return SetSim(g_CfwNv.sms_sim_option, sim_id, value); }
INT32 NV_GetSmsSimOption(UINT8 sim_id, UINT8* value) { return GetSim(g_CfwNv.sms_sim_option, sim_id, value); }
INT32 NV_SetSmsSimOptStor(UINT8 sim_id, UINT8 value) { return SetSim(g_CfwNv.sms_sim_optstor, sim_id, value); }
INT32 NV_GetSmsSimOptStor(UINT8 sim_id, UINT8* value) { return GetSim(g_CfwNv.sms_sim_optstor, sim_id, value); }

}  // extern "C"
