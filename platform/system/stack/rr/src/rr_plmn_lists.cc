// Forbidden PLMNs and forbidden location areas of the current SIM, on kernel generic queues of
// heap blocks; and the SIM data they are loaded from.
#include "rr_plmn.h"

#include <cstring>

#include "rr_ctx.h"
#include "rr_trace.h"
#include "sxr_mem.h"
#include "sxr_queu.h"

// Keeps the forbidden PLMNs and location areas in queues of heap blocks and takes the home PLMN
// from the IMSI. Each entry is a separate copy that belongs to its queue until it is removed and
// freed here. rri_InitPlmnLists has to create the queues before any other list function runs.
// rri_SavImsi reads MncLen, and rri_InsFPlmn filters against HPlmn and the equivalent home list,
// so these must be in place before a stored forbidden list is loaded.
extern "C" const u8 InvPlmn[3] = {0xFF, 0xFF, 0xFF};

namespace {

constexpr u8 kPlmnOctets = 3;
constexpr u8 kLaiOctets = 5;

rri_Data_t& Rri() { return pRRCtx->Rri; }

struct Match {
    const u8* value;
    u8 octets;
};

BOOL SameOctets(void* userData, void* data)
{
    const Match* m = static_cast<const Match*>(userData);
    return std::memcmp(m->value, data, m->octets) == 0 ? TRUE : FALSE;
}

// Moves the queue's current position, so it must not be called within a walk of the same queue.
// The pointer returned is the queued block itself and is dead once the entry is removed.
u8* Find(u8 queue, const u8* value, u8 octets)
{
    Match m{value, octets};
    sxr_QueueSetCurPos(0, 0, queue);
    return static_cast<u8*>(sxr_QueueGet(&m, SameOctets, 0, queue));
}

void FreeBlock(void* block)
{
    if (block != nullptr) { _sxr_HFree(&block); }
}

void Empty(u8 queue)
{
    while (void* block = sxr_QueueRmvFirst(queue)) { FreeBlock(block); }
}

// Adds a copy of value at the head (or the tail) of a list of at most max entries, the oldest
// entry making room when it is full.
void Insert(u8 queue, const u8* value, u8 octets, u16 max, bool atHead)
{
    if (sxr_QueueGetLoad(queue) >= max) {
        // The oldest entry lies at the end opposite to the insertion.
        FreeBlock(atHead ? sxr_QueueRmvLast(queue) : sxr_QueueRmvFirst(queue));
    }
    auto* block = static_cast<u8*>(_sxr_HMalloc(octets, SXR_POOL_IDX));
    if (block == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: no memory for a forbidden list entry");
        return;
    }
    std::memcpy(block, value, octets);
    const BOOL queued = atHead ? _sxr_QueueFirst(block, queue, FALSE) : _sxr_QueueLast(block, queue, FALSE);
    // A block the queue did not take still belongs to this function and would leak.
    if (!queued) {
        sxs_fprintf(RR_TRC_ERR, "RR: queue elements short, forbidden list entry dropped");
        FreeBlock(block);
    }
}

}  // namespace

extern "C" void rri_InitPlmnLists(void)
{
    Rri().FPlmnQ = _sxr_NewQueue("FPlmnQ", nullptr);
    Rri().FLaiQ = _sxr_NewQueue("FLaiQ", nullptr);
    Rri().FLaiRegProQ = _sxr_NewQueue("FLaiRegProQ", nullptr);
    Rri().APlmnQ = _sxr_NewQueue("APlmnQ", nullptr);
}

extern "C" void rri_ClearForbiddenLists(void)
{
    Empty(Rri().FPlmnQ);
    Empty(Rri().FLaiQ);
    Empty(Rri().FLaiRegProQ);
}

