// The serving cell RR reports, and the framework's activation and deactivation with their
// filters: what each changes in the messages being collected and in the schedule.
#include <algorithm>
#include <iterator>
#include <cstring>

#include "cb_internal.h"
#include "rr_nas.h"
#include "sxr_mem.h"

namespace {

const rr_CellInd_t& CellInd() { return *reinterpret_cast<const rr_CellInd_t*>(cb_Body(gp_cb_Data->IMsg)); }

// The cell of the indication in hand becomes the serving one; the flag tells whether it has a CBCH.
void UpdCellPar(void)
{
    cb_Data_t& d = *gp_cb_Data;
    const rr_CellInd_t& ind = CellInd();
    if ((ind.AvailableServ & 3) == RR_SERV_NORMAL && ind.Cbch != 0) {
        d.Flags |= CB_FLG_CBCH;
    } else {
        d.Flags &= static_cast<u8>(~CB_FLG_CBCH);
    }
    d.CellPar.Arfcn = ind.Arfcn;
    d.CellPar.Bsic = ind.Bsic;
    std::memcpy(d.CellPar.Lai, ind.Lai, sizeof d.CellPar.Lai);
}

// The activation body as it came, zeros where it was cut short.
api_SmsCBActivateReq_t ActivationBody(void)
{
    api_SmsCBActivateReq_t req{};
    const u32 size = sxr_GetMemSize(gp_cb_Data->IMsg) - sizeof(MsgHead_t);
    std::memcpy(&req, cb_Body(gp_cb_Data->IMsg), std::min<u32>(size, sizeof req));
    return req;
}

// A copy of the filters when the activation names any; none means every message is wanted.
void SaveCfgLists(const api_SmsCBActivateReq_t& req)
{
    cb_Data_t& d = *gp_cb_Data;
    cb_Free(d.CfgList);
    d.CfgList = nullptr;
    if (req.MIDNb == 0 && req.DCSNb == 0) { return; }
    d.CfgList = static_cast<api_SmsCBActivateReq_t*>(_sxr_HMalloc(sizeof req, SXR_POOL_IDX));
    if (d.CfgList == nullptr) {
        sxs_fprintf(CB_TRC_ERR, "CB: no memory for the filters, every message wanted");
        return;
    }
    *d.CfgList = req;
}

// Deletes the contexts for which `drop` holds, newest first so that packing leaves the rest.
template <typename Pred>
void DropCtx(Pred drop)
{
    cb_Data_t& d = *gp_cb_Data;
    for (u32 i = CB_MSG_CTX_NB; i-- > 0;) {
        const cb_SmsCbCtx_t& c = d.SmsCbCtx[i];
        if (c.PageList != nullptr && drop(c)) { cb_FreeCtx(i); }
    }
}

}  // namespace

u8 cbNull_CellInd(void)
{
    UpdCellPar();
    const u8 flags = gp_cb_Data->Flags;
    return (flags & CB_FLG_ACTIVE) != 0 && (flags & CB_FLG_CBCH) != 0 ? u8{CB_ST_IDLE} : u8{0};
}

u8 cbGene_CellInd(void)
{
    cb_Data_t& d = *gp_cb_Data;
    const cb_CellPar_t old = d.CellPar;
    UpdCellPar();
    if ((d.Flags & CB_FLG_CBCH) == 0) {
        cb_FreeAllCtx();
        cb_FreeSched();
        return CB_ST_NULL;
    }
    if (std::memcmp(&old, &d.CellPar, sizeof old) == 0) { return CB_ST_IDLE; }
    cb_FreeSched();
    if (std::memcmp(old.Lai, d.CellPar.Lai, 3) != 0) {
        cb_FreeAllCtx();
    } else if (std::memcmp(old.Lai, d.CellPar.Lai, sizeof old.Lai) != 0) {
        DropCtx([](const cb_SmsCbCtx_t& c) { return cb_Scope(c.SerNum) != CB_SCOPE_PLMN; });
    } else {
        DropCtx([](const cb_SmsCbCtx_t& c) {
            const u8 scope = cb_Scope(c.SerNum);
            return scope == CB_SCOPE_CELL_IMM || scope == CB_SCOPE_CELL;
        });
    }
    return CB_ST_IDLE;
}

u8 cbNull_ActivateReq(void)
{
    cb_Data_t& d = *gp_cb_Data;
    const api_SmsCBActivateReq_t req = ActivationBody();
    d.Flags |= CB_FLG_ACTIVE;
    d.ItfType = req.ItfType == 1 ? 1 : 0;
    SaveCfgLists(req);
    cb_SndCbchReq(1);
    return (d.Flags & CB_FLG_CBCH) != 0 ? u8{CB_ST_IDLE} : u8{0};
}

u8 cbGene_ActivateReq(void)
{
    cb_Data_t& d = *gp_cb_Data;
    cb_FreeSched();
    SaveCfgLists(ActivationBody());
    DropCtx([](const cb_SmsCbCtx_t& c) { return !cb_IsWantedMId(c.MId) || !cb_IsWantedDCS(c.DCS); });
    const bool receivingPage = d.CbMsg != nullptr && (d.Flags & CB_FLG_SCHED_RX) == 0;
    if (receivingPage && (!cb_IsWantedMId(d.CurMId) || !cb_IsWantedDCS(d.CurDCS))) { return CB_ST_IDLE; }
    return 0;
}

u8 cbGene_DeactivateReq(void)
{
    cb_Data_t& d = *gp_cb_Data;
    d.Flags &= CB_FLG_CBCH;
    cb_Free(d.CfgList);
    d.CfgList = nullptr;
    std::fill(std::begin(d.History), std::end(d.History), cb_SmsCbHist_t{});
    cb_FreeAllCtx();
    cb_FreeSched();
    cb_SndCbchReq(0);
    return CB_ST_NULL;
}
