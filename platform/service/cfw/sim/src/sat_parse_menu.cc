// Parsers of SET UP MENU and SELECT ITEM (TS 102 223 6.6.7, 6.6.8): the alpha identifier and
// the items, linked in the order the card sent them.
#include "sat_records.h"
#include "sat_walk.h"

using namespace sat;

namespace {

constexpr UINT8 kItemTag = 0x0F;
// The most items a command can hold: each takes at least three octets.
constexpr UINT32 kMaxItems = 86;

struct Menu {
    AlphaIden alpha{};
    bool hasAlpha = false;
    Item items[kMaxItems]{};
    UINT32 nItems = 0;
    bool emptyItem = false;     // an item object of length 0 ended the list
};

// The items from the walk's position: as many as follow, up to an empty one.
void TakeItems(Walk& w, Menu& m)
{
    while (m.nItems < kMaxItems && w.Take(getItem, m.items[m.nItems])) { ++m.nItems; }
    m.emptyItem = w.TakeEmpty(kItemTag);
}

// The objects after the items that the record has no field for.
void SkipTrailing(Walk& w, bool defaultItem)
{
    ItemsNAI nai{};
    ItemIdentifier item{};
    IconIden icon{};
    ItemIconIdenList icons{};
    (void)w.Take(getItemsNextActionIndicator, nai);
    if (defaultItem) { (void)w.Take(getItemIdentifier, item); }
    (void)w.Take(getIconIdentifier, icon);
    (void)w.Take(getItemIconIdenList, icons);
}

UINT32 Build(void** pRecord, const Menu& m, UINT32 nItems)
{
    UINT32 strings = Room(m.alpha.Length);
    for (UINT32 i = 0; i < nItems; ++i) { strings += sizeof(CFW_SAT_ITEM_LIST) + Room(TextLength(m.items[i].Length)); }
    Block b;
    if (!b.Allocate(sizeof(CFW_SAT_MENU_RSP_LIST), strings)) { return kNoMemory; }
    auto* r = b.Record<CFW_SAT_MENU_RSP_LIST>();
    r->nAlphaLen = m.alpha.Length;
    r->pAlphaStr = b.Copy(m.alpha.AlphaIdentifier, m.alpha.Length);
    CFW_SAT_ITEM_LIST** link = &r->pItemList;
    for (UINT32 i = 0; i < nItems; ++i) {
        auto* item = reinterpret_cast<CFW_SAT_ITEM_LIST*>(b.Reserve(sizeof(CFW_SAT_ITEM_LIST)));
        const UINT8 n = TextLength(m.items[i].Length);
        item->nItemID = m.items[i].Identifier;
        item->nItemLen = n;
        item->pItemStr = b.Copy(m.items[i].TextString, n);
        *link = item;
        link = &item->pNextItem;
    }
    *pRecord = b.Release();
    return 0;
}

}  // namespace

extern "C" UINT32 fetchSetupMenu(void** pRecord, const UINT8* pInput, UINT32 nLength)
{
    if (pRecord == nullptr || pInput == nullptr || nLength == 0) { return kMalformed; }
    Walk w(pInput, nLength);
    Menu m;
    if (!w.Take(getAlphaIden, m.alpha) || !w.More()) { return kMalformed; }
    TakeItems(w, m);
    if (m.emptyItem) {
        // The card removes its menu: the alpha identifier and no item.
        m.nItems = 0;
    } else {
        SkipTrailing(w, false);
    }
    if (w.Malformed()) { return kMalformed; }
    return Build(pRecord, m, m.nItems);
}

extern "C" UINT32 fetchSelectItem(void** pRecord, const UINT8* pInput, UINT32 nLength)
{
    if (pRecord == nullptr || pInput == nullptr || nLength == 0) { return kMalformed; }
    Walk w(pInput, nLength);
    Menu m;
    (void)w.Take(getAlphaIden, m.alpha);
    TakeItems(w, m);
    if (!m.emptyItem) { SkipTrailing(w, true); }
    if (w.Malformed()) { return kMalformed; }
    return Build(pRecord, m, m.nItems);
}
