// From a received identifier to the event RR runs: the table of descriptors, and the
// classifiers of the data messages (layer-1 blocks, LAPDm layer-3 messages, RLC/MAC control
// messages) that turn into one event per message type. The octets come from the air: every
// read is checked against the block's size first.
#include <algorithm>
#include <cstring>

#include "cod_results.h"
#include "cod_sets.h"
#include "itf_il.h"
#include "itf_l1.h"
#include "rr_evt.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"
#include "sxr_mem.h"

namespace {

constexpr u8 kPdCc = 3, kPdMm = 5, kPdRr = 6, kPdGmm = 8, kPdSms = 9, kPdSm = 10, kPdSs = 11, kPdTest = 15;
constexpr u16 kDumpMax = 32;
constexpr u8 kPseudoLengthMask = 0x03, kPseudoLengthBits = 0x01;

void* RecMsg() { return pRRCtx->RecMsg; }

// The dedicated-mode RR messages by message type.
struct TypeRow {
    u8 type;
    const InEvtDsc_t* dsc;
};
constexpr TypeRow kLapRrTypes[] = {
    {0x14, &rr_FrqRdfEvt},  {0x0D, &rr_ChanRelEvt},   {0x05, &rr_SysInf5BEvt}, {0x06, &rr_SysInf5TEvt},
    {0x12, &rr_StatusEvt},  {0x13, &rr_CmkEnqEvt},    {0x10, &rr_ChnModEvt},   {0x2D, &rr_PhyInfoEvt},
    {0x1E, &rr_SysInf6Evt}, {0x2B, &rr_HovCmdEvt},    {0x1D, &rr_SysInf5Evt},  {0x35, &rr_CipModCmdEvt},
    {0x37, &rr_ExtMeasOrdEvt}, {0x2E, &rr_AssCmdEvt},
};
constexpr TypeRow kLapTestTypes[] = {
    {0x00, &rr_ClsTchLoopEvt}, {0x06, &rr_OpnTchLoopEvt}, {0x14, &rr_DaiTestEvt},
};
// Common control channel messages by message type.
constexpr TypeRow kCcchTypes[] = {
    {0x21, &rr_l1PchDataIndEvt}, {0x22, &rr_l1PchDataIndEvt}, {0x24, &rr_l1PchDataIndEvt},
    {0x00, &rr_l1BcchDataIndEvt}, {0x18, &rr_l1BcchDataIndEvt}, {0x1F, &rr_l1BcchDataIndEvt},
    {0x3F, &rr_ImmAssCmdEvt},    {0x39, &rr_ImmAssExtCmdEvt}, {0x3A, &rr_ImmAssRejEvt},
};
// RLC/MAC downlink control messages by message type.
constexpr TypeRow kMacTypes[] = {
    {1, &rrp_PCCOEvt},       {2, &rrp_PDlAssEvt},   {3, &rr_PmoEvt},       {5, &rrp_PPwrCtrlTAEvt},
    {7, &rrp_PTSReconfEvt},  {8, &rrp_PTBFRelEvt},  {10, &rrp_PUlAssEvt},  {35, &rrp_PPDCHRelEvt},
    {49, &rr_PsiEvt},        {50, &rr_PsiEvt},      {51, &rr_PsiEvt},      {52, &rr_PsiEvt},
    {54, &rr_PsiEvt},        {55, &rr_PsiEvt},      {60, &rr_PsiEvt},
};

template <size_t N>
const InEvtDsc_t* ByType(const TypeRow (&rows)[N], u8 type)
{
    for (const TypeRow& row : rows) {
        if (row.type == type) { return row.dsc; }
    }
    return nullptr;
}

// RR STATUS with a cause, for a message of the current SIM that RR cannot take.
void AnswerStatus(u8 cause)
{
    pRRCtx->Rrd.GsmCtx.RrNwCause = cause;
    rr_SndStatus();
}

const InEvtDsc_t* ByIdentifier(u32 id)
{
    const InEvtDsc_t* const* end = rr_InEvtList + rr_InEvtNb;
    const InEvtDsc_t* const* it =
        std::lower_bound(rr_InEvtList, end, id, [](const InEvtDsc_t* d, u32 value) { return d->Id < value; });
    return it != end && (*it)->Id == id ? *it : nullptr;
}

// The decoded dedicated-mode message for a descriptor that asks for it; the descriptor back, or
// none when the message cannot be taken.
const InEvtDsc_t* Decode(const InEvtDsc_t* dsc, std::span<const u8> l3)
{
    rr_Data_t& ctx = *pRRCtx;
    rr_FreeDecOut(ctx);
    ctx.DecOut = _sxr_HMalloc(sizeof(TDchD_Data), SXR_POOL_IDX);
    if (ctx.DecOut == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: no memory to decode %s, dropped", dsc->Name);
        return nullptr;
    }
    std::memset(ctx.DecOut, 0, sizeof(TDchD_Data));
    const long result =
        rrd_SetDecode_DchD(l3.data(), static_cast<TDchD_Data*>(ctx.DecOut), static_cast<long>(l3.size()) * 8);
    // A release is obeyed even when the network got its contents wrong.
    if (result >= 0 || dsc == &rr_ChanRelEvt) { return dsc; }
    sxs_fprintf(RR_TRC_CONN, "RR: %s decoding failed (%ld), dropped", dsc->Name, result);
    if (result == COD_ERR_TOO_SHORT || result == COD_ERR_END_WITHOUT_STOP || result == COD_ERR_UNSKIPPABLE_IE) {
        AnswerStatus(RR_CAUSE_INVALID_MANDATORY);
    } else if (result == COD_ERR_COND_IE_BAD || result == COD_ERR_UNEXPECTED_COND_IE ||
               result == COD_ERR_MISSING_COND_IE) {
        AnswerStatus(RR_CAUSE_CONDITIONAL_IE);
    }
    return nullptr;
}

}  // namespace

