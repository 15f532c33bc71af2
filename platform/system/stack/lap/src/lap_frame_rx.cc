// Received frames: classification by the control octet, the checks each kind must pass before
// the link's machine sees it, unnumbered information, reassembly and delivery to RR.
#include <cstring>

#include "lap_internal.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"

constexpr InEvtDsc_t lap_EvtRxUA{LAP_RX_UA_FRAME, 0, lap_TestUAFrame, "LAP_RX_UA_FRAME"};
constexpr InEvtDsc_t lap_EvtRxDM{LAP_RX_DM_FRAME, 0, lap_TestDMFrame, "LAP_RX_DM_FRAME"};
constexpr InEvtDsc_t lap_EvtRxDISC{LAP_RX_DISC_FRAME, 0, lap_TestDISCFrame, "LAP_RX_DISC_FRAME"};
constexpr InEvtDsc_t lap_EvtRxRR{LAP_RX_RR_FRAME, 0, lap_TestRRFrame, "LAP_RX_RR_FRAME"};
constexpr InEvtDsc_t lap_EvtRxREJ{LAP_RX_REJ_FRAME, 0, lap_TestREJFrame, "LAP_RX_REJ_FRAME"};
constexpr InEvtDsc_t lap_EvtRxSABM{LAP_RX_SABM_FRAME, 0, lap_TestSABMFrame, "LAP_RX_SABM_FRAME"};
constexpr InEvtDsc_t lap_EvtRxI{LAP_RX_I_FRAME, 0, lap_TestIFrame, "LAP_RX_I_FRAME"};
constexpr InEvtDsc_t lap_EvtRxUI{LAP_RX_UI_FRAME, 0, lap_TestUIFrame, "LAP_RX_UI_FRAME"};

namespace {

// The frame event of a control octet (TS 44.006 3.8.1), or nullptr for one not handled: RNR
// and unknown formats.
const InEvtDsc_t* Classify(u8 c)
{
    if ((c & 0x01) == 0) { return &lap_EvtRxI; }
    switch (c & 0x0F) {
    case 0x01: return &lap_EvtRxRR;
    case 0x09: return &lap_EvtRxREJ;
    case 0x03:
        if (c <= 0x1F) { return &lap_EvtRxUI; }
        if ((c >> 5) == 2) { return &lap_EvtRxDISC; }
        if ((c >> 5) == 3) { return &lap_EvtRxUA; }
        return nullptr;
    case 0x0F:
        if ((c >> 5) == 1) { return &lap_EvtRxSABM; }
        if (c <= 0x1F) { return &lap_EvtRxDM; }
        return nullptr;
    default: return nullptr;
    }
}

// Information octets a frame of the received block's channel may carry.
u8 ReceivedN201()
{
    const l1_DataInd_t* ind = il_Hdr<l1_DataInd_t>(pLapCtx->RecMsg);
    return ind->ChnId == L1_SACCH_ID ? LAP_N201_SACCH : LAP_N201;
}

void DumpFrame(const char* why)
{
    const lap_Frame_t frame = lap_FrameOf(pLapCtx->RecMsg);
    sxs_fprintf(LAP_TRC | SXS_TRC_LEVEL(1), "LAPDm: %s, V(R) %u V(S) %u V(A) %u", why, pLapCtx->VR, pLapCtx->VS,
                pLapCtx->VA);
    sxs_Dump(LAP_TRC | SXS_TRC_LEVEL(1), nullptr, frame.Octets, frame.Avail);
}

struct FrameRule {
    bool lengthZero;       // L must be 0
    s8 commandResponse;    // C/R the network must use: 1 command, 0 response, -1 either
    bool noMore;           // M must be 0
};

// Every frame: header present, EA set, L within N201 and within the block.
void Check(const FrameRule& rule)
{
    const lap_Frame_t frame = lap_FrameOf(pLapCtx->RecMsg);
    bool good = frame.Avail >= LAP_HEADER_SIZE;
    if (good) {
        good = (frame.Addr() & LAP_ADDR_EA) != 0 && frame.Len() <= ReceivedN201() &&
               LAP_HEADER_SIZE + frame.Len() <= frame.Avail && !(rule.lengthZero && frame.Len() != 0) &&
               !(rule.noMore && frame.M()) &&
               (rule.commandResponse < 0 || frame.FromNetworkAsCommand() == (rule.commandResponse == 1));
    }
    pLapCtx->BadFrame = good ? FALSE : TRUE;
}

}  // namespace

void lap_TestSABMFrame(void) { Check({true, 1, true}); }
void lap_TestDISCFrame(void) { Check({true, 1, true}); }
void lap_TestDMFrame(void) { Check({true, 0, true}); }
void lap_TestUAFrame(void) { Check({false, 0, true}); }
void lap_TestRRFrame(void) { Check({true, -1, true}); }
void lap_TestREJFrame(void) { Check({true, -1, true}); }
void lap_TestUIFrame(void) { Check({false, 1, true}); }

