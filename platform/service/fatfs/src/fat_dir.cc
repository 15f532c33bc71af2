// Directory content: the scan that gathers long names and matches entries, new entries with
// their long name and a short alias taken from the clock, and removal.
#include "fat_slots.h"

namespace fat {
namespace {

// Reads and changes directory slots of 32 bytes, where a file is a run of long-name parts followed
// by one short entry. Lookups and pattern searches share fat_do_find_entry, which feeds the parts
// to LongName and returns the entry with the place of each of its slots. New entries get an alias
// from makeAlias and a run of free slots. Removal uses the recorded places to mark those slots
// free.
constexpr UINT32 kMaxParts = 20;
// Characters of a long-name part, by byte offset in the slot.
constexpr UINT8 kPartChars[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Long-name parts gathered before a short entry.
struct LongName {
    UINT16 chars[kMaxParts * 13 + 1];
    UINT32 expect = 0;         // order number the next part must carry (0: none gathered)
    UINT8 sum = 0;
    UINT32 slots = 0;
    UINT32 slotSec[kMaxParts];
    UINT16 slotOff[kMaxParts];

    void drop() { expect = 0; slots = 0; }
    // Parts lie on disk last-first, so a 20-character name comes as part 2, then part 1: expect
    // goes 2, 1, 0 while chars 13 to 25 fill before 0 to 12. A part out of order or with another
    // checksum drops all that was gathered.
    void take(const UINT8* s, UINT32 sec, UINT16 off)
    {
        const UINT32 ord = s[0] & 0x3F;
        if (s[0] & kLastLongPart) {
            drop();
            if (ord < 1 || ord > kMaxParts) { return; }
            std::memset(chars, 0, sizeof chars);
            expect = ord;
            sum = s[13];
        } else if (expect == 0 || ord != expect || s[13] != sum) {
            drop();
            return;
        }
        for (UINT32 i = 0; i < 13; ++i) {
            const UINT16 c = le16(s + kPartChars[i]);
            chars[(ord - 1) * 13 + i] = c == 0xFFFF ? 0 : c;
        }
        slotSec[slots] = sec;
        slotOff[slots] = off;
        ++slots;
        --expect;
    }
    // The checksum ties the parts to this short entry. Parts left behind by a removed or
    // half-written entry fail here, and the short name is used instead.
    bool completeFor(const UINT8* shortEntry) const
        { return slots > 0 && expect == 0 && fat_checksum(shortEntry) == sum; }
};

void shortNameToUcs(const UINT8* raw, UINT16* out)
{
    char user[13];
    NameFat2User(raw, user, raw[DIR_NTRes]);
    UINT32 i = 0;
    for (; user[i] != 0; ++i) { out[i] = UINT8(user[i]); }
    out[i] = 0;
}

bool entryPlausible(const FAT_SB_INFO* sbi, const UINT8* raw)
{
    const UINT32 clu = fat_entry_cluster(raw);
    // Clusters are numbered 2 to iClusCnt + 1; 0 passes, since an empty file has no cluster.
    if (clu == 1 || clu > sbi->iClusCnt + 1) { return false; }
    return (fat_entry_size(raw) + FAT_SECTOR_SIZE - 1) / FAT_SECTOR_SIZE <= sbi->iDataSec;
}

}  // namespace

// Walks the slots, gathers long-name parts and tests each plausible short entry from index from
// on, by pattern or by equality that ignores case. On a hit it fills out and sets after to the
// index just behind the entry; otherwise both are left untouched.
INT32 fat_do_find_entry(const FAT_DIR* dir, const UINT16* name, bool pattern, UINT32 from, FAT_ENTRY* out, UINT32* after)
{
    SlotWalker w(dir->sb, dir->clus);
    LongName ln;
    UINT8* s;
    UINT32 sec;
    UINT16 off;
    INT32 r;
    while ((r = w.next(&s, &sec, &off)) == 1) {
        if (w.index() - 1 < from) { continue; }
        if (s[0] == kEntryEnd) { break; }
        if (s[0] == kEntryFree) { ln.drop(); continue; }
        // This test must come before the volume test, because long-name parts carry the volume bit
        // too.
        if ((s[DIR_Attr] & 0x3F) == FAT_ATTR_LONG_NAME) { ln.take(s, sec, off); continue; }
        if ((s[DIR_Attr] & FAT_ATTR_VOLUME) != 0 || s[0] == 0x05 || !entryPlausible(&dir->sb->u, s)) {
            ln.drop();
            continue;
        }
        UINT16 own[FAT_NAME_MAX + 1];
        const bool longName = ln.completeFor(s);
        if (longName) {
            std::memcpy(own, ln.chars, sizeof own - sizeof own[0]);
            own[FAT_NAME_MAX] = 0;
        } else {
            shortNameToUcs(s, own);
        }
        const bool hit = pattern ? pattern_match(own, name) == 1 : sameName(own, name);
        if (!hit) { ln.drop(); continue; }
        std::memcpy(out->raw, s, 32);
        out->sec = sec;
        out->off = off;
        // Slots are listed in disk order with the short entry last; fat_remove_entry relies on
        // that order.
        const UINT32 parts = longName ? ln.slots : 0;
        for (UINT32 i = 0; i < parts; ++i) { out->slotSec[i] = ln.slotSec[i]; out->slotOff[i] = ln.slotOff[i]; }
        out->slotSec[parts] = sec;
        out->slotOff[parts] = off;
        out->slots = UINT16(parts + 1);
        std::memcpy(out->name, own, sizeof own);
        *after = w.index();
        return 0;
    }
    return r < 0 ? r : ERR_FAT_NOT_MATCH_CLUSTER;
}

namespace {

// 1 when a short entry of the directory carries this 11-byte name.
INT32 shortNameTaken(const FAT_DIR* dir, const UINT8* fatName)
{
    SlotWalker w(dir->sb, dir->clus);
    UINT8* s;
    UINT32 sec;
    UINT16 off;
    INT32 r;
    while ((r = w.next(&s, &sec, &off)) == 1) {
        if (s[0] == kEntryEnd) { return 0; }
        // Volume labels count as taken too, since only free slots and long-name parts are passed
        // over.
        if (s[0] != kEntryFree && (s[DIR_Attr] & 0x3F) != FAT_ATTR_LONG_NAME && std::memcmp(s, fatName, 11) == 0) {
            return 1;
        }
    }
    return r;
}

void hex(UINT32 v, int digits, char* out)
{
    for (int i = digits - 1; i >= 0; --i, v >>= 4) { out[i] = "0123456789ABCDEF"[v & 0xF]; }
}

// The short alias of a new entry: hex digits of the time of day, then a free numeric tail.
INT32 makeAlias(const FAT_DIR* dir, UINT8* fatName)
{
    UINT16 date, time1, time2;
    nowFat(&date, &time1);
    nowFat(&date, &time2);
    char base[4], ext[3];
    hex(time1, 4, base);
    hex(time2, 3, ext);
    for (UINT32 n = 1; n <= 99999; ++n) {
        char user[13];
        int len = 0;
        // At 13:45:31 the time word 0x6DAF gives 6DAF~1.DAF. From n = 6 on only two digits stay,
        // as in 6D~6.DAF, so that a five-digit tail still fits in eight characters.
        for (int i = 0; i < (n <= 5 ? 4 : 2); ++i) { user[len++] = base[i]; }
        user[len++] = '~';
        char digits[6];
        int nd = 0;
        for (UINT32 v = n; v != 0; v /= 10) { digits[nd++] = char('0' + v % 10); }
        while (nd > 0) { user[len++] = digits[--nd]; }
        user[len++] = '.';
        for (char c : ext) { user[len++] = c; }
        user[len] = 0;
        if (NameUser2Fat(user, fatName) != 0) { return ERR_FAT_NO_ALIAS; }
        const INT32 taken = shortNameTaken(dir, fatName);
        if (taken < 0) { return taken; }
        if (taken == 0) { return 0; }
    }
    return ERR_FAT_NO_ALIAS;
}

}  // namespace

// Strips blanks at both ends and dots at the end: "  a.txt. " becomes "a.txt" and 5 is returned.
// The names "." and ".." stay whole. 0 means that nothing is left or that the name is too long,
// and in the second case out is not written. out needs room for FAT_NAME_MAX + 17 characters.
UINT32 fat_Trim(const UINT16* name, UINT16* out)
{
    UINT32 n = tcslen(name);
    if (n > FAT_NAME_MAX + 16) { return 0; }
    auto blank = [](UINT16 c) { return c == ' ' || c == '\t'; };
    UINT32 b = 0;
    const bool dots = (n == 1 && name[0] == '.') || (n == 2 && name[0] == '.' && name[1] == '.');
    if (!dots) {
        while (b < n && blank(name[b])) { ++b; }
        while (n > b && (blank(name[n - 1]) || name[n - 1] == '.')) { --n; }
    }
    std::memcpy(out, name + b, (n - b) * sizeof(UINT16));
    out[n - b] = 0;
    return n - b;
}

namespace {

// Devices take whole sectors, so the 32 bytes are merged into a fresh copy and the neighbouring
// entries go back unchanged.
INT32 writeSlot(UINT32 dev, UINT32 sec, UINT16 off, const UINT8* data)
{
    UINT8 b[FAT_SECTOR_SIZE];
    if (readSector(dev, sec, b) != 0) { return ERR_FAT_READ_SEC_FAILED; }
    std::memcpy(b + off, data, 32);
    return writeSector(dev, sec, b);
}

}  // namespace
}  // namespace fat

using namespace fat;

// Cluster 0 stands for the fixed root area that FAT12 and FAT16 keep outside the data clusters.
extern "C" FAT_DIR fat_root_dir(super_block* sb)
{
    return FAT_DIR{sb, sb->u.iFATn == 32 ? sb->u.iFat32RootClus : 0};
}

extern "C" INT32 fat_lookup_entry(const FAT_DIR* dir, const UINT16* name, FAT_ENTRY* out)
{
    if (dir == nullptr || name == nullptr || out == nullptr) { return ERR_FAT_PARAM_ERROR; }
    UINT32 after;
    return fat_do_find_entry(dir, name, false, 0, out, &after);
}

extern "C" INT32 fat_find_first(const FAT_DIR* dir, const UINT16* pattern, FAT_FIND* find, FAT_ENTRY* out)
{
    if (dir == nullptr || pattern == nullptr || find == nullptr || out == nullptr || tcslen(pattern) > FAT_NAME_MAX) {
        return ERR_FAT_PARAM_ERROR;
    }
    find->dir = *dir;
    find->nextIndex = 0;
    // The search keeps its own copy, so the caller's pattern need not outlive this call.
    std::memcpy(find->pattern, pattern, (tcslen(pattern) + 1) * sizeof(UINT16));
    return fat_find_next(find, out);
}

extern "C" INT32 fat_find_next(FAT_FIND* find, FAT_ENTRY* out)
{
    if (find == nullptr || out == nullptr) { return ERR_FAT_PARAM_ERROR; }
    UINT32 after;
    const INT32 r = fat_do_find_entry(&find->dir, find->pattern, true, find->nextIndex, out, &after);
    if (r == 0) { find->nextIndex = after; }
    return r;
}

// Makes an entry without checking whether the name exists, so callers look it up first, as
// fat_open does. The parts are written before the short entry: a cut in between leaves only parts
// that completeFor rejects. out is already changed while slots are sought, and holds a usable
// entry only when 0 is returned.
extern "C" INT32 fat_add_entry(const FAT_DIR* dir, const UINT16* name, UINT8 attr, UINT32 firstClus,
                               UINT32 size, FAT_ENTRY* out)
{
    if (dir == nullptr || name == nullptr || out == nullptr) { return ERR_FAT_PARAM_ERROR; }
    UINT16 longName[FAT_NAME_MAX + 17];
    const UINT32 len = fat_Trim(name, longName);
    if (len == 0 || !fat_is_long_name_valid(longName)) { return ERR_FAT_PARAM_ERROR; }

    UINT8 raw[32] {};
    if (INT32 r = makeAlias(dir, raw); r != 0) { return r; }
    raw[DIR_Attr] = attr;
    stampEntry(raw, true);
    setEntryCluster(raw, firstClus);
    put32(raw + DIR_FileSize, size);

    // Rounds len / 13 up: 13 characters need one part, 14 need two.
    const UINT32 parts = (len * 2 + 25) / 26;
    const UINT32 need = parts + 1;
    // Finds `need` consecutive free slots, growing a chained directory when it has none.
    SlotWalker w(dir->sb, dir->clus);
    UINT32 run = 0;
    UINT8* s;
    UINT16 off;
    UINT32 sec;
    while (run < need) {
        const INT32 r = w.next(&s, &sec, &off);
        if (r < 0) { return r; }
        if (r == 0) {
            // run is kept across the growth, so a run may begin in the old cluster and end in the
            // new one.
            if (INT32 g = w.grow(); g != 0) { return g; }
            continue;
        }
        if (s[0] == kEntryEnd || s[0] == kEntryFree) {
            out->slotSec[run] = sec;
            out->slotOff[run] = off;
            ++run;
        } else {
            run = 0;
        }
    }
    // Long-name parts last-first, then the short entry.
    const UINT8 sum = fat_checksum(raw);
    for (UINT32 i = 0; i < parts; ++i) {
        const UINT32 ord = parts - i;
        UINT8 part[32] {};
        part[0] = UINT8(ord | (i == 0 ? kLastLongPart : 0));
        part[DIR_Attr] = FAT_ATTR_LONG_NAME;
        part[13] = sum;
        for (UINT32 k = 0; k < 13; ++k) {
            const UINT32 at = (ord - 1) * 13 + k;
            // One zero ends the name and 0xFFFF fills the rest; a name of exactly 13 characters
            // fills its part and has no zero.
            const UINT16 c = at < len ? longName[at] : at == len ? 0 : 0xFFFF;
            put16(part + kPartChars[k], c);
        }
        if (INT32 r = writeSlot(dir->sb->s_dev, out->slotSec[i], out->slotOff[i], part); r != 0) { return r; }
    }
    if (INT32 r = writeSlot(dir->sb->s_dev, out->slotSec[parts], out->slotOff[parts], raw); r != 0) { return r; }
    std::memcpy(out->raw, raw, 32);
    out->sec = out->slotSec[parts];
    out->off = out->slotOff[parts];
    out->slots = UINT16(need);
    std::memcpy(out->name, longName, (len + 1) * sizeof(UINT16));
    return 0;
}

extern "C" INT32 fat_remove_entry(const FAT_DIR* dir, const FAT_ENTRY* e)
{
    if (dir == nullptr || e == nullptr || e->slots == 0 || e->slots > 21) { return ERR_FAT_PARAM_ERROR; }
    // The short entry first: a cut after it leaves parts that no entry owns, which readers drop.
    for (INT32 i = e->slots - 1; i >= 0; --i) {
        UINT8 b[FAT_SECTOR_SIZE];
        if (readSector(dir->sb->s_dev, e->slotSec[i], b) != 0) { return ERR_FAT_READ_SEC_FAILED; }
        b[e->slotOff[i]] = kEntryFree;
        if (writeSector(dir->sb->s_dev, e->slotSec[i], b) != 0) { return ERR_FAT_WRITE_SEC_FAILED; }
    }
    return 0;
}

// Only the short entry is written, so the 11 name bytes in raw must stay as they were, or the
// long-name parts would fail the checksum.
extern "C" INT32 fat_rewrite_entry(super_block* sb, const FAT_ENTRY* e)
{
    if (sb == nullptr || e == nullptr) { return ERR_FAT_PARAM_ERROR; }
    return writeSlot(sb->s_dev, e->sec, e->off, e->raw);
}

// Gives 1 for empty, 0 at the first real entry and a negative code on failure, so a caller must
// compare with 1 rather than test for non-zero.
extern "C" INT32 fat_dir_is_empty(const FAT_DIR* dir)
{
    SlotWalker w(dir->sb, dir->clus);
    UINT8* s;
    UINT32 sec;
    UINT16 off;
    INT32 r;
    while ((r = w.next(&s, &sec, &off)) == 1) {
        if (s[0] == kEntryEnd) { return 1; }
        if (s[0] == kEntryFree || s[0] == 0x05 || s[0] == '.' || (s[DIR_Attr] & 0x3F) == FAT_ATTR_LONG_NAME ||
            (s[DIR_Attr] & FAT_ATTR_VOLUME) != 0) {
            continue;
        }
        return 0;
    }
    return r < 0 ? r : 1;
}
