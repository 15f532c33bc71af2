// The background-scan slots of the current SIM and the comparator of cell records by ARFCN.
#include "rr_cell.h"
#include "rr_ctx.h"

namespace {

rri_Data_t& Rri() { return pRRCtx->Rri; }

// Empty slots are skipped before match runs, so a match function may read its cell without a null
// test. The first hit in slot order wins.
rr_Cell_t* ScanCellWhere(bool (*match)(const rr_Cell_t*, u16), u16 arfcn)
{
    for (rr_Cell_t* cell : Rri().ScanCell) {
        if (cell != nullptr && match(cell, arfcn)) { return cell; }
    }
    return nullptr;
}

}  // namespace

// The key comes first and the record second, and Arfcn must point to a u16.
extern "C" BOOL rri_CellCmp(void* Arfcn, void* Cell)
{
    return static_cast<const rr_Cell_t*>(Cell)->Arfcn == *static_cast<const u16*>(Arfcn) ? TRUE : FALSE;
}

extern "C" rr_Cell_t* rri_FindScanCellByArfcn(u16 Arfcn)
{
    return ScanCellWhere(
        [](const rr_Cell_t* c, u16 a) { return c->Arfcn == a && (c->Status & RR_CELL_SCAN_RECORD) != 0; }, Arfcn);
}

// The loop takes each slot by reference so that the array entry itself is cleared. The cell is not
// freed here, and only the first slot holding it is emptied.
extern "C" void rri_SetScanCellNull(const rr_Cell_t* Cell)
{
    for (rr_Cell_t*& slot : Rri().ScanCell) {
        if (slot == Cell) {
            slot = nullptr;
            return;
        }
    }
}

extern "C" BOOL rri_HasScanCell(void)
{
    return ScanCellWhere([](const rr_Cell_t*, u16) { return true; }, 0) != nullptr ? TRUE : FALSE;
}

// The null test on the slot makes a null Cell answer FALSE instead of matching an empty slot.
extern "C" BOOL rri_IsScanCell(const rr_Cell_t* Cell)
{
    for (const rr_Cell_t* slot : Rri().ScanCell) {
        if (slot != nullptr && slot == Cell) { return TRUE; }
    }
    return FALSE;
}

extern "C" BOOL rri_NeedWaitScanResult(void)
{
    return ScanCellWhere([](const rr_Cell_t* c, u16) { return (c->Status & RR_CELL_BCCH_READING) != 0; }, 0) != nullptr
               ? TRUE
               : FALSE;
}
