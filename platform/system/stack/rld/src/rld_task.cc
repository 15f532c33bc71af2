// The "RLD" task: its records, the entry of messages, the opening and closing of a downlink TBF
// and test mode B's switch.
#include <cstring>

#include "rld_internal.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"

// Takes each message for RLD to the record of its SIM and to the handler of its Id. rld_ParseMsg
// sets pRLDCtx and RecMsg first, because the handlers take no arguments and find the record and
// the message there. Blocks are accepted only between ConInd and RelInd. A message is freed after
// its handler unless RLD_KEEP says that the queues took it over.
rld_Data_t rld_Data[RLD_NB_SIM];
rld_Data_t* pRLDCtx = &rld_Data[0];

namespace {

u32 BodySize(void* msg) { return sxr_GetMemSize(msg) - sizeof(MsgHead_t); }
const u8* Body(void* msg) { return static_cast<const u8*>(msg) + sizeof(MsgHead_t); }

// Ignored while a TBF is open, so a repeated indication cannot reset a window in use. The queues
// need no emptying here: RelInd left them empty.
void ConInd()
{
    rld_Data_t& c = *pRLDCtx;
    if ((c.Flags & RLD_CONNECTED) != 0) { return; }
    if (BodySize(c.RecMsg) < sizeof(rrp_DlConnectInd_t)) {
        sxs_fprintf(RLD_TRC | SXS_TRC_LEVEL(1), "RLD: short RRP_DLCONNECT_IND dropped");
        return;
    }
    rrp_DlConnectInd_t ind;
    std::memcpy(&ind, Body(c.RecMsg), sizeof ind);
    // A plain assignment, so the final-block and all-received marks of the last TBF go too.
    c.Flags = RLD_CONNECTED;
    c.RlcMode = ind.RlcMode != 0 ? 1 : 0;
    c.TLLI = ind.TLLI;
    c.Vq = c.Vr = 0;
    c.LowBsnQ = 255;
    c.CS = 0;
    c.Vn.fill(0);
    c.Ws = 64;
    c.Sns = 127;
    // Opening a TBF leaves test mode, so RLD_TEST_MODE_REQ takes effect only when it comes after
    // the connection.
    c.TestMode = 255;
}

void RelInd()
{
    rld_Data_t& c = *pRLDCtx;
    if ((c.Flags & RLD_CONNECTED) == 0) { return; }
    c.Flags = 0;
    c.TestMode = 255;
    c.Vn.fill(0);
    // Blocks of a frame whose end never came are freed undelivered and do not count in Dropped.
    rld_FreeQueues(c);
}

void TestModeSet()
{
    rld_Data_t& c = *pRLDCtx;
    if (BodySize(c.RecMsg) < sizeof(rld_TestModeReq_t)) { return; }
    c.TestMode = Body(c.RecMsg)[0];
}

void DataInd()
{
    rld_Data_t& c = *pRLDCtx;
    if ((c.Flags & RLD_CONNECTED) == 0) {
        sxs_Raise(RLD_TRC | SXS_TRC_LEVEL(1), "RLD: block while no downlink TBF is open");
        return;
    }
    if (c.TestMode == 1) {
        rld_DataIndTest();
    } else {
        rld_DataIndNormal();
    }
}

struct Route {
    u32 Id;
    void (*Handler)();
    const ascii* Name;
};
constexpr Route kRoutes[] = {
    {RRP_DLCONNECT_IND, ConInd, "RRP_DLCONNECT_IND"},
    {MAC_DLDATA_IND, DataInd, "MAC_DLDATA_IND"},
    {RRP_DLREL_IND, RelInd, "RRP_DLREL_IND"},
    {RLD_TEST_MODE_REQ, TestModeSet, "RLD_TEST_MODE_REQ"},
};

}  // namespace

