// SI4's CBCH channel description and mobile allocation: a ready L1_CBCH_REQ for the serving
// cell, and the octets these optional IEs take in any cell's SI4.
#include <algorithm>
#include <cstring>

#include "itf_il.h"
#include "rr_cell.h"
#include "rr_gma.h"
#include "rr_heap.h"
#include "rr_si.h"
#include "rr_si_internal.h"
#include "rr_task.h"
#include "rr_trace.h"

namespace {

constexpr u8 kCbchDescTag = 0x64;
constexpr u8 kCbchMaTag = 0x72;
constexpr u8 kFirstOptional = 13;
constexpr u8 kDescOctets = 4;
constexpr u32 kCbchMsgSize = sizeof(MsgHead_t) + sizeof(l1_CbchReq_t);

// The L2 pseudo length (octet 0, bits 8-3) counts the octets after it up to the rest octets:
// an IE it does not cover is rest octets, whatever its first octet looks like.
u16 MessageEnd(const u8* d, u16 len) { return std::min<u16>(len, static_cast<u16>(1 + (d[0] >> 2))); }

bool HasDesc(const u8* d, u16 len)
{
    return MessageEnd(d, len) >= kFirstOptional + kDescOctets && d[kFirstOptional] == kCbchDescTag;
}

// The MA's length when a mobile allocation follows the description inside the block, else 0
// (with `fits` false when it would run past the block).
u8 MaLen(const u8* d, u16 len, bool& fits)
{
    const u16 at = kFirstOptional + kDescOctets;
    fits = true;
    len = MessageEnd(d, len);
    if (len < at + 2 || d[at] != kCbchMaTag) { return 0; }
    if (at + 2 + d[at + 1] > len) {
        fits = false;
        return 0;
    }
    return d[at + 1];
}

l1_CbchReq_t* Body(void* msg) { return reinterpret_cast<l1_CbchReq_t*>(static_cast<u8*>(msg) + sizeof(MsgHead_t)); }

}  // namespace

u8 rri_SkipCbchCfg(const u8* Data, u16 Len)
{
    if (!HasDesc(Data, Len)) { return 0; }
    bool fits = true;
    const u8 ma = MaLen(Data, Len, fits);
    return static_cast<u8>(kDescOctets + (ma != 0 ? ma + 2 : 0));
}

u8 rri_StoreCbchCfg(rr_Cell_t* Cell, const u8* Data, u16 Len)
{
    rr_ServPar_t& s = *Cell->ServP;
    rr_Data_t& ctx = *pRRCtx;
    rri_CleanTmpCbchCfg(&s);
    const u8 used = rri_SkipCbchCfg(Data, Len);
    if (HasDesc(Data, Len)) {
        const u8* desc = Data + kFirstOptional + 1;
        auto* msg = rr_Alloc<u8>(kCbchMsgSize);
        if (msg != nullptr) {
            std::memset(msg, 0, kCbchMsgSize);
            il_Head(msg)->Id = L1_CBCH_REQ;
            il_Head(msg)->SimId = ctx.SimIndex;
            l1_CbchReq_t& req = *Body(msg);
            req.BitMap = 16;
            req.Tn = desc[0] & 0x07;
            req.Tsc = desc[1] >> 5;
            const bool hopping = (desc[1] & 0x10) != 0;
            if (hopping) {
                req.FreqParam.Maio = static_cast<u8>(((desc[1] & 0x0F) << 2) | (desc[2] >> 6));
                req.FreqParam.Hsn = desc[2] & 0x3F;
            } else {
                req.FreqParam.NbArfcn = 1;
                req.FreqParam.MA[0] = static_cast<u16>(((desc[1] & 0x03) << 8) | desc[2]);
                ctx.Rri.CbchStatus |= RR_CBCH_READY;
            }
            s.TmpCbchCfg = msg;
            bool fits = true;
            const u8 ma = MaLen(Data, Len, fits);
            if (hopping && ma > sizeof s.CbchRawMa) {
                sxs_fprintf(RR_TRC_ERR, "RR: CBCH mobile allocation of %u octets not kept", ma);
            } else if (hopping && ma > 0) {
                s.CbchMaLen = ma;
                std::memcpy(s.CbchRawMa, Data + kFirstOptional + kDescOctets + 2, ma);
                if (ctx.Ca.ArfcnL != nullptr && ctx.Ca.Nb > 0) {
                    const s16 nb = rr_DecMa(req.FreqParam.MA, s.CbchRawMa, static_cast<u8>(ma * 8), ctx.Ca.ArfcnL, ctx.Ca.Nb);
                    if (nb > 0) {
                        req.FreqParam.NbArfcn = static_cast<u8>(nb);
                        ctx.Rri.CbchStatus |= RR_CBCH_READY;
                    }
                }
            }
        }
    }
    if (rri_NewCbchCfg()) { Cell->Status |= RR_CELL_CBCH_CHANGED; }
    return used;
}

BOOL rri_NewCbchCfg(void)
{
    const rr_ServPar_t& s = *pRRCtx->MainCell->ServP;
    if ((pRRCtx->Rri.CbchStatus & RR_CBCH_READY) != 0) {
        return s.CbchCfg == nullptr || s.TmpCbchCfg == nullptr || std::memcmp(s.CbchCfg, s.TmpCbchCfg, kCbchMsgSize) != 0
                   ? TRUE
                   : FALSE;
    }
    return s.CbchCfg != nullptr ? TRUE : FALSE;
}
