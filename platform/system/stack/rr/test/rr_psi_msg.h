// A packet control message as the MAC hands it to RR, a serving cell with a PBCCH, and running one of RR's readers on it for
// a cell: shared by the PSI tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "itf_il.h"
#include "rr_cell.h"
#include "rr_ctx.h"
#include "rr_pbcch.h"
#include "sxr_mem.h"
#include "tshark_peer.h"

namespace rr_test {

// The block from Data[0], the body DataOffset bits on.
inline Msg_t* ControlMsg(u8 type, const std::vector<u8>& block, u8 offsetBits, u16 dataLen)
{
    const u32 size = IL_MSG_DATA_START + static_cast<u32>(block.size());
    void* msg = _sxr_HMalloc(size, SXR_POOL_IDX);
    std::memset(msg, 0, size);
    il_Head(msg)->Id = MAC_CTRLDATA_IND;
    il_Hdr<mac_CtrlDataInd_t>(msg)->MessageType = type;
    IlBody_t* body = il_Body(msg);
    body->DataLen = dataLen;
    body->DataOffset = offsetBits;
    std::memcpy(body->Data, block.data(), block.size());
    return static_cast<Msg_t*>(msg);
}

// A serving cell on `arfcn` whose PBCCH is being read.
inline rr_Cell_t* PbcchServing(u16 arfcn)
{
    rr_Cell_t* cell = rri_NewCell(TRUE, arfcn, 60, 0, TRUE);
    rri_CleanGprsCell(cell);
    cell->ReselP->PbcchStatus = RR_PBCCH_READING;
    pRRCtx->MainCell = cell;
    return cell;
}

// Runs Store on the message for the cell and frees it (unless Store kept it).
template <typename Store>
auto Handle(rr_Cell_t* cell, Msg_t* msg, Store store)
{
    pRRCtx->RecCell = cell;
    pRRCtx->RecMsg = msg;
    auto done = [&] {
        if (!pRRCtx->KeepMsg) {
            void* m = msg;
            _sxr_HFree(&m);
        }
        pRRCtx->KeepMsg = FALSE;
        pRRCtx->RecMsg = nullptr;
    };
    if constexpr (std::is_void_v<decltype(store())>) {
        store();
        done();
    } else {
        auto result = store();
        done();
        return result;
    }
}

// tshark reads the field `read` of the block once and nothing of `unread` (a test without
// tshark is skipped here, at its end).
inline void ExpectTsharkReadsUpTo(const std::vector<u8>& block, const std::string& read, const std::string& unread)
{
    if (!TsharkAvailable()) { GTEST_SKIP() << "tshark not installed"; }
    const TsharkReading r = TsharkFields(Gsmtap::Pacch, block, {read, unread});
    EXPECT_EQ(r.count(read), 1u);
    EXPECT_EQ(r.count(unread), 0u);
}

}  // namespace rr_test
