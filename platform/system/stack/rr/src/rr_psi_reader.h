// What the packet system information readers share: the bounded reader over a message's body
// and the status bits that only the serving cell raises.
#pragma once

#include "rr_ctx.h"
#include "rr_mac_reader.h"

namespace rr_psi {

// A {0 | 1 ...} part or a {1 ...} ** 0 repetition that starts before the end of the body.
inline bool Present(MacReader& r) { return r.Left() > 0 && r.Bit() == 1; }
inline bool Serving(const rr_Cell_t* cell) { return cell == pRRCtx->MainCell; }
inline void RaiseStatus(rr_Cell_t* cell, u16 bits)
{
    if (Serving(cell)) { cell->Status |= bits; }
}
template <typename T, typename V>
void Put(T& field, V value, bool& changed)
{
    if (field != static_cast<T>(value)) {
        field = static_cast<T>(value);
        changed = true;
    }
}

// The reader of a body of Len bits from bit 0 of Buffer, placed at *NewOfs.
inline MacReader At(const u8* buffer, u16 len, u16 ofs)
{
    MacReader r(buffer, 0, len);
    r.Skip(ofs);
    return r;
}

// The body of the message RR handles: its octets and its length in bits, both within the block.
struct Body {
    const u8* data = nullptr;
    u16 bits = 0;
};
// PSI skip the octet of MESSAGE_TYPE and PAGE_MODE after DataOffset; orders start at DataOffset.
Body PsiBody();
Body OrderBody(u16& firstBit);

// Neighbour parameters (rr_psi_ncell.cc): a Cell Selection struct after its BSIC, and the
// Neighbour cell parameters struct that appends its cells to List, *Prev the template in and
// the last cell's parameters out. FALSE when the list is full or memory short.
void StoreCellSelectStruct(MacReader& r, rr_ReselPar_t* ReselP);
bool StoreNCellParamStruct(MacReader& r, rri_NCellParList_t& List, const rr_ReselPar_t*& Prev);
// Appends N cells to the list, their parameters NULL; the first new index, or -1 when they do
// not fit (the list unchanged).
int GrowNCellParList(rri_NCellParList_t& List, u32 N);
rr_ReselPar_t* NewReselFrom(const rr_ReselPar_t* from);
// The cells of a neighbour struct whose first cell is read (its parameters First.ReselP, the
// list's to free on failure): each further one reads FREQUENCY_DIFF, BSIC and its Cell Selection
// struct, after a 1 when OptionalSelect. Without a list (a walk) nothing is stored.
bool AppendCells(MacReader& r, rri_NCellParList_t* list, rri_NCellParam_t first, u8 more, u8 diffBits,
                 bool optionalSelect, const rr_ReselPar_t*& prev);

}  // namespace rr_psi

namespace rr_psi {

// The cell's parameters as they were before a message was read: a message that turns out to
// end inside its mandatory fields puts them back, so that it changes nothing. Only for readers
// that change no heap block before they know the message is whole.
class CellUndo {
public:
    explicit CellUndo(rr_Cell_t* cell);
    ~CellUndo();
    CellUndo(const CellUndo&) = delete;
    CellUndo& operator=(const CellUndo&) = delete;
    // FALSE (traced, the cell restored) when the reader ran past the body.
    bool Whole(const MacReader& r, const char* what);

private:
    rr_Cell_t* cell_;
    rr_Cell_t cellCopy_;
    rr_ReselPar_t reselCopy_;
    rr_ServPar_t* servCopy_;
};

}  // namespace rr_psi
