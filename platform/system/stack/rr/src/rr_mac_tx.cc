// What RLU, RLD and RR hand the MAC for the uplink, and what the MAC keeps of layer 1's
// channel quality.
#include <algorithm>
#include <array>
#include <cstring>

#include "itf_l1.h"
#include "itf_mac.h"
#include "rr_evt.h"
#include "rr_mac_internal.h"
#include "rr_rrp.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"

namespace {

constexpr u8 kTestModeB = 1;   // downlink blocks looped back on the uplink

// GPRS test mode B on more uplink than downlink timeslots: the looped block is sent on every
// uplink timeslot the downlink does not cover.
bool LoopsOnMoreUplinkSlots()
{
    const mac_Data_t& m = Mac();
    return Gprs().GPRSTestMode == kTestModeB && m.NbDlAllocTs < m.NbUlAllocTs;
}

// The uplink timeslots a looped block is copied to after the one at position Tn.
u8 LoopCopies(u8 Tn)
{
    const mac_Data_t& m = Mac();
    if (m.NbDlAllocTs == 1) { return static_cast<u8>(m.NbUlAllocTs - 1); }
    const rrd_L1Con_t* con = pRRCtx->Rrd.L1ConI;
    if (con == nullptr || con->CxType != RRD_CX_PS) { return 0; }
    const u8 ul = con->rrp_L1Con.TsBitmap[RRP_TS_UL];
    const u8 dl = con->rrp_L1Con.TsBitmap[RRP_TS_DL];
    u8 copies = 0, pos = 0;
    for (u8 tn = 0; tn < 8; ++tn) {
        const u8 bit = static_cast<u8>(0x80u >> tn);
        if ((ul & bit) == 0) { continue; }
        if (pos++ > Tn && (dl & bit) == 0) { ++copies; }
    }
    return copies;
}

}  // namespace

extern "C" void rrp_TestModeReq(void)
{
    const std::span<const u8> body = rr_MsgBody(pRRCtx->RecMsg);
    if (body.empty()) { return; }
    Gprs().GPRSTestMode = body[0];
}

extern "C" void mac_Init(void)
{
    mac_Data_t& m = Mac();
    m = mac_Data_t{};
    m.Tlli = m.OtherTlli = m.PendTlli = 0xFFFFFFFFu;
    m.newTLLI[0] = m.newTLLI[1] = 0xFFFFFFFFu;
    m.DlTFI = m.UlTFI = m.DlTFINext = m.UlTFINext = MAC_NO_TFI;
    m.PersLev = 0xFF;
    Gprs().GPRSTestMode = 0xFF;
    Gprs().PFI = 0xFF;
}

extern "C" void mac_L1ChnQualInd(void)
{
    const bool read = mac_ReadBody(Mac().ChnQualReport);
    if (read) { Mac().ChnQualValid = TRUE; }
    // A resource request waiting for this report is built now, never before: RR's other events
    // keep their order meanwhile. Without a readable report the quality is estimated.
    (void)rrp_SendPResReq(read ? &Mac().ChnQualReport : nullptr);
}

extern "C" void mac_UlDataReq(void)
{
    void* msg = pRRCtx->RecMsg;
    const u32 size = sxr_GetMemSize(msg);
    IlBody_t* il = il_Body(msg);
    if (size < IL_MSG_DATA_START + 2u || il->DataLen < 2 || IL_MSG_DATA_START + il->DataLen > size) {
        sxs_fprintf(RR_TRC_ERR, "MAC: uplink block without its two head-room octets dropped");
        return;
    }
    const mac_UlDataReq_t req = *il_Hdr<mac_UlDataReq_t>(msg);
    const bool loops = LoopsOnMoreUplinkSlots();
    if (loops && req.TN >= Mac().NbUlAllocTs) {
        sxs_fprintf(RR_TRC_CONN, "MAC: looped block for uplink position %u beyond the TBF dropped", req.TN);
        return;
    }
    const u8 cv = static_cast<u8>(req.CV & 0x0F);
    il->Data[0] = static_cast<u8>(cv << 2 | (req.Indicators & 0x02) | (Mac().Flags & MAC_F_RBIT));
    il->Data[1] = static_cast<u8>(req.Indicators & 0x41);   // the TFI is layer 1's to write
    if (cv == 15) {
        Gprs().Flags &= ~RRP_F_COUNTDOWN;
    } else {
        Gprs().Flags |= RRP_F_COUNTDOWN;
    }
    if (cv == 0) { Mac().Flags |= MAC_F_LAST_SENT; }
    *il_Hdr<l1_DataReq_t>(msg) = l1_DataReq_t{.Id = req.Id, .Mbx = RR_RLU_MBX, .TxIndReq = req.TxIndReq, .Cs = req.CS, .Pad = 0};
    std::memset(il->Hdr.Raw + sizeof(l1_DataReq_t), 0, IL_HDR_SIZE - sizeof(l1_DataReq_t));
    pRRCtx->KeepMsg = TRUE;
    // The copies follow the block itself in layer 1's queue, one for each further timeslot.
    std::array<void*, 7> copies{};
    const u8 nb = loops ? std::min<u8>(LoopCopies(req.TN), static_cast<u8>(copies.size())) : 0;
    for (u8 i = 0; i < nb; ++i) {
        copies[i] = _sxr_HMalloc(size, SXR_POOL_IDX);
        if (copies[i] != nullptr) { std::memcpy(copies[i], msg, size); }
    }
    mac_SdBlock(static_cast<Msg_t*>(msg), req.CS, MAC_BLK_DATA);
    for (u8 i = 0; i < nb; ++i) {
        if (copies[i] != nullptr) { mac_SdBlock(static_cast<Msg_t*>(copies[i]), req.CS, MAC_BLK_DATA); }
    }
}

extern "C" void mac_RrDataReq(void)
{
    void* msg = pRRCtx->RecMsg;
    const u32 size = sxr_GetMemSize(msg);
    IlBody_t* il = il_Body(msg);
    if (size < IL_MSG_DATA_START + MAC_BLOCK_OCTETS || il->DataLen < 8) {
        sxs_fprintf(RR_TRC_ERR, "MAC: control message without room for a radio block dropped");
        return;
    }
    // DataLen counts the bits of the message and its MAC header octet.
    const u16 bits = static_cast<u16>(il->DataLen - 8);
    if (!mac_FinishEncBlock(il->Data, bits)) {
        sxs_fprintf(RR_TRC_ERR, "MAC: control message of %u bits longer than a radio block dropped", bits);
        return;
    }
    if ((Gprs().Flags & (RRP_F_UL_TBF | RRP_F_PCCO_ESTAB)) == 0) {
        // Without an uplink TBF the block needs a single-block access first.
        if (rr_PrepMsg(&mac_EstabReq, 0)) { rr_SendMsg(RR_TASK_MBX); }
    }
    il->DataLen = MAC_BLOCK_OCTETS;
    pRRCtx->KeepMsg = TRUE;
    mac_SdBlock(static_cast<Msg_t*>(msg), 0, MAC_BLK_CONTROL);
}

extern "C" void mac_PurgeDQReq(void)
{
    void* msg = pRRCtx->RecMsg;
    il_Head(msg)->Id = L1_PDATA_PURGE_REQ;
    pRRCtx->KeepMsg = TRUE;
    sxs_fprintf(RR_TRC_CONN, "--> <L1_PDATA_PURGE_REQ> to L1\n");
    sxr_Send(msg, RR_L1_MBX, 0);
}
