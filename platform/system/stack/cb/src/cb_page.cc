// Complete pages (TS 23.041 9.4.1.2): the choice of the messages to read (filters, history by
// geographical scope, pages still missing), the collection of the pages of a message, and its
// delivery to the stack interface task as raw pages or as one decoded message.
#include <algorithm>
#include <iterator>
#include <cstring>

#include "cb_internal.h"
#include "sxr_mem.h"

namespace {

constexpr u8 kPageParAt = 5;

// 8-bit data and UCS2 travel as they are; everything else is GSM 7-bit packing (TS 23.038 5).
bool IsOctetCoded(u8 dcs)
{
    return (dcs & 0xCC) == 0x44 || (dcs & 0xCC) == 0x48 || (dcs & 0xF4) == 0xF4 || dcs == 0x11;
}

bool SameLai(const u8* a, const u8* b, u32 octets) { return std::memcmp(a, b, octets) == 0; }

bool SameCell(const cb_CellPar_t& a, const cb_CellPar_t& b)
{
    return a.Arfcn == b.Arfcn && a.Bsic == b.Bsic && SameLai(a.Lai, b.Lai, sizeof a.Lai);
}

// The history holds the message for the serving cell, as far as its scope reaches.
bool InHistory(u16 mid, u16 serNum, u8 dcs)
{
    const cb_Data_t& d = *gp_cb_Data;
    for (const cb_SmsCbHist_t& h : d.History) {
        if (!h.InUsed || h.MId != mid || h.SerNum != serNum || h.DCS != dcs) { continue; }
        switch (cb_Scope(serNum)) {
        case CB_SCOPE_PLMN: if (SameLai(h.Cell.Lai, d.CellPar.Lai, 3)) { return true; } break;
        case CB_SCOPE_LA: if (SameLai(h.Cell.Lai, d.CellPar.Lai, 5)) { return true; } break;
        default: if (SameCell(h.Cell, d.CellPar)) { return true; } break;
        }
    }
    return false;
}

void AddInHistory(u16 mid, u16 serNum, u8 dcs)
{
    cb_Data_t& d = *gp_cb_Data;
    auto* free = std::find_if(std::begin(d.History), std::end(d.History), [](const cb_SmsCbHist_t& h) { return !h.InUsed; });
    if (free == std::end(d.History)) {
        // Full: the oldest goes, the new one comes last.
        std::move(std::begin(d.History) + 1, std::end(d.History), std::begin(d.History));
        free = std::end(d.History) - 1;
    }
    *free = cb_SmsCbHist_t{true, dcs, mid, serNum, d.CellPar};
}

s32 FindSmsCbCtx(u16 serNum, u16 mid, u8 dcs)
{
    const cb_Data_t& d = *gp_cb_Data;
    for (u32 i = 0; i < CB_MSG_CTX_NB; ++i) {
        const cb_SmsCbCtx_t& c = d.SmsCbCtx[i];
        if (c.PageList != nullptr && c.SerNum == serNum && c.MId == mid && c.DCS == dcs) { return static_cast<s32>(i); }
    }
    return -1;
}

// A new context for the message in hand, pushing out the oldest when all are taken.
s32 NewSmsCbCtx(u8 pages)
{
    cb_Data_t& d = *gp_cb_Data;
    u32 i = 0;
    while (i < CB_MSG_CTX_NB && d.SmsCbCtx[i].PageList != nullptr) { ++i; }
    if (i == CB_MSG_CTX_NB) {
        cb_FreeCtx(0);
        i = CB_MSG_CTX_NB - 1;
    }
    auto* list = static_cast<cb_PageList_t*>(_sxr_HMalloc(sizeof(cb_PageList_t), SXR_POOL_IDX));
    if (list == nullptr) {
        sxs_fprintf(CB_TRC_ERR, "CB: no memory for a message's pages");
        return -1;
    }
    std::memset(list, 0, sizeof *list);
    d.SmsCbCtx[i] = cb_SmsCbCtx_t{d.CurSerNum, d.CurMId, d.CurDCS, static_cast<u16>((1u << pages) - 1), list};
    return static_cast<s32>(i);
}

void DeliverPages(cb_SmsCbCtx_t& c, u8 pages)
{
    for (u8 n = 0; n < pages; ++n) {
        Msg_t*& page = c.PageList->Page[n];
        if (page != nullptr) {
            cb_SendMsg(page, CB_API_MBX);
            page = nullptr;
        }
    }
}

void DeliverMessage(const cb_SmsCbCtx_t& c, u8 pages)
{
    Msg_t* msg = cb_NewMsg(&cb_CbMsgRecInd, static_cast<u16>(CB_PAGE_CHARS * pages));
    if (msg == nullptr) { return; }
    auto* ind = reinterpret_cast<api_SmsCBReceiveInd_t*>(cb_Body(msg));
    ind->MId = c.MId;
    ind->DCS = c.DCS;
    ind->DataLen = 0;
    for (u8 n = 0; n < pages; ++n) {
        const auto* page = reinterpret_cast<const api_SmsCBPageInd_t*>(cb_Body(c.PageList->Page[n]));
        const u16 octets = static_cast<u16>(page->DataLen - CB_PAGE_HDR);
        const u8* content = page->Data + CB_PAGE_HDR;
        if (IsOctetCoded(c.DCS)) {
            std::memcpy(ind->Data + ind->DataLen, content, octets);
            ind->DataLen = static_cast<u16>(ind->DataLen + octets);
        } else {
            ind->DataLen = static_cast<u16>(ind->DataLen + cb_7To8bitsData(content, octets, ind->Data + ind->DataLen));
        }
    }
    cb_SendMsg(msg, CB_API_MBX);
}

// The page number and count of a page parameter; false (traced) for a page to drop. 0x00 is
// page 1 of 1, and so is a count of 0; a page 0 of a non-zero count, or past the count, is no page.
bool PageOf(u8 par, u8& num, u8& count)
{
    num = par >> 4;
    count = par & 0x0F;
    if (par == 0 || count == 0) {
        num = count = 1;
        return true;
    }
    if (num == 0 || num > count) {
        sxs_fprintf(CB_TRC_ERR, "CB: page parameter 0x%02x, page dropped", par);
        return false;
    }
    return true;
}

void ProcessMsgPage(void)
{
    cb_Data_t& d = *gp_cb_Data;
    cb_UpdtSchedCtx();
    u8 num, count;
    if (!PageOf(d.CbMsg[kPageParAt], num, count)) { return; }
    s32 idx = FindSmsCbCtx(d.CurSerNum, d.CurMId, d.CurDCS);
    if (idx < 0) {
        idx = NewSmsCbCtx(count);
        if (idx < 0) { return; }
    }
    cb_SmsCbCtx_t& c = d.SmsCbCtx[idx];
    const u16 bit = static_cast<u16>(1u << (num - 1));
    if ((c.Pages & bit) == 0) {
        sxs_fprintf(CB_TRC_IN, "CB: page %u of message 0x%x already here", num, c.MId);
        return;
    }
    const u8 octets = static_cast<u8>((d.NextBlk + 1) * CB_BLOCK_DATA);
    Msg_t* page = cb_NewMsg(&cb_CbPageRecInd, CB_PAGE_OCTETS);
    if (page == nullptr) { return; }
    auto* ind = reinterpret_cast<api_SmsCBPageInd_t*>(cb_Body(page));
    ind->DataLen = octets;
    std::memcpy(ind->Data, d.CbMsg, octets);
    c.PageList->Page[num - 1] = page;
    c.Pages = static_cast<u16>(c.Pages & ~bit);
    if (c.Pages != 0) { return; }
    // Every page of a message has the same count: the one its context was made with.
    const u8 pages = static_cast<u8>(std::count_if(std::begin(c.PageList->Page), std::end(c.PageList->Page),
                                                   [](const Msg_t* p) { return p != nullptr; }));
    AddInHistory(c.MId, c.SerNum, c.DCS);
    sxs_fprintf(CB_TRC_IN, "CB: message 0x%x serial 0x%x of %u pages complete", c.MId, c.SerNum, pages);
    if (d.ItfType == 1) {
        DeliverPages(c, pages);
    } else {
        DeliverMessage(c, pages);
    }
    cb_FreeCtx(static_cast<u32>(idx));
}

}  // namespace

