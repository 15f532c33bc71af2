// The network a cell belongs to, from the location area of its reselection parameters.
#include "rr_cell.h"

#include <cstring>

extern "C" BOOL rr_CheckCountry(const rr_Cell_t* Cell, const u8* Plmn)
{
    const rr_ReselPar_t* r = Cell->ReselP;
    return r != nullptr && r->Lai[0] == Plmn[0] && (r->Lai[1] & 0x0F) == (Plmn[1] & 0x0F) ? TRUE : FALSE;
}

extern "C" BOOL rr_CheckPlmn(const rr_Cell_t* Cell, const u8* Plmn)
{
    const rr_ReselPar_t* r = Cell->ReselP;
    return r != nullptr && std::memcmp(r->Lai, Plmn, 3) == 0 ? TRUE : FALSE;
}