extern "C" BOOL rri_PlmnCmp(const u8* a, const u8* b) { return std::memcmp(a, b, kPlmnOctets) == 0; }
extern "C" BOOL rri_LaiCmp(const u8* a, const u8* b) { return std::memcmp(a, b, kLaiOctets) == 0; }
extern "C" BOOL rri_InvalidPlmn(const u8* Plmn) { return rri_PlmnCmp(Plmn, InvPlmn); }

extern "C" BOOL rri_IsChinaMobile(const u8* Plmn)
{
    // MCC 460 with a two-digit MNC of 00, 02, 04, 07 or 08.
    if (Plmn[0] != 0x64 || Plmn[1] != 0xF0) { return FALSE; }
    // The first MNC digit is in the low nibble, so 0x20 is MNC 02 and 0x80 is MNC 08.
    return Plmn[2] == 0x00 || Plmn[2] == 0x20 || Plmn[2] == 0x40 || Plmn[2] == 0x70 || Plmn[2] == 0x80;
}

extern "C" BOOL rri_plmnIsEHplmn(const u8* Plmn)
{
    if (Plmn == nullptr || Rri().EHPlmnSimL == nullptr) { return FALSE; }
    for (u8 i = 0; i < Rri().EHPlmnSimNb; ++i) {
        const u8* e = Rri().EHPlmnSimL + kPlmnOctets * i;
        const bool mnc3 = Rri().MncLen == 3;
        // Octet 1 holds the third MCC digit low and the third MNC digit high. With a two-digit
        // home MNC the high nibble is left out, so 0xF0 and 0x00 match there.
        if (e[0] == Plmn[0] && e[2] == Plmn[2] && (mnc3 ? e[1] == Plmn[1] : (e[1] & 0x0F) == (Plmn[1] & 0x0F))) {
            return TRUE;
        }
    }
    return FALSE;
}

extern "C" BOOL rri_InsertFPlmnCheck(const u8* Plmn, const u8* HPlmn)
{
    if (rri_plmnIsEHplmn(Plmn) || (rri_IsChinaMobile(Plmn) && rri_IsChinaMobile(HPlmn))) {
        sxs_fprintf(RR_TRC_IDLE, "do not insert this into forbidden plmn \n");
        return FALSE;
    }
    return TRUE;
}

// The home PLMN, its equivalents, the all-FF filler and duplicates are silently refused. A
// duplicate keeps its old place and does not become the newest. New entries go to the head.
extern "C" void rri_InsFPlmn(const u8* Plmn)
{
    if (rri_PlmnCmp(Plmn, Rri().HPlmn) || rri_InvalidPlmn(Plmn) || !rri_InsertFPlmnCheck(Plmn, Rri().HPlmn) ||
        rri_GiveFPlmnPtr(Plmn) != nullptr) {
        return;
    }
    Insert(Rri().FPlmnQ, Plmn, kPlmnOctets, RR_MAX_FPLMN, true);
}

extern "C" void rri_RmvFPlmn(const u8* Plmn)
{
    if (u8* entry = rri_GiveFPlmnPtr(Plmn)) {
        // The entry is unlinked before it is freed, so the queue never holds a dead block.
        sxr_QueueRmv(entry, Rri().FPlmnQ);
        FreeBlock(entry);
    }
}

extern "C" u8* rri_GiveFPlmnPtr(const u8* Plmn) { return Find(Rri().FPlmnQ, Plmn, kPlmnOctets); }
extern "C" u8* rri_GiveFLaiPtr(const u8* Lai) { return Find(Rri().FLaiQ, Lai, kLaiOctets); }
extern "C" u8* rri_GiveFLaiRegProPtr(const u8* Lai) { return Find(Rri().FLaiRegProQ, Lai, kLaiOctets); }

// New areas go to the tail, so a full list loses its head; a known area keeps its place.
extern "C" void rri_InsFLai(const u8* Lai)
{
    if (rri_GiveFLaiPtr(Lai) == nullptr) { Insert(Rri().FLaiQ, Lai, kLaiOctets, RR_MAX_FLAI, false); }
}

