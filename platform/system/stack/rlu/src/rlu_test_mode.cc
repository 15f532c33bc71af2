// GPRS test modes: in mode A a given number of LLC frames of pseudo-random octets sent on an
// unacknowledged TBF; in mode B the downlink blocks RLD hands over sent back on the uplink.
#include <cstring>

#include "itf_stack_cfg.h"
#include "rlu_internal.h"
#include "sxr_mem.h"
#include "sxr_queu.h"

namespace {

constexpr u32 RLD_TEST_DATA_REQ_ID = 0x000D0002u;
constexpr u32 RLD_TEST_MODE_REQ_ID = 0x000D0003u;
constexpr u32 L1_GPRS_TEST_MODE_REQ_ID = 0x00020101u;
// Both bounds are themselves accepted: TestModeReq refuses a configured size of 139 or 1561 octets
// and takes 140 and 1560.
constexpr u16 kMinTestSize = 140, kMaxTestSize = 1560;

// The 15-stage register of x^15 + x^14 + 1, all ones at start; the output is stage 15 inverted.
u16 g_register = 0x7FFF;

u8 NextBit()
{
    // Stage 1 is bit 0, so stage 14 is bit 13 and stage 15 is bit 14. Both are read before the
    // shift, which drops stage 15 and puts their XOR into stage 1.
    const u8 s14 = (g_register >> 13) & 1, s15 = (g_register >> 14) & 1;
    g_register = static_cast<u16>(((g_register << 1) | (s14 ^ s15)) & 0x7FFF);
    return static_cast<u8>(s15 ^ 1);
}

void SendOne(u32 id, u8 mbx, u8 value) { rlu_SendShort(id, mbx, &value, 1); }

// One test frame, or NULL when memory is short.
void* TestFrame()
{
    rlu_Data_t& c = *pRLUCtx;
    const u32 size = IL_MSG_DATA_START + 4 + c.TestSduSize;
    void* msg = _sxr_HMalloc(size, SXR_POOL_IDX);
    if (msg == nullptr) { return nullptr; }
    std::memset(msg, 0, IL_MSG_DATA_START + 4);
    il_Head(msg)->Id = RLU_DATA_REQ;
    il_Head(msg)->SimId = c.SimIndex;
    *il_Hdr<rlu_DataReq_t>(msg) = rlu_DataReq_t{0, 1, 0, 1, RLU_NO_PFI, 1, 0, 0};
    // DataLen counts the four cleared octets too, so it is the end index at which PrepCurPdu
    // stops: a 140-octet frame has offset 4 and DataLen 144.
    il_Body(msg)->DataOffset = 4;
    il_Body(msg)->DataLen = static_cast<u16>(4 + c.TestSduSize);
    rlu_TestOctets(il_Body(msg)->Data + 4, c.TestSduSize);
    return msg;
}

}  // namespace

// Packs the bits most significant first. The register is not reset here, so the sequence runs on
// from one frame to the next. From the all-ones start come fifteen 0 bits and then fourteen 1
// bits, which makes the first octets 0x00, 0x01 and 0xFF.
void rlu_TestOctets(u8* out, u32 n)
{
    for (u32 i = 0; i < n; ++i) {
        u8 o = 0;
        for (int b = 0; b < 8; ++b) { o = static_cast<u8>(o << 1 | NextBit()); }
        out[i] = o;
    }
}