std::span<const u8> rr_MsgBody(void* Msg)
{
    const u16 size = sxr_GetMemSize(Msg);
    if (size <= sizeof(MsgHead_t)) { return {}; }
    return {static_cast<const u8*>(Msg) + sizeof(MsgHead_t), static_cast<size_t>(size - sizeof(MsgHead_t))};
}

std::span<const u8> rr_IlPayload(void* Msg)
{
    const u32 size = sxr_GetMemSize(Msg);
    if (size < IL_MSG_DATA_START) { return {}; }
    const IlBody_t* body = il_Body(Msg);
    if (body->DataOffset > body->DataLen || IL_MSG_DATA_START + body->DataLen > size) { return {}; }
    return {body->Data + body->DataOffset, static_cast<size_t>(body->DataLen - body->DataOffset)};
}

void rr_DumpIlIn(void* Msg)
{
    if (sxr_GetMemSize(Msg) < IL_MSG_DATA_START) { return; }
    sxs_Dump(RR_TRC_DUMP, nullptr, il_Body(Msg), offsetof(IlBody_t, Data));
    const std::span<const u8> l3 = rr_IlPayload(Msg);
    if (!l3.empty()) { sxs_Dump(RR_TRC_DUMP, nullptr, l3.data(), static_cast<u16>(std::min<size_t>(l3.size(), kDumpMax))); }
}

extern "C" const InEvtDsc_t* rr_GiveDsc(u32 MsgId)
{
    switch (MsgId) {
        case L1_DATA_IND:
            rr_DumpIlIn(RecMsg());
            return rr_GiveL1DataIndDsc();
        case L1_ERROR_IND: {
            const std::span<const u8> body = rr_MsgBody(RecMsg());
            if (body.size() < sizeof(u16) + 1) { return nullptr; }
            const u8 cause = body[offsetof(l1_ErrorInd_t, Cause)];
            if (cause == 0 || cause == 2) { return &rri_l1ErrorIndEvt; }
            if (cause == 1 || cause == 3) { return &rrd_l1ErrorIndEvt; }
            return nullptr;
        }
        case LAP_DATA_IND:
            return rr_GiveLapDataDsc(TRUE);
        case LAP_UNIT_DATA_IND:
            pRRCtx->RecCell = pRRCtx->MainCell;
            return rr_GiveLapDataDsc(FALSE);
        case LAP_NORMAL_RELEASE_CNF:
        case LAP_NORMAL_RELEASE_FAILURE_IND:
        case LAP_RELEASE_IND:
            return &rr_lapReleaseIndEvt;
        case MAC_CTRLDATA_IND:
            rr_DumpIlIn(RecMsg());
            return rr_GiveMacDataIndDsc();
        case RR_DATA_REQ:
            rr_DumpIlIn(RecMsg());
            return &rr_rrDataReqEvt;
        default:
            return ByIdentifier(MsgId);
    }
}