extern "C" void rri_InsFLaiRegPro(const u8* Lai)
{
    if (rri_GiveFLaiRegProPtr(Lai) == nullptr) { Insert(Rri().FLaiRegProQ, Lai, kLaiOctets, RR_MAX_FLAI, false); }
}

// Buf must hold three octets for each of the RR_FPLMN_FILE_ENTRIES entries; unused ones stay FF.
extern "C" void rri_FPlmnQ2L(u8* Buf)
{
    std::memset(Buf, 0xFF, kPlmnOctets * RR_FPLMN_FILE_ENTRIES);
    const u8 queue = Rri().FPlmnQ;
    const u16 load = sxr_QueueGetLoad(queue);
    const u16 n = load < RR_FPLMN_FILE_ENTRIES ? load : RR_FPLMN_FILE_ENTRIES;
    sxr_QueueSetCurPos(0, 0, queue);
    // The head, the newest entry, goes to the last slot used: with three entries it lands in
    // octets 6 to 8. rri_SavFPlmn inserts in file order at the head, so a reload restores the same
    // order. A longer queue loses its oldest entries in the file.
    for (u16 slot = n; slot > 0; --slot) {
        const u8* plmn = static_cast<const u8*>(sxr_QueueGetCur(0, queue));
        std::memcpy(Buf + kPlmnOctets * (slot - 1), plmn, kPlmnOctets);
    }
}

extern "C" void rri_SavFPlmn(const u8* Data, u16 Len)
{
    // An incomplete last entry is skipped: with 8 octets only those at 0 and 3 are read. The FF
    // filler is refused by rri_InsFPlmn.
    for (u16 i = 0; i + kPlmnOctets <= Len && i < kPlmnOctets * RR_FPLMN_FILE_ENTRIES; i += kPlmnOctets) {
        rri_InsFPlmn(Data + i);
    }
}

extern "C" void rri_SavImsi(const u8* Data, u16 Len)
{
    // Octet 0 the length L; octet 1 holds digit 1 in its high nibble, then two digits an octet,
    // low nibble first. An even digit count pads the last high nibble with F.
    const u8 l = Data[0];
    // Digit 6 lies in octet 4, hence the minimum length; the last digit lies in octet L, hence L
    // below Len. Eight octets hold up to 15 digits.
    if (Len < 2 || l < 4 || l >= Len || l > 8) {
        sxs_fprintf(RR_TRC_ERR, "RR: IMSI of %u octets ignored", l);
        return;
    }
    auto digit = [&](int n) -> u8 {   // digit n from 1: odd digits high nibbles, even ones low
        const u8 octet = Data[1 + n / 2];
        return static_cast<u8>(n % 2 == 0 ? octet & 0x0F : octet >> 4);
    };
    const unsigned mcc = digit(1) * 100u + digit(2) * 10u + digit(3);
    u8 mnc3 = 0xF;
    if (Rri().MncLen == 3) {
        mnc3 = digit(6);
        // MCC 310 to 316 pad two-digit MNCs of three-digit SIMs with 0.
        if (mcc >= 310 && mcc <= 316 && mnc3 == 0) { mnc3 = 0xF; }
    }
    u8* h = Rri().HPlmn;
    // The digits are stored nibble-swapped: an IMSI starting 26201 with a two-digit MNC gives 62
    // F2 10.
    h[0] = static_cast<u8>(digit(2) << 4 | digit(1));
    h[1] = static_cast<u8>(mnc3 << 4 | digit(3));
    h[2] = static_cast<u8>(digit(5) << 4 | digit(4));
    // Bit 3 of octet 1 tells an odd digit count: with L of 8 that is 15 digits, else 14, the last
    // nibble being padding.
    const bool odd = (Data[1] & 0x08) != 0;
    const int digits = odd ? 2 * l - 1 : 2 * l - 2;
    Rri().ImsiMod1000 = static_cast<u16>(digit(digits - 2) * 100 + digit(digits - 1) * 10 + digit(digits));
}