void lap_TestIFrame(void)
{
    Check({false, 1, false});
    const lap_Frame_t frame = lap_FrameOf(pLapCtx->RecMsg);
    // A segment with more to follow fills its frame (TS 44.006 5.5.3.1).
    if (!pLapCtx->BadFrame && frame.M() && frame.Len() != ReceivedN201()) { pLapCtx->BadFrame = TRUE; }
}

void lap_L1DataInd(void)
{
    pLapCtx->BadFrame = FALSE;
    const lap_Frame_t frame = lap_FrameOf(pLapCtx->RecMsg);
    const InEvtDsc_t* event = frame.Avail >= 2 ? Classify(frame.Ctrl()) : nullptr;
    if (event == nullptr) {
        DumpFrame("frame not handled");
        return;
    }
    event->Func.Handler();
    if (pLapCtx->BadFrame) {
        DumpFrame(event->Name);
        return;
    }
    pLapCtx->IEvtDsc = event;
    (void)fsm_Run(&lap_Fsm[pLapCtx->SimIndex * LAP_NB_SAPI + lap_SapiIdx], event);
}

// UI frames: the SACCH fill of an empty system information is dropped, so is an empty frame;
// anything else goes to RR in the received block.
void lap_ReceiveUIFrame(void)
{
    const lap_Frame_t frame = lap_FrameOf(pLapCtx->RecMsg);
    if (frame.Len() == 0) { return; }
    if (frame.Octets[2] == ((LAP_N201_SACCH << 2) | LAP_LEN_EL)) {
        bool allFill = true;
        for (u8 i = 0; i < LAP_N201_SACCH; ++i) { allFill = allFill && frame.Octets[LAP_HEADER_SIZE + i] == LAP_FILL; }
        if (allFill) { return; }
    }
    void* msg = pLapCtx->RecMsg;
    IlBody_t* body = il_Body(msg);
    const u8 length = frame.Len();
    il_Head(msg)->Id = LAP_UNIT_DATA_IND;
    std::memset(body->Hdr.Raw, 0, IL_HDR_SIZE);
    il_Hdr<lap_UnitDataInd_t>(msg)->Sapi = lap_SapiIdx;
    il_Hdr<lap_UnitDataInd_t>(msg)->Chan = pLapCtx->Chan;
    body->DataOffset = static_cast<u8>(body->DataOffset + LAP_HEADER_SIZE);
    body->DataLen = static_cast<u16>(body->DataOffset + length);
    lap_KeepRecMsg();
    sxr_Send(msg, LAP_RR_MBX, 0);
}

static bool Append(const lap_Frame_t& frame)
{
    lap_Data_t& link = *pLapCtx;
    if (link.ConcatMsg == nullptr) {
        void* msg = _sxr_HMalloc(LAP_CONCAT_BLOCK, SXR_POOL_IDX);
        std::memset(msg, 0, IL_MSG_DATA_START);
        il_Head(msg)->Id = LAP_DATA_IND;
        il_Head(msg)->SimId = link.SimIndex;
        il_Hdr<lap_SapiBody_t>(msg)->Sapi = lap_SapiIdx;
        link.ConcatMsg = static_cast<Msg_t*>(msg);
    }
    IlBody_t* body = il_Body(link.ConcatMsg);
    // The reassembly area holds the longest layer-3 message; a peer that sends more is in error.
    if (body->DataLen + frame.Len() > LAP_MAX_L3_SIZE) {
        sxs_fprintf(LAP_TRC | SXS_TRC_LEVEL(1), "LAPDm: received message longer than %u octets", LAP_MAX_L3_SIZE);
        lap_Free(link.ConcatMsg);
        link.ConcatMsg = nullptr;
        return false;
    }
    std::memcpy(body->Data + body->DataLen, frame.Octets + LAP_HEADER_SIZE, frame.Len());
    body->DataLen = static_cast<u16>(body->DataLen + frame.Len());
    return true;
}

bool lap_ConcatenateRxI(void) { return Append(lap_FrameOf(pLapCtx->RecMsg)); }

bool lap_SendLapDataInd(void)
{
    lap_Data_t& link = *pLapCtx;
    const lap_Frame_t frame = lap_FrameOf(link.RecMsg);
    if (link.ConcatMsg != nullptr) {
        if (!Append(frame)) { return false; }
        sxr_Send(link.ConcatMsg, LAP_RR_MBX, 0);
        link.ConcatMsg = nullptr;
        return true;
    }
    void* msg = link.RecMsg;
    IlBody_t* body = il_Body(msg);
    il_Head(msg)->Id = LAP_DATA_IND;
    std::memset(body->Hdr.Raw, 0, IL_HDR_SIZE);
    il_Hdr<lap_SapiBody_t>(msg)->Sapi = lap_SapiIdx;
    body->DataOffset = static_cast<u8>(body->DataOffset + LAP_HEADER_SIZE);
    body->DataLen = static_cast<u16>(body->DataOffset + frame.Len());
    lap_KeepRecMsg();
    sxr_Send(msg, LAP_RR_MBX, 0);
    return true;
}
