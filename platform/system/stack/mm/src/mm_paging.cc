// Paging pre-handling: the identities of PAGING REQUEST TYPE 1, 2 and 3 (TS 44.018 9.1.22-24)
// and of PACKET PAGING REQUEST (TS 44.060 11.2.10), matched against a SIM's IMSI, TMSI, P-TMSI
// and previous P-TMSI; and the pre-handler that turns an addressed paging into MM's own paging
// event. mm_PagingCheckFun runs in RR's task: it reads MM's context and writes only its locals
// and a decoding context of its own.
#include "mm_paging.h"

#include <algorithm>
#include <cstring>

#include "cod_mm_csn.h"
#include "csn1.h"
#include "itf_il.h"
#include "mm_evt.h"
#include "mm_msg.h"
#include "mm_task.h"
#include "mm_trace.h"
#include "msg_head.h"
#include "rr_evt.h"
#include "sxr_mem.h"

namespace {

constexpr u8 kP1 = 0x21;
constexpr u8 kP2 = 0x22;
constexpr u8 kP3 = 0x24;
constexpr u8 kMobileIdIei = 0x17;
constexpr u8 kRestPadding = 0x2B;
constexpr u8 kMaxIdLen = 8;
constexpr u16 kCcchBlock = 23;

// The decoding context of the checks RR runs in its own task.
TCSN1Context g_rrTaskCsn1;

struct Reader {
    const u8* data;
    u16 len;
    bool Has(u32 at, u32 n = 1) const { return at + n <= len; }
};

// A bare TMSI at octet `at`.
bool TakeBareTmsi(const Reader& r, u32 at, u8 cn, mm_Paging_t& e)
{
    if (!r.Has(at, 4)) { return false; }
    std::memcpy(e.Id, &r.data[at], 4);
    e.Len = 4;
    e.IdType = MM_PAGING_BARE | MM_ID_TMSI;
    e.CN = cn;
    return true;
}

// A mobile identity LV at octet `at` (length octet first); its end in `next`.
bool TakeMobileId(const Reader& r, u32 at, u8 cn, mm_Paging_t& e, u32& next)
{
    if (!r.Has(at) || r.data[at] == 0 || !r.Has(at + 1, r.data[at])) { return false; }
    // An identity longer than any IMSI is kept as too long: its first octets must never match.
    const u8 len = std::min(r.data[at], kMaxIdLen);
    std::memcpy(e.Id, &r.data[at + 1], len);
    e.Len = r.data[at] > kMaxIdLen ? kMaxIdLen + 1 : len;
    e.IdType = r.data[at + 1] & MM_PAGING_TYPE;
    e.CN = cn;
    next = at + 1 + r.data[at];
    return true;
}

bool IdentityFollows(const Reader& r, u32 at) { return r.Has(at) && r.data[at] == kMobileIdIei; }

void MarkPacket(mm_Paging_t& e, bool packet)
{
    if (packet && e.IdType == MM_ID_IMSI) { e.IdType |= MM_PAGING_PS; }
}

void DecodeP1(TCSN1Context& ctx, const Reader& r, mm_Paging_t (&e)[MM_PAGING_ENTRIES])
{
    const u8 mode = r.data[3];
    u32 next = 0;
    if (!TakeMobileId(r, 4, (mode >> 4) & 3, e[0], next)) { return; }
    if (IdentityFollows(r, next) && !TakeMobileId(r, next + 1, (mode >> 6) & 3, e[1], next)) { return; }
    if (!r.Has(next)) { return; }
    c_P1_Rest_Octets rest{};
    if (DECODE_c_P1_Rest_Octets_In(&ctx, r.data, next * 8L, &rest, (r.len - next) * 8L) < 0) { return; }
    MarkPacket(e[0], rest.Pkt_Page_Ind_1_Present != 0);
    MarkPacket(e[1], rest.Pkt_Page_Ind_2_Present != 0);
}

void DecodeP2(TCSN1Context& ctx, const Reader& r, mm_Paging_t (&e)[MM_PAGING_ENTRIES])
{
    const u8 mode = r.data[3];
    if (!TakeBareTmsi(r, 4, (mode >> 4) & 3, e[0]) || !TakeBareTmsi(r, 8, (mode >> 6) & 3, e[1])) { return; }
    u32 next = 12;
    if (IdentityFollows(r, next)) {
        if (!TakeMobileId(r, next + 1, 0, e[2], next)) { return; }
        // CN3 leads the rest octets: H (bit 8 against the padding 0x2B) then its two bits.
        if (r.Has(next) && (r.data[next] & 0x80) != 0) { e[2].CN = (r.data[next] >> 5) & 3; }
    }
    if (!r.Has(next)) { return; }
    c_P2_Rest_Octets rest{};
    if (DECODE_c_P2_Rest_Octets_In(&ctx, r.data, next * 8L, &rest, (r.len - next) * 8L) < 0) { return; }
    MarkPacket(e[2], rest.Pkt_Page_Ind_3_Present != 0);
}

void DecodeP3(const Reader& r, mm_Paging_t (&e)[MM_PAGING_ENTRIES])
{
    const u8 mode = r.data[3];
    const u8 cn34 = r.Has(20) ? r.data[20] : 0;
    const bool has34 = (cn34 & 0x80) != 0;
    const u8 cn[4] = {static_cast<u8>((mode >> 4) & 3), static_cast<u8>((mode >> 6) & 3),
                      static_cast<u8>(has34 ? (cn34 >> 5) & 3 : 0), static_cast<u8>(has34 ? (cn34 >> 3) & 3 : 0)};
    for (u32 i = 0; i < MM_PAGING_ENTRIES; ++i) {
        if (!TakeBareTmsi(r, 4 + 4 * i, cn[i], e[i])) { return; }
    }
}

// PACKET PAGING REQUEST from its message type: MESSAGE_TYPE (6), PAGE_MODE (2),
// { 0 | 1 < PERSISTENCE_LEVEL : bit (4) > * 4 }, then what the coder reads.
void DecodePacket(TCSN1Context& ctx, const Reader& r, u32 bit, mm_Paging_t (&e)[MM_PAGING_ENTRIES])
{
    bit += 8;
    const u32 bits = r.len * 8u;
    if (bit >= bits) { return; }
    bit += ((r.data[bit / 8] >> (7 - bit % 8)) & 1) != 0 ? 17 : 1;
    if (bit >= bits) { return; }
    c_Packet_Paging_Request req{};
    if (DECODE_c_Packet_Paging_Request_In(&ctx, r.data, static_cast<long>(bit), &req, static_cast<long>(bits - bit)) < 0) {
        return;
    }
    u32 n = 0;
    for (s32 i = 0; i < req.Page_info.items && i < MM_PAGING_ENTRIES; ++i) {
        const c_Packet_Paging_Request_Page_info_data& page = req.Page_info.data[i];
        mm_Paging_t& entry = e[n];
        if (page.MsId_Present != 0) {
            const u32 octets = static_cast<u32>(page.MsId.usedBits) / 8;
            const u32 len = std::min<u32>(octets, kMaxIdLen);
            if (len == 0 || (page.MsId.value[0] & MM_PAGING_TYPE) != MM_ID_IMSI) { continue; }
            std::memcpy(entry.Id, page.MsId.value, len);
            entry.Len = static_cast<u8>(octets > kMaxIdLen ? kMaxIdLen + 1 : len);
            entry.IdType = MM_ID_IMSI;
        } else {
            if (page.TMSI.items != 4) { continue; }
            std::memcpy(entry.Id, page.TMSI.data, 4);
            entry.Len = 4;
            entry.IdType = MM_PAGING_BARE | MM_ID_TMSI;
        }
        // A page for an RR connection names the channel; one without is for a TBF.
        if (page.CN_Present != 0) {
            entry.CN = page.CN;
        } else {
            entry.IdType |= MM_PAGING_PS;
        }
        ++n;
    }
}

bool Valid4(const u8* v) { return std::memcmp(v, TmsiInvalid, 4) != 0; }

bool SameRai(const mm_Ctxt_t& ctx)
{
    return std::memcmp(ctx.CellInd.Lai, ctx.mmsimIf.RAI, 5) == 0 && ctx.CellInd.Rac == ctx.mmsimIf.RAI[5];
}

bool CheckMessage(mm_Paging_t& match)
{
    const mm_Ctxt_t& ctx = *pMMCtx;
    const u8* data = nullptr;
    u16 len = 0;
    if (ctx.IMsg == nullptr || !mm_IlPayload(ctx.IMsg, data, len)) { return false; }
    mm_Paging_t entries[MM_PAGING_ENTRIES];
    mm_DecodePaging(DataCSN1Context, il_Head(ctx.IMsg)->Id, data, len, 0, entries);
    return mm_MatchPaging(ctx, entries, match) != nullptr;
}

}  // namespace