// No block is freed twice, because MoveVq empties its PduQ slot before appending it to InSeqQ. The
// window and Vn stay as they are, which rld_DataIndTest needs between blocks.
void rld_FreeQueues(rld_Data_t& c)
{
    for (void*& blk : c.PduQ) {
        if (blk != nullptr) { _sxr_HFree(&blk); }
        blk = nullptr;
    }
    while (c.InSeqLoad > 0) {
        rld_InSeq_t& e = c.InSeqQ[c.InSeqHead];
        if (e.Msg != nullptr) { _sxr_HFree(&e.Msg); }
        e = rld_InSeq_t{};
        // The queue is a ring: after entry 127 the head goes to (127 + 1) % 128 = 0.
        c.InSeqHead = static_cast<u16>((c.InSeqHead + 1) % RLD_INSEQ_SIZE);
        --c.InSeqLoad;
    }
    c.InSeqHead = 0;
    c.LowBsnQ = 255;
}

u32 rld_DroppedFrames(u32 SimIndex) { return SimIndex < RLD_NB_SIM ? rld_Data[SimIndex].Dropped : 0; }

extern "C" void rld_Init(void)
{
    for (u32 sim = 0; sim < RLD_NB_SIM; ++sim) {
        // Overwrites the queues without freeing their blocks, so this has to run before any
        // message is taken.
        rld_Data[sim] = rld_Data_t{};
        rld_Data[sim].SimIndex = sim;
        rld_Data[sim].TestMode = 255;
        rld_Data[sim].LowBsnQ = 255;
        rld_Data[sim].Ws = 64;
        rld_Data[sim].Sns = 127;
    }
    pRLDCtx = &rld_Data[0];
}

extern "C" void rld_ParseMsg(void* Msg)
{
    const MsgHead_t head = *static_cast<const MsgHead_t*>(Msg);
    // Only SIMs 0 and 1 have a record: anything else would index past them.
    if (head.SimId >= RLD_NB_SIM) {
        sxs_fprintf(RLD_TRC | SXS_TRC_LEVEL(1), "RLD: message 0x%lx of SIM %lu refused",
                    static_cast<unsigned long>(head.Id), static_cast<unsigned long>(head.SimId));
        _sxr_HFree(&Msg);
        return;
    }
    pRLDCtx = &rld_Data[head.SimId];
    rld_Data_t& c = *pRLDCtx;
    c.RecMsg = Msg;
    c.Flags &= static_cast<u8>(~RLD_KEEP);
    bool found = false;
    for (const Route& r : kRoutes) {
        if (r.Id == head.Id) {
            found = true;
            r.Handler();
            break;
        }
    }
    if (!found) {
        sxs_fprintf(RLD_TRC | SXS_TRC_LEVEL(1), "RLD: no descriptor for 0x%lx", static_cast<unsigned long>(head.Id));
    }
    // With RLD_KEEP set, Msg must not be touched: rld_Deliver may already have freed the block
    // along with its finished frame.
    if ((c.Flags & RLD_KEEP) == 0) { _sxr_HFree(&Msg); }
    c.Flags &= static_cast<u8>(~RLD_KEEP);
    c.RecMsg = nullptr;
}

extern "C" void rld_ParseSignal(u32* Evt)
{
    // RLD runs no timer and posts itself nothing: any event is someone's mistake.
    const u32 sim = ((Evt[0] >> 29) & 1u) | ((Evt[0] >> 30) & 2u);
    // The SIM is put together from bits 29 and 31: 0x20000000 gives 1, 0x80000000 gives 2. It is
    // only traced and indexes no record.
    sxs_fprintf(RLD_TRC | SXS_TRC_LEVEL(1), "RLD: event 0x%lx of SIM %lu dropped", static_cast<unsigned long>(Evt[0]),
                static_cast<unsigned long>(sim));
}

const sxs_TaskParse_t rld_TaskParse{rld_Init, rld_ParseMsg, rld_ParseSignal, RLD_MBX};