// Stops early when memory, frame slots or flow slots run out. NbBuiltTstSdu counts just the frames
// entered, so StartNextSdu asks again for the rest when it next needs a frame.
void rlu_GenerateTstFlow(u16 n)
{
    rlu_Data_t& c = *pRLUCtx;
    for (u16 k = 0; k < n; ++k) {
        void* msg = TestFrame();
        if (msg == nullptr) { return; }
        u8 sdu = RLU_NONE;
        for (u8 i = 0; i < RLU_MAX_SDUS; ++i) {
            if (c.Sdus[i].Msg == nullptr) {
                sdu = i;
                break;
            }
        }
        u8 flow = c.CurFlow;
        if (rlu_FlowOf(flow) == nullptr) {
            flow = RLU_NONE;
            for (u8 i = 0; i < RLU_MAX_FLOWS && c.NbFlows < RLU_MAX_FLOWS; ++i) {
                if (!c.Flows[i].Used) {
                    flow = i;
                    c.Flows[i] = rlu_Flow_t{true, 1, 0, 1, RLU_NO_PFI, 1, 0, 0, 0, 0};
                    c.FlowQ[c.NbFlows++] = i;
                    c.CurFlow = i;
                    break;
                }
            }
        }
        if (sdu == RLU_NONE || flow == RLU_NONE) {
            _sxr_HFree(&msg);
            return;
        }
        rlu_Flow_t& f = c.Flows[flow];
        ++c.NbBuiltTstSdu;
        ++f.NbSdus;
        ++f.AddedSdus;
        f.NbBytes += c.TestSduSize;
        f.AddedBytes += c.TestSduSize;
        ++c.TotalLlcPdus;
        c.TotalLlcBytes += c.TestSduSize;
        rlu_Sdu_t& s = c.Sdus[sdu];
        s = rlu_Sdu_t{};
        // From here the slot holds the message. Len below leaves out the four leading octets,
        // which Offset[0] skips.
        s.Msg = msg;
        s.Flow = flow;
        s.Seq = c.NextSeq++;
        s.Hdr = *il_Hdr<rlu_DataReq_t>(msg);
        s.Len = c.TestSduSize;
        s.Offset[0] = 4;
    }
}