void cb_ProcessCbMsg(void)
{
    if ((gp_cb_Data->Flags & CB_FLG_SCHED_RX) != 0) {
        cb_ProcessSched();
    } else {
        ProcessMsgPage();
    }
}

bool cb_StopRcvSmsCbMsg(u8 PagePar)
{
    const cb_Data_t& d = *gp_cb_Data;
    if (d.CfgList != nullptr && (!cb_IsWantedMId(d.CurMId) || !cb_IsWantedDCS(d.CurDCS))) { return true; }
    if (InHistory(d.CurMId, d.CurSerNum, d.CurDCS)) {
        sxs_fprintf(CB_TRC_IN, "CB: message 0x%x serial 0x%x already received", d.CurMId, d.CurSerNum);
        return true;
    }
    const s32 idx = FindSmsCbCtx(d.CurSerNum, d.CurMId, d.CurDCS);
    if (idx < 0) { return false; }
    const u8 num = PagePar >> 4;
    const bool valid = PagePar > 15 && (PagePar & 0x0F) != 0;
    return !(valid && (d.SmsCbCtx[idx].Pages >> (num - 1) & 1) != 0);
}

void cb_FreeCtx(u32 Idx)
{
    cb_Data_t& d = *gp_cb_Data;
    if (Idx >= CB_MSG_CTX_NB) { return; }
    if (cb_PageList_t* list = d.SmsCbCtx[Idx].PageList) {
        for (Msg_t* page : list->Page) { cb_Free(page); }
        cb_Free(list);
    }
    // Kept packed: the used contexts first, oldest first.
    std::move(std::begin(d.SmsCbCtx) + Idx + 1, std::end(d.SmsCbCtx), std::begin(d.SmsCbCtx) + Idx);
    d.SmsCbCtx[CB_MSG_CTX_NB - 1] = cb_SmsCbCtx_t{};
}