void mm_DecodePaging(TCSN1Context& Ctx, u32 MsgId, const u8* Data, u16 Len, u16 BitOffset,
                     mm_Paging_t (&Entries)[MM_PAGING_ENTRIES])
{
    for (mm_Paging_t& e : Entries) {
        std::memset(&e, 0, sizeof e);
        e.IdType = MM_PAGING_END;
    }
    if (Data == nullptr) { return; }
    if (MsgId == RR_PPAGING_IND) {
        DecodePacket(Ctx, Reader{Data, Len}, BitOffset, Entries);
        return;
    }
    // A CCCH block: worked on in a copy, so that the caller's octets stay as they are.
    u8 block[kCcchBlock];
    const Reader r{block, std::min(Len, kCcchBlock)};
    std::memcpy(block, Data, r.len);
    if (!r.Has(4)) { return; }
    // The rest octets start after the octets the L2 pseudo length counts; there 0x17 is their
    // content, not the tag of another identity: it is read as the padding it stands beside.
    const u32 restStart = 1u + (block[0] >> 2);
    if (r.Has(restStart) && block[restStart] == kMobileIdIei) { block[restStart] = kRestPadding; }
    switch (block[2]) {
    case kP1: DecodeP1(Ctx, r, Entries); break;
    case kP2: DecodeP2(Ctx, r, Entries); break;
    case kP3: DecodeP3(r, Entries); break;
    default: sxs_fprintf(MM_TRC_MMC, "MM: paging message type 0x%x not handled", block[2]); break;
    }
}

