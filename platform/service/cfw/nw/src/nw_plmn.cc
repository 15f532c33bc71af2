// Operator identities: six digits, one a byte (MCC 1-3, MNC 1-3, 0x0F as the third MNC digit of
// a two-digit MNC), and the stack's three-byte PLMN packing of TS 24.008.
#include "cfw_errors.h"
#include "cfw_nw.h"

extern "C" UINT32 PlmnApi2Array(const UINT8* pLAI, UINT8* nOperatorId)
{
    if (pLAI == nullptr || nOperatorId == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    nOperatorId[0] = pLAI[0] & 0x0F;
    nOperatorId[1] = pLAI[0] >> 4;
    nOperatorId[2] = pLAI[1] & 0x0F;
    nOperatorId[3] = pLAI[2] & 0x0F;
    nOperatorId[4] = pLAI[2] >> 4;
    nOperatorId[5] = pLAI[1] >> 4;
    return ERR_SUCCESS;
}

extern "C" UINT32 plmnArray2Api(const UINT8* nOperatorId, UINT8* pLAI)
{
    if (pLAI == nullptr || nOperatorId == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    pLAI[0] = static_cast<UINT8>((nOperatorId[1] & 0x0F) << 4 | (nOperatorId[0] & 0x0F));
    pLAI[1] = static_cast<UINT8>((nOperatorId[5] & 0x0F) << 4 | (nOperatorId[2] & 0x0F));
    pLAI[2] = static_cast<UINT8>((nOperatorId[4] & 0x0F) << 4 | (nOperatorId[3] & 0x0F));
    return ERR_SUCCESS;
}
