// The phonebook reference file's records: the real identifiers of the phonebook's files.
#include "sim_usim.h"

#include "sim_file_table.h"

#include "sxs_io.h"

// Keeps a copy per SIM of the file table's phonebook rows and adjusts it from the card's reference
// records. Usim_InitPbkTables must fill a SIM's copy first, since Usim_DecodePbrRecord rewrites
// only the low byte of a file's identifier, in the address and in the path. Rows a record does not
// name keep the values they had.
EfAddress_t Usim_ADNAddress[2][SIM_PBK_ROW_QTY];
u8 Usim_ADNPath[2][SIM_PBK_ROW_QTY][6];

namespace {

constexpr u32 kSimTrace = SXS_TRC_MODULE(9) | SXS_TRC_LEVEL(1);
constexpr u8 kRowsPerPhonebook = 28;

// Rows (from 148) of the phonebook under DF TELECOM; the one under the application follows.
enum Row : u8 {
    kPbr = 0, kIap, kIap1, kAdn, kAdn1, kExt1, kPbc, kPbc1, kGrp, kGrp1, kAas, kGas, kAnrA, kAnrB, kAnrC, kAnrA1, kAnrB1,
    kAnrC1, kSne, kSne1, kCcp1, kUid, kUid1, kPsc, kCc, kPuid, kEmail, kEmail1,
};
static_assert(kEmail1 + 1 == kRowsPerPhonebook);

// Index 5 is the last byte of a six-byte path such as 7F10 5F3A 4F30; address and path change
// together so they name the same file.
void SetRow(u8 sim, u8 row, u8 low)
{
    Usim_ADNAddress[sim][row].EfAddress[1] = low;
    Usim_ADNPath[sim][row][5] = low;
}

}  // namespace

extern "C" void Usim_InitPbkTables(u8 SimId)
{
    if (SimId > 1) { return; }
    for (u8 row = 0; row < SIM_PBK_ROW_QTY; ++row) {
        Usim_ADNAddress[SimId][row] = sim_ElementaryFileAddress[SIM_PBK_FIRST_ROW + row];
        for (int k = 0; k < 6; ++k) { Usim_ADNPath[SimId][row][k] = sim_FilePath[SIM_PBK_FIRST_ROW + row][k]; }
    }
}

extern "C" BOOL Usim_DecodePbrRecord(const u8* data, u16 length, u8 RecordNum, u8 flag, u8 SimId)
{
    if (RecordNum < 1 || RecordNum > 2 || flag > 1 || SimId > 1) {
        sxs_fprintf(kSimTrace, "PBR record %d flag %d SIM %d not decoded", RecordNum, flag, SimId);
        return FALSE;
    }
    const bool second = RecordNum == 2;
    const u8 base = static_cast<u8>(flag * kRowsPerPhonebook);
    const u8 anr[2][3] = {{kAnrA, kAnrB, kAnrC}, {kAnrA1, kAnrB1, kAnrC1}};
    unsigned anrSeen = 0;
    u16 i = 0;
    while (i < length) {
        const u8 tag = data[i];
        // Reaching the filler byte is the only way to TRUE; rows set before a FALSE return stay
        // changed.
        if (tag == 0xFF) { return TRUE; }
        // Only the template's two header bytes are skipped, so its members are read by this same
        // loop.
        if (tag == 0xA8 || tag == 0xA9 || tag == 0xAA) {
            i = static_cast<u16>(i + 2);
            continue;
        }
        // C0 03 4F 3A 01 passes: low becomes 3A and the next tag is five bytes on.
        if (tag < 0xC0 || tag > 0xCB || i + 4u > length || data[i + 1] < 2 || i + 2u + data[i + 1] > length) { return FALSE; }
        const u8 low = data[i + 3];
        int row = -1;
        switch (tag) {
        case 0xC0: row = second ? kAdn1 : kAdn; break;
        case 0xC1: row = second ? kIap1 : kIap; break;
        case 0xC2: row = kExt1; break;
        case 0xC3: row = second ? kSne1 : kSne; break;
        // Repeated C4 objects take the A, B and C rows in order; a fourth gets -1 and is passed
        // over.
        case 0xC4: row = anrSeen < 3 ? anr[second][anrSeen] : -1; ++anrSeen; break;
        case 0xC5: row = second ? kPbc1 : kPbc; break;
        case 0xC6: row = second ? kGrp1 : kGrp; break;
        case 0xC7: row = kAas; break;
        case 0xC8: row = kGas; break;
        case 0xC9: row = second ? kUid1 : kUid; break;
        case 0xCA: row = second ? kEmail1 : kEmail; break;
        case 0xCB: row = kCcp1; break;
        }
        if (row >= 0) { SetRow(SimId, static_cast<u8>(base + row), low); }
        i = static_cast<u16>(i + 2 + data[i + 1]);
    }
    return FALSE;
}
