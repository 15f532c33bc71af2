// The stack's file numbers: the SIM service names a card file by its row in the stack's file
// table, and finds the row of a 3GPP file identifier here.
#include "sim_core_internal.h"
#include "sim_file_table.h"
#include "sim_usim.h"

namespace {

constexpr UINT16 Id(const u8 (&octets)[2]) { return static_cast<UINT16>(octets[0] << 8 | octets[1]); }

struct Fixed {
    UINT16 id;
    UINT16 row;
};
// The MF's files and the files after the phonebook rows, reached by identifier on both card kinds.
constexpr Fixed kFixed[] = {{0x2F00, 146}, {0x2F05, 54},  {0x2F06, 147}, {0x2FE2, 53},  {0x6FDE, 205}, {0x6FDF, 206},
                            {0x6FE2, 207}, {0x6FE3, 208}, {0x6FE4, 209}, {0x6FE6, 210}, {0x6FE7, 211}, {0x6FE8, 212}};
// Files of the USIM's DF TELECOM sub-directories (the ones the stack's table names by row).
constexpr Fixed kGsmAccess[] = {{0x4F20, 142}, {0x4F52, 143}, {0x4F63, 144}, {0x4F64, 145}};
constexpr Fixed kMexe[] = {{0x4F40, 138}, {0x4F42, 139}, {0x4F43, 140}, {0x4F41, 141}};

constexpr UINT16 kUsimAdf = 0x7FFF;
constexpr UINT16 kUsimAdn = 0x6F3A;
constexpr UINT16 kPathPhonebook = 0x5F3A, kPathGsmAccess = 0x5F3B, kPathMexe = 0x5F3C;
constexpr UINT16 kAppPhonebookFirstRow = 176;

template <size_t N>
UINT16 Lookup(const Fixed (&table)[N], UINT16 id)
{
    for (const Fixed& f : table) {
        if (f.id == id) { return f.row; }
    }
    return CFW_SIM_FILE_UNKNOWN;
}

// The first row of the USIM application, and the first of its rows past its 6Fxx files.
struct UsimRows {
    UINT16 firstEf, first4F;
};
UsimRows FindUsimRows()
{
    UsimRows rows{SIM_FILE_ROW_QTY, SIM_FILE_ROW_QTY};
    for (UINT16 r = 0; r < SIM_FILE_ROW_QTY; ++r) {
        if (Id(sim_ElementaryFileAddress[r].DfAddress) == kUsimAdf) {
            rows.firstEf = r;
            break;
        }
    }
    for (UINT16 r = rows.firstEf; r < SIM_FILE_ROW_QTY; ++r) {
        if (sim_ElementaryFileAddress[r].EfAddress[0] != 0x6F) {
            rows.first4F = r;
            break;
        }
    }
    return rows;
}

UINT16 SearchTable(UINT16 id, UINT16 from, UINT16 to)
{
    for (UINT16 r = from; r < to && r < SIM_FILE_ROW_QTY; ++r) {
        if (Id(sim_ElementaryFileAddress[r].EfAddress) == id) { return r; }
    }
    return CFW_SIM_FILE_UNKNOWN;
}

// The stack's per-SIM copy of the phonebook rows, filled from the card's PBR records.
UINT16 SearchPhonebook(UINT16 id, CFW_SIM_ID sim)
{
    const UINT16 first = g_cfw_sim_adn_status[sim] != 0 ? kAppPhonebookFirstRow : SIM_PBK_FIRST_ROW;
    for (UINT16 r = first; r < SIM_PBK_FIRST_ROW + SIM_PBK_ROW_QTY; ++r) {
        if (Id(Usim_ADNAddress[sim][r - SIM_PBK_FIRST_ROW].EfAddress) == id) { return r; }
    }
    return CFW_SIM_FILE_UNKNOWN;
}

}  // namespace

extern "C" UINT16 CFW_GetStackSimFileID(UINT16 n3GppFileID, UINT16 EFPath, CFW_SIM_ID nSimID)
{
    if (nSimID >= CFW_SIM_COUNT) { return CFW_SIM_FILE_UNKNOWN; }
    const UINT16 fixed = Lookup(kFixed, n3GppFileID);
    if (fixed != CFW_SIM_FILE_UNKNOWN) { return fixed; }
    const UsimRows rows = FindUsimRows();
    if (!CFW_GetSimType(nSimID)) { return SearchTable(n3GppFileID, 0, rows.firstEf); }
    if ((n3GppFileID >> 8) == 0x6F) {
        return n3GppFileID == kUsimAdn ? static_cast<UINT16>(API_SIM_EF_ADN) : SearchTable(n3GppFileID, rows.firstEf, rows.first4F);
    }
    switch (EFPath) {
    case kPathPhonebook:
        return SearchPhonebook(n3GppFileID, nSimID);
    case kPathGsmAccess:
        return Lookup(kGsmAccess, n3GppFileID);
    case kPathMexe:
        return Lookup(kMexe, n3GppFileID);
    default:
        return CFW_SIM_FILE_UNKNOWN;
    }
}
