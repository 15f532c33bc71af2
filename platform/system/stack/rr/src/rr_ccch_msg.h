// The CCCH message in hand decoded into a heap record for the handlers of the connection machine.
#pragma once

#include <cstring>
#include <span>

#include "cod_sets.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"
#include "sxr_mem.h"

// The CCCH message of the current L1_DATA_IND decoded into a heap record, or NULL (traced) when
// it does not decode as the type its descriptor says.
struct CcchMsg {
    TCcch_Data* data = nullptr;
    CcchMsg(const CcchMsg&) = delete;
    CcchMsg& operator=(const CcchMsg&) = delete;
    explicit CcchMsg(TCcch_Type expected)
    {
        const std::span<const u8> block = rr_IlPayload(pRRCtx->RecMsg);
        data = static_cast<TCcch_Data*>(_sxr_HMalloc(sizeof(TCcch_Data), SXR_POOL_IDX));
        if (data == nullptr) {
            sxs_fprintf(RR_TRC_ERR, "RR: no memory to decode a CCCH message, ignored");
            return;
        }
        std::memset(data, 0, sizeof *data);
        const long result = rrd_SetDecode_Ccch(block.data(), data, static_cast<long>(block.size()) * 8);
        if (result < 0 || data->Type != expected) {
            sxs_fprintf(RR_TRC_CONN, "RR: CCCH message type %ld does not decode (%ld), ignored",
                        static_cast<long>(data->Type), result);
            Free();
        }
    }
    ~CcchMsg() { Free(); }
    void Free()
    {
        if (data == nullptr) { return; }
        FREE_TCcch_Data(data);
        void* block = data;
        _sxr_HFree(&block);
        data = nullptr;
    }
};