void cb_FreeAllCtx(void)
{
    for (u32 i = CB_MSG_CTX_NB; i-- > 0;) { cb_FreeCtx(i); }
}

bool cb_IsWantedMId(u16 MId)
{
    const api_SmsCBActivateReq_t* cfg = gp_cb_Data->CfgList;
    if (cfg == nullptr) { return true; }
    const u32 nb = std::min<u32>(cfg->MIDNb, CB_MID_FILTER_NB);
    return nb == 0 || std::find(cfg->MID, cfg->MID + nb, MId) != cfg->MID + nb;
}

bool cb_IsWantedDCS(u8 DCS)
{
    const api_SmsCBActivateReq_t* cfg = gp_cb_Data->CfgList;
    if (cfg == nullptr) { return true; }
    const u32 nb = std::min<u32>(cfg->DCSNb, CB_DCS_FILTER_NB);
    return nb == 0 || std::find(cfg->DCS, cfg->DCS + nb, DCS) != cfg->DCS + nb;
}

u16 cb_7To8bitsData(const u8* In, u16 Octets, u8* Out)
{
    const u16 chars = static_cast<u16>(Octets * 8u / 7u);
    for (u32 i = 0; i < chars; ++i) {
        const u32 bit = 7 * i, at = bit / 8, shift = bit % 8;
        u32 v = In[at] >> shift;
        if (shift > 1) { v |= static_cast<u32>(In[at + 1]) << (8 - shift); }
        Out[i] = static_cast<u8>(v & 0x7F);
    }
    return chars;
}