const mm_Paging_t* mm_MatchPaging(const mm_Ctxt_t& Ctx, const mm_Paging_t (&Entries)[MM_PAGING_ENTRIES],
                                  mm_Paging_t& Match)
{
    const mm_sim_t& sim = Ctx.mmsimIf;
    for (const mm_Paging_t& e : Entries) {
        if (e.IdType == MM_PAGING_END) { break; }
        Match = e;
        if ((e.IdType & MM_PAGING_TYPE) == MM_ID_IMSI) {
            const u8 imsiLen = std::min<u8>(sim.Imsi[0], kMaxIdLen);
            if (imsiLen != 0 && e.Len == imsiLen && std::memcmp(e.Id, &sim.Imsi[1], imsiLen) == 0) { return &e; }
            continue;
        }
        if ((e.IdType & MM_PAGING_TYPE) != MM_ID_TMSI) { continue; }
        const bool bare = (e.IdType & MM_PAGING_BARE) != 0;
        if (e.Len < (bare ? 4 : 5)) { continue; }
        const u8* tmsi = bare ? e.Id : &e.Id[1];
        if (Valid4(sim.Tmsi) && std::memcmp(tmsi, sim.Tmsi, 4) == 0) { return &e; }
        if ((Valid4(sim.PTmsi) && std::memcmp(tmsi, sim.PTmsi, 4) == 0) ||
            (Valid4(Ctx.mmpCtx.OldPTmsi) && std::memcmp(tmsi, Ctx.mmpCtx.OldPTmsi, 4) == 0)) {
            Match.IdType |= MM_PAGING_PS;
            return &e;
        }
    }
    return nullptr;
}

extern "C" bool mm_PagingCheckFun(u32 SIMID, u32 MsgId, const u8* Data, u16 len, u16 offset)
{
    if (SIMID >= MM_SIM_COUNT || (MsgId != RR_PAGING_IND && MsgId != RR_PPAGING_IND)) { return false; }
    const mm_Ctxt_t& ctx = mmCtx[SIMID];
    if (MsgId == RR_PPAGING_IND && (ctx.mmsimIf.RAUpStatus != MM_RAUP_UPDATED || !SameRai(ctx))) { return false; }
    // A page on the PACCH while GMM's attach or routing area update runs waits for the network's
    // next one: answered, it would end the TBF that brings the accept, and the procedure would be
    // left half done (the network's context dropped after its retries); pages come again soon.
    const u8 gmmProc = ctx.mmpCtx.CurProc;
    if (MsgId == RR_PPAGING_IND && (gmmProc == MMP_CUR_PROC_ATTACH || gmmProc == MMP_CUR_PROC_RAU)) { return false; }
    mm_Paging_t entries[MM_PAGING_ENTRIES];
    mm_DecodePaging(g_rrTaskCsn1, MsgId, Data, len, offset, entries);
    mm_Paging_t match;
    return mm_MatchPaging(ctx, entries, match) != nullptr;
}

extern "C" bool mm_PagingCheck(void)
{
    mm_Paging_t match;
    return CheckMessage(match);
}

extern "C" void mm_PagingInd(void)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    mm_Paging_t match;
    const bool stopping = (ctx.mmcCtx.Flags & MMC_FLAG_STOPPED) != 0 ||
                          (ctx.mmpCtx.CurProc == MMP_CUR_PROC_DETACH && (ctx.mmpCtx.DetachStuff & 0x0F) == 0);
    if (stopping || !CheckMessage(match)) {
        ctx.IEvtDsc = nullptr;
        return;
    }
    MsgHead_t* head = il_Head(ctx.IMsg);
    u8* body = reinterpret_cast<u8*>(head + 1);
    const mm_sim_t& sim = ctx.mmsimIf;
    if ((match.IdType & MM_PAGING_PS) != 0) {
        if (sim.RAUpStatus == MM_RAUP_UPDATED && SameRai(ctx) && (sim.SimStatus & MM_SIM_READ) != 0 &&
            (ctx.mmActif & MM_ACTIF_MMC) == 0) {
            head->Id = MMP_SELF_PAGING;
            body[0] = match.IdType & MM_PAGING_TYPE;
            ctx.IEvtDsc = &mmp_SelfPagingEvt;
            return;
        }
    } else if (sim.LocUpStatus == MM_LOCUP_UPDATED && std::memcmp(ctx.CellInd.Lai, sim.Lai, 5) == 0 &&
               (sim.SimStatus & MM_SIM_VALID_CS) != 0) {
        head->Id = MMC_SELF_PAGING;
        body[0] = match.IdType & MM_PAGING_TYPE;
        body[1] = match.CN;
        ctx.IEvtDsc = &mmc_SelfPagingEvt;
        return;
    }
    sxs_fprintf(MM_TRC_MMC, "MM: paging for SIM %lu not served here, dropped", static_cast<unsigned long>(ctx.SimId));
    ctx.IEvtDsc = nullptr;
}
