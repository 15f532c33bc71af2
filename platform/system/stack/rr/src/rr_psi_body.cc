// The body of a packet system information message or an order, inside the block that holds it.
#include <cstring>

#include "itf_il.h"
#include "rr_heap.h"
#include "rr_psi_reader.h"
#include "rr_trace.h"
#include "sxr_mem.h"

namespace rr_psi {

namespace {

// The message's octets: DataLen, never past the block's data area.
u16 Octets(const IlBody_t* body)
{
    const u32 block = sxr_GetMemSize(pRRCtx->RecMsg);
    // Guards the unsigned subtraction: a block shorter than the header would otherwise wrap to a
    // huge room.
    const u32 room = block > IL_MSG_DATA_START ? block - IL_MSG_DATA_START : 0;
    if (body->DataLen > room) {
        sxs_fprintf(RR_TRC_ERR, "RR: control message of %u octets in a block of %lu", body->DataLen,
                    static_cast<unsigned long>(room));
        return static_cast<u16>(room);
    }
    return body->DataLen;
}

}  // namespace

// The body points into the received block, so it is valid only as long as RecMsg is.
Body PsiBody()
{
    const IlBody_t* body = il_Body(pRRCtx->RecMsg);
    const u16 octets = Octets(body);
    // DataOffset is in bits and is rounded up to whole octets: 8 skips one octet, 9 skips two.
    const u16 skipped = static_cast<u16>((body->DataOffset + 7) / 8);
    if (skipped >= octets) { return {}; }
    return {body->Data + skipped, static_cast<u16>((octets - skipped) * 8)};
}

// Unlike PsiBody, keeps the data's start and hands out the exact bit offset, since an order may
// begin inside an octet.
Body OrderBody(u16& firstBit)
{
    const IlBody_t* body = il_Body(pRRCtx->RecMsg);
    const u16 octets = Octets(body);
    firstBit = body->DataOffset;
    if (firstBit >= octets * 8) { return {}; }
    return {body->Data, static_cast<u16>(octets * 8)};
}

}  // namespace rr_psi

namespace rr_psi {

// The copies are shallow. Code run before Whole must not free or replace lists these structures
// point to, or a rollback would bring back dangling pointers.
CellUndo::CellUndo(rr_Cell_t* cell) : cell_(cell), cellCopy_(*cell), reselCopy_{}, servCopy_(nullptr)
{
    if (cell->ReselP != nullptr) { reselCopy_ = *cell->ReselP; }
    if (cell->ServP != nullptr) {
        servCopy_ = rr_Alloc<rr_ServPar_t>(sizeof(rr_ServPar_t));
        if (servCopy_ != nullptr) { std::memcpy(servCopy_, cell->ServP, sizeof(rr_ServPar_t)); }
    }
}

CellUndo::~CellUndo() { rr_Free(servCopy_); }

// Call it after the last field: reads past the end show up only as a negative Left(), and this
// then restores the cell.
bool CellUndo::Whole(const MacReader& r, const char* what)
{
    if (r.Left() >= 0) { return true; }
    sxs_fprintf(RR_TRC_ERR, "RR: %s of cell %u ends inside its fields, ignored", what, cell_->Arfcn);
    rr_ReselPar_t* resel = cell_->ReselP;
    rr_ServPar_t* serv = cell_->ServP;
    *cell_ = cellCopy_;
    if (resel != nullptr) { *resel = reselCopy_; }
    if (serv != nullptr && servCopy_ != nullptr) { std::memcpy(serv, servCopy_, sizeof(rr_ServPar_t)); }
    return false;
}

}  // namespace rr_psi