namespace rlu_tbf {

// Mode 1 asks RR for a TBF directly, without a flow, and waits in RLU_TEST for TestConnectCnf.
// Mode 0 builds a real flow and goes through rlu_StartLlcTbf like LLC data.
u8 TestModeReq()
{
    rlu_Data_t& c = *pRLUCtx;
    u32 size = 0;
    const u8* b = rlu_RecBody(&size);
    if (size < sizeof(rlu_TestModeReq_t)) { return 0; }
    rlu_TestModeReq_t req;
    std::memcpy(&req, b, sizeof req);
    if ((rlu_Fsm[c.SimIndex].CurState & FSM_STATE_MASK) == RLU_TEST) {
        SendOne(RLD_TEST_MODE_REQ_ID, 13, 1);
        return 0;
    }
    if (req.Mode == 1) {
        c.TestMode = 1;
        c.ContRes = 1;
        c.RlcMode = 1;
        // The descriptor follows the layout of rlu_SndRrConnectReq: 0xA3 is class 10 << 4,
        // priority 0, RLC mode 1 << 1 and a last bit of 1.
        const rrp_ConnectReq_t conn{.ChanReqDesc = {0xA3, 0x00, 0x00}, .RadioPrio = 0, .NbBlocks = 255, .Cause = 0,
                                    .RlcMode = 1, .PFI = 255};
        rlu_SendShort(RRP_CONNECT_REQ, RR_MBX, &conn, sizeof conn);
        c.Nts = 1;
        c.TbfParsValid = true;
        return RLU_TEST;
    }
    if (req.Mode != 0) {
        sxs_Raise(RLU_TRC | SXS_TRC_LEVEL(1), "unknown test mode %d", req.Mode);
        return 0;
    }
    const u16 sduSize = sap_StackCfg[c.SimIndex].TstLlcPduSize;
    u16 number = req.PduNumber;
    // A zero product means a zero count or a zero size. A zero count becomes 65535 frames; if the
    // size is zero as well, the minimum check below still refuses it.
    if (static_cast<u32>(number) * sduSize == 0) {
        if (number != 0) {
            sxs_Raise(RLU_TRC | SXS_TRC_LEVEL(1), "RLU: test frames of 0 octets");
            return 0;
        }
        number = 65535;
    }
    if (sduSize < kMinTestSize || sduSize > kMaxTestSize) {
        sxs_Raise(RLU_TRC | SXS_TRC_LEVEL(1), "RLU: test frames of %u octets refused", sduSize);
        return 0;
    }
    c.TestMode = 0;
    c.NbReqTstSdu = number;
    c.NbBuiltTstSdu = 0;
    c.TestSduSize = sduSize;
    // One frame is enough to create the flow; StartNextSdu builds the others one by one as blocks
    // need them.
    rlu_GenerateTstFlow(1);
    const u8 flow = c.NbFlows > 0 ? c.FlowQ[0] : RLU_NONE;
    if (flow == RLU_NONE) { return 0; }
    // The TBF is asked for every frame to come, not only those built so far.
    rlu_Flow_t& f = c.Flows[flow];
    f.NbSdus = number;
    // The product needs 32 bits: 65535 frames of 1560 octets are 102234600 octets.
    f.NbBytes = static_cast<u32>(number) * sduSize;
    const u8 next = rlu_StartLlcTbf();
    c.NbSdus = number;
    c.NbSduBytes = static_cast<u32>(number) * sduSize;
    return next;
}

// The flag set last opens TestDataReq, which drops downlink blocks until then; rlu_CleanCtx clears
// it again.
u8 TestConnectCnf()
{
    rlu_Data_t& c = *pRLUCtx;
    u32 size = 0;
    const u8* b = rlu_RecBody(&size);
    if (size >= 4) { c.Cs = b[3] & 3; }
    SendOne(RLD_TEST_MODE_REQ_ID, 13, 1);
    SendOne(L1_GPRS_TEST_MODE_REQ_ID, 2, 2);
    SendOne(RR_TESTMODE_REQ, RR_MBX, 1);
    c.TestMode_UpLink_SetUp = 1;
    return 0;
}

u8 TestDataReq()
{
    rlu_Data_t& c = *pRLUCtx;
    void* in = c.RecMsg;
    const u32 size = sxr_GetMemSize(in);
    // DataLen must fit the memory received, as it bounds the copy below, and be at least 1, as the
    // first octet is rewritten.
    if (size < IL_MSG_DATA_START || IL_MSG_DATA_START + il_Body(in)->DataLen > size || il_Body(in)->DataLen < 1) {
        return 0;
    }
    if (rlu_L1Load() > 100) {
        sxs_fprintf(RLU_TRC | SXS_TRC_LEVEL(2), "L1 data queue load > 100, return\n");
        return 0;
    }
    if (c.TestMode_UpLink_SetUp == 0) { return 0; }
    const u16 len = il_Body(in)->DataLen;
    void* out = _sxr_HMalloc(IL_MSG_DATA_START + len, SXR_POOL_IDX);
    std::memset(out, 0, IL_MSG_DATA_START);
    il_Head(out)->Id = MAC_ULDATA_REQ;
    il_Head(out)->SimId = c.SimIndex;
    il_Body(out)->DataOffset = 2;
    il_Body(out)->DataLen = len;
    std::memcpy(il_Body(out)->Data, il_Body(in)->Data, len);
    // The top two bits of the first octet are kept and the low six replaced: 0x4F becomes 0x7C.
    il_Body(out)->Data[0] = static_cast<u8>((il_Body(out)->Data[0] & 0xC0) | 0x3C);
    mac_UlDataReq_t& h = *il_Hdr<mac_UlDataReq_t>(out);
    h.CS = c.Cs;
    // 15 is the value rlu_ComputeCV gives before the countdown starts, so a looped block does not
    // announce the end of the TBF.
    h.CV = 15;
    h.TN = il_Body(in)->Hdr.Raw[0];
    sxr_Send(out, RR_MBX, 0);
    return 0;
}

}  // namespace rlu_tbf
