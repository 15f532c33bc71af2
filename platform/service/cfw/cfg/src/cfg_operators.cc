// The built-in operator names: MCC and MNC as six decimal digits, one a byte, 0x0F in the last
// for a two-digit MNC; the Indian circles of MCC 404 and 405 with their company names.
#include <cstring>
#include <iterator>

#include "cfw_cfg.h"
#include "cfw_errors.h"

namespace {

// Looks up built-in operators by position, by six-byte id or by name, and the Indian circles by
// id. Each lookup is a linear scan or a direct index over constant tables, so the first matching
// row wins and no state is kept. The pointers handed out lead into those tables with const cast
// away: callers must neither write through them nor free them. Ids are compared as digit values,
// not as characters, and the caller must supply all six bytes.
struct OPER_INFO {
    UINT8 OperatorId[6];
    const char* OperatorName;
};

struct SPECIAL_OPER_INFO {
    const char* CompanyName;
    UINT8 OperatorId[6];
    const char* OperatorName;
};

// Row order matters to the name lookup: "ChinaMobile" stands in three rows, and the first, 460 00,
// is the id returned for it. A new row belongs before the closing one, whose null name marks the
// end.
constexpr OPER_INFO OperatorInfo[] = {
    {{4, 6, 0, 0, 0, 0x0F}, "ChinaMobile"},
    {{4, 6, 0, 0, 1, 0x0F}, "ChinaUnicom"},
    {{4, 6, 0, 0, 2, 0x0F}, "ChinaMobile"},
    {{4, 6, 0, 0, 3, 0x0F}, "ChinaTelecom"},
    {{4, 6, 0, 0, 7, 0x0F}, "ChinaMobile"},
    {{4, 6, 6, 0, 1, 0x0F}, "FarEasTone"},
    {{4, 6, 6, 9, 2, 0x0F}, "Chunghwa"},
    {{4, 5, 4, 0, 0, 0x0F}, "CSL"},
    {{4, 0, 4, 8, 2, 0x0F}, "IDEA"},
    {{4, 5, 6, 0, 6, 0x0F}, "Smart"},
    {{2, 6, 2, 0, 1, 0x0F}, "T-Mobile D"},
    {{2, 6, 2, 0, 2, 0x0F}, "Vodafone D2"},
    {{2, 3, 4, 1, 5, 0x0F}, "Vodafone UK"},
    {{2, 0, 8, 0, 1, 0x0F}, "Orange F"},
    {{3, 1, 0, 2, 6, 0}, "T-Mobile US"},
    {{3, 3, 4, 0, 5, 0}, "Iusacell"},
    {{0, 0, 0, 0, 0, 0}, nullptr},
};

constexpr SPECIAL_OPER_INFO SpecialOperatorInfo[] = {
    {"Haryana", {4, 0, 4, 0, 1, 0x0F}, "Vodafone IN"},
    {"Punjab", {4, 0, 4, 0, 2, 0x0F}, "AirTel"},
    {"Maharashtra", {4, 0, 5, 9, 2, 9}, "Uninor"},
    {"", {0, 0, 0, 0, 0, 0}, ""},
};

}  // namespace

extern "C" UINT32 CFW_CfgNwGetOperatorInfo(UINT8** pOperatorId, UINT8** pOperatorName, UINT32 nIndex)
{
    if (pOperatorId == nullptr || pOperatorName == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    // The closing row is left out of the count: 17 rows give valid indexes 0 to 15 for the 16
    // operators. Callers can list them all by counting up until this error. Past the end the name
    // is set to null, but *pOperatorId keeps its old value.
    if (nIndex >= std::size(OperatorInfo) - 1) {
        *pOperatorName = nullptr;
        return ERR_CFW_NOT_EXIST_OPERATOR_ID;
    }
    *pOperatorId = const_cast<UINT8*>(OperatorInfo[nIndex].OperatorId);
    *pOperatorName = reinterpret_cast<UINT8*>(const_cast<char*>(OperatorInfo[nIndex].OperatorName));
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_CfgNwGetOperatorName(const UINT8* pOperatorId, UINT8** pOperatorName)
{
    if (pOperatorId == nullptr || pOperatorName == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    for (const OPER_INFO& o : OperatorInfo) {
        // The null test keeps the closing row from matching. The sixth byte counts too, so 310 260
        // is found only with 0 there, not with 0x0F.
        if (o.OperatorName != nullptr && std::memcmp(o.OperatorId, pOperatorId, 6) == 0) {
            *pOperatorName = reinterpret_cast<UINT8*>(const_cast<char*>(o.OperatorName));
            return ERR_SUCCESS;
        }
    }
    *pOperatorName = nullptr;
    return ERR_CFW_NOT_EXIST_OPERATOR_ID;
}

extern "C" UINT32 CFW_CfgNwGetOperatorId(UINT8** pOperatorId, const UINT8* pOperatorName)
{
    if (pOperatorId == nullptr || pOperatorName == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    for (const OPER_INFO& o : OperatorInfo) {
        // The null test comes first because CFW_Cfg_strcmp reports null only as a mismatch. Blanks
        // in the given name don't matter, so "VodafoneUK" finds 234 15.
        if (o.OperatorName != nullptr && CFW_Cfg_strcmp(o.OperatorName, reinterpret_cast<const char*>(pOperatorName)) == 0) {
            *pOperatorId = const_cast<UINT8*>(o.OperatorId);
            return ERR_SUCCESS;
        }
    }
    *pOperatorId = nullptr;
    return ERR_CFW_NOT_EXIST_OPERATOR_NAME;
}

// Gives the first column of the matching row, for example "Maharashtra" for 405 929. On a miss
// *Company is left untouched, unlike the results of the two operator searches, so callers must
// check the return value.
extern "C" UINT32 CFW_CfgNwGetCompanyName(const UINT8* pOperatorId, UINT8** Company)
{
    if (pOperatorId == nullptr || Company == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    for (const SPECIAL_OPER_INFO& o : SpecialOperatorInfo) {
        // This test must precede the id compare, so that a row without an operator name ends the
        // search and never matches.
        if (o.OperatorName[0] == '\0') { break; }
        if (std::memcmp(o.OperatorId, pOperatorId, 6) == 0) {
            *Company = reinterpret_cast<UINT8*>(const_cast<char*>(o.CompanyName));
            return ERR_SUCCESS;
        }
    }
    return ERR_CFW_NOT_EXIST_OPERATOR_ID;
}