extern "C" const InEvtDsc_t* rr_GiveL1DataIndDsc(void)
{
    void* msg = RecMsg();
    if (msg == nullptr || sxr_GetMemSize(msg) < IL_MSG_DATA_START) { return nullptr; }
    const l1_DataInd_t* hdr = il_Hdr<l1_DataInd_t>(msg);
    const std::span<const u8> block = rr_IlPayload(msg);
    switch (hdr->ChnId) {
        case L1_PBCCH_ID:
            return &mac_L1PBcchIndEvt;
        case L1_PCCCH_ID:
        case L1_PPCH_ID:
        case L1_PDCH_ID:
            return &mac_L1PDchIndEvt;
        case L1_BCCH_ID:
        case L1_CCCH_ID:
        case L1_PCH_ID:
            break;
        default:
            sxs_fprintf(RR_TRC_ERR, "RR: block of channel %u dropped", hdr->ChnId);
            return nullptr;
    }
    // Octet 0 the L2 pseudo length, octet 1 the skip indicator and the protocol discriminator,
    // octet 2 the message type.
    if (block.size() < 3) {
        sxs_fprintf(RR_TRC_ERR, "RR: block of %u octets on channel %u dropped", static_cast<unsigned>(block.size()),
                    hdr->ChnId);
        return nullptr;
    }
    // A block that does not start with an L2 pseudo length (bits 2-1 "01") holds no layer-3
    // message: the network fills the CCCH blocks it has nothing for with LAPDm fill frames
    // (03 03 01 2B ...). A mobile reading every block (access, non-DRX) meets one in each
    // multiframe; they are dropped without a word.
    if (hdr->ChnId != L1_BCCH_ID && (block[0] & kPseudoLengthMask) != kPseudoLengthBits) { return nullptr; }
    if ((block[1] >> 4) != 0) {
        sxs_fprintf(RR_TRC_IDLE, "RR: block with skip indicator %u dropped", block[1] >> 4);
        return nullptr;
    }
    if (hdr->ChnId == L1_BCCH_ID) { return &rr_l1BcchDataIndEvt; }
    const InEvtDsc_t* dsc = ByType(kCcchTypes, block[2]);
    if (dsc == nullptr) { sxs_fprintf(RR_TRC_IDLE, "RR: CCCH message type 0x%x dropped", block[2]); }
    return dsc;
}

extern "C" const InEvtDsc_t* rr_GiveLapDataDsc(BOOL AckMode)
{
    void* msg = RecMsg();
    const std::span<const u8> l3 = msg != nullptr ? rr_IlPayload(msg) : std::span<const u8>{};
    if (l3.size() < 2) {
        sxs_fprintf(RR_TRC_ERR, "RR: layer-3 message of %u octets dropped", static_cast<unsigned>(l3.size()));
        return nullptr;
    }
    const u8 pd = l3[0] & 0x0F;
    const u8 skip = l3[0] >> 4;
    const u8 type = l3[1] & 0x3F;
    switch (pd) {
        case kPdRr: {
            rr_DumpIlIn(msg);
            if (skip != 0) {
                sxs_fprintf(RR_TRC_CONN, "RR: RR message with skip indicator %u dropped", skip);
                return nullptr;
            }
            const InEvtDsc_t* dsc = ByType(kLapRrTypes, type);
            if (dsc == nullptr) {
                sxs_fprintf(RR_TRC_CONN, "RR: RR message type 0x%x unknown", type);
                if (AckMode) { AnswerStatus(RR_CAUSE_TYPE_UNKNOWN); }
                return nullptr;
            }
            return (dsc->Flags & RR_IN_DECODE) != 0 ? Decode(dsc, l3) : dsc;
        }
        case kPdTest: {
            rr_DumpIlIn(msg);
            const InEvtDsc_t* dsc = ByType(kLapTestTypes, type);
            if (dsc == nullptr) {
                sxs_fprintf(RR_TRC_CONN, "RR: test message type 0x%x unknown", type);
                if (AckMode) { AnswerStatus(RR_CAUSE_TYPE_UNKNOWN); }
            }
            return dsc;
        }
        case kPdCc:
        case kPdMm:
        case kPdGmm:
        case kPdSms:
        case kPdSm:
        case kPdSs:
            return &rr_IL3DataIndEvt;
        default:
            sxs_fprintf(RR_TRC_CONN, "RR: layer-3 message of protocol %u dropped", pd);
            return nullptr;
    }
}

extern "C" const InEvtDsc_t* rr_GiveMacDataIndDsc(void)
{
    const std::span<const u8> body = RecMsg() != nullptr ? rr_MsgBody(RecMsg()) : std::span<const u8>{};
    if (body.size() < 3) { return nullptr; }
    const u8 type = body[2];   // MessageType of the relayed block's header
    const InEvtDsc_t* dsc = ByType(kMacTypes, type);
    if (dsc == nullptr) { sxs_fprintf(RR_TRC_IDLE, "RR: RLC/MAC message type %u dropped", type); }
    return dsc;
}
