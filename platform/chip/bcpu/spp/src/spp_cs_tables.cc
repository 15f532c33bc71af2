// Coding parameters of each coding type (TS 45.003): CRC or parity, convolutional code with its
// puncturing, coder sizes and the AMR source steps.
#include <initializer_list>

#include "bb_accel.h"
#include "spp_tables.h"

namespace {

// Indices into g_sppVitacPolyres.
enum : UINT32 { SYS = 0, G0 = 1, G1 = 2, G2 = 3, G3 = 4, G4 = 5, G5 = 6, G6 = 7 };

constexpr UINT32 Sel(std::initializer_list<UINT32> outputs)
{
    UINT32 sel = 0, j = 0;
    for (UINT32 o : outputs) { sel |= o << (3 * j++); }
    return sel;
}

// A feed-forward code of constraint length k.
constexpr SPAL_CONV_CODE_T Fir(UINT32 k, std::initializer_list<UINT32> outputs, const UINT32* punct = nullptr)
{
    return {k | (static_cast<UINT32>(outputs.size()) << BB_CODE_N_SHIFT), Sel(outputs), punct, g_sppVitacPolyres};
}

// A recursive systematic code (the AMR codes), fed back through feedback.
constexpr SPAL_CONV_CODE_T Rec(UINT32 k, UINT32 feedback, std::initializer_list<UINT32> outputs, const UINT32* punct)
{
    return {k | (static_cast<UINT32>(outputs.size()) << BB_CODE_N_SHIFT) | BB_CODE_RECURSIVE | (feedback << BB_CODE_FEEDBACK_SHIFT),
            Sel(outputs), punct, g_sppVitacPolyres};
}

constexpr SPAL_CONV_CODE_T kNone = {0, 0, nullptr, g_sppVitacPolyres};
constexpr SPAL_CONV_CODE_T kRate2 = Fir(5, {G0, G1});
constexpr SPAL_CONV_CODE_T kRate3 = Fir(5, {G1, G2, G3});
constexpr SPAL_CONV_CODE_T kSid = Rec(5, G3, {G1, G2, SYS, SYS}, nullptr);

constexpr SPAL_CRC_T kCrcNone = {0, 0};
constexpr SPAL_CRC_T kRach6 = {6, 0x2F};        // D^6 + D^5 + D^3 + D^2 + D + 1
constexpr SPAL_CRC_T kSch10 = {10, 0x175};      // D^10 + D^8 + D^6 + D^5 + D^4 + D^2 + 1
constexpr SPAL_CRC_T kFire40 = {40, 0x0004820009ull};   // (D^23 + 1)(D^17 + D^3 + 1)
constexpr SPAL_CRC_T kCrc16 = {16, 0x1021};     // D^16 + D^12 + D^5 + 1
constexpr SPAL_CRC_T kParity3 = {3, 0x3};       // D^3 + D + 1
constexpr SPAL_CRC_T kAmr6 = {6, 0x2F};         // D^6 + D^5 + D^3 + D^2 + D + 1
constexpr SPAL_CRC_T kAmr14 = {14, 0x202D};     // D^14 + D^13 + D^5 + D^3 + D^2 + 1

}  // namespace

// The polynomials of TS 45.003: G0 = 1 + D3 + D4, G1 = 1 + D + D3 + D4, G2 = 1 + D2 + D4,
// G3 = 1 + D + D2 + D3 + D4, G4 = 1 + D2 + D3 + D5 + D6, G5 = 1 + D + D4 + D6,
// G6 = 1 + D + D2 + D3 + D4 + D6 (coefficient of D^k in bit k); 0 = systematic output.
extern "C" const UINT32 g_sppVitacPolyres[8] = {0, 0x19, 0x1B, 0x15, 0x1F, 0x6D, 0x53, 0x5F};

extern "C" const SPAL_CRC_T g_sppEfrCrc = {8, 0x1D};    // D^8 + D^4 + D^3 + D^2 + 1
extern "C" const SPAL_CRC_T g_sppFireCrc = kFire40;

extern "C" const SPAL_CRC_T g_sppCsCrcParam[SPP_CS_ROW_QTY] = {
    kRach6, kRach6, kSch10, kFire40, kCrc16, kCrc16, kCrc16,
    kCrcNone, kCrcNone, kCrcNone, kCrcNone, kCrcNone, kCrcNone, kCrcNone, kCrcNone, kCrcNone, kCrcNone, kCrcNone, kCrcNone,
    kParity3, kParity3, kParity3,                                    // 19-21 HS, FS, EFS
    kCrcNone, kCrcNone, kCrcNone, kCrcNone, kCrcNone, kCrcNone,      // 22-27 circuit data
    kAmr6, kAmr6, kAmr6, kAmr6, kAmr6, kAmr6, kAmr6, kAmr6,          // 28-35 AFS
    kAmr6, kAmr6, kAmr6, kAmr6, kAmr6, kAmr6,                        // 36-41 AHS
    kAmr14, kAmr14, kAmr14, kAmr14,                                  // 42-45
};

extern "C" const SPP_CS_CONV_PARAM_T g_sppCsConvParam[SPP_CS_ROW_QTY] = {
    {14, 36}, {17, 36}, {35, 78}, {224, 456}, {290, 456}, {334, 456}, {0, 456},
    {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
    {98, 211}, {185, 378}, {185, 378},
    {72, 228}, {240, 456}, {72, 456}, {148, 456}, {240, 456}, {290, 456},   // 22-27, H2.4: per half
    {250, 448}, {210, 448}, {165, 448}, {154, 448}, {140, 448}, {124, 448}, {109, 448}, {101, 448},
    {129, 188}, {126, 196}, {116, 200}, {108, 208}, {97, 212}, {89, 212},
    {49, 212}, {49, 212}, {49, 212}, {49, 212},
};

extern "C" const SPAL_CONV_CODE_T g_sppVitacDecParam[SPP_CS_ROW_QTY] = {
    kRate2, Fir(5, {G0, G1}, g_sppPunctRach11), kRate2, kRate2,
    Fir(5, {G0, G1}, g_sppPunctCs2), Fir(5, {G0, G1}, g_sppPunctCs3), kNone,
    kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
    Fir(7, {G4, G5, G6}, g_sppPunctHr), kRate2, kRate2,
    kRate3, Fir(5, {G0, G1}, g_sppPunctF96), Fir(5, {G1, G2, G3, G1, G2, G3}), kRate3,   // H2.4, H4.8, F2.4, F4.8
    Fir(5, {G0, G1}, g_sppPunctF96), Fir(5, {G0, G1}, g_sppPunctF144),                  // F9.6, F14.4
    Rec(5, G0, {SYS, G1}, g_sppPunctAfs122),             // 12.2
    Rec(5, G3, {G1, G2, SYS}, g_sppPunctAfs102),         // 10.2
    Rec(7, G4, {SYS, G5, G6}, g_sppPunctAfs795),         // 7.95
    Rec(5, G3, {G1, G2, SYS}, g_sppPunctAfs74),          // 7.4
    Rec(5, G3, {G1, G2, SYS, SYS}, g_sppPunctAfs67),     // 6.7
    Rec(7, G6, {G4, G5, SYS, SYS}, g_sppPunctAfs59),     // 5.9
    Rec(5, G3, {G1, G1, G2, SYS, SYS}, g_sppPunctAfs515),// 5.15
    Rec(7, G6, {G4, G4, G5, SYS, SYS}, g_sppPunctAfs475),// 4.75
    Rec(5, G0, {SYS, G1}, g_sppPunctAhs795),             // 7.95
    Rec(5, G0, {SYS, G1}, g_sppPunctAhs74),              // 7.4
    Rec(5, G0, {SYS, G1}, g_sppPunctAhs67),              // 6.7
    Rec(5, G0, {SYS, G1}, g_sppPunctAhs59),              // 5.9
    Rec(5, G3, {G1, G2, SYS}, g_sppPunctAhs515),         // 5.15
    Rec(7, G4, {SYS, G5, G6}, g_sppPunctAhs475),         // 4.75
    kSid, kSid, kSid, kSid,
};

// Types 28-45: class-1a bits, parity, class-1 bits (AFS 12.2 ... 4.75, AHS 7.95 ... 4.75, SID
// and RATSCCH frames: 35 bits all protected by 14 parity bits).
extern "C" const SPP_CS_SRC_PARAM_T g_sppCsSrcParam[18] = {
    {81, 6, 244}, {65, 6, 204}, {75, 6, 159}, {61, 6, 148}, {55, 6, 134}, {55, 6, 118}, {49, 6, 103}, {39, 6, 95},
    {67, 6, 123}, {61, 6, 120}, {55, 6, 110}, {55, 6, 102}, {49, 6, 91}, {39, 6, 83},
    {35, 14, 35}, {35, 14, 35}, {35, 14, 35}, {35, 14, 35},
};

extern "C" const UINT16 g_sppInputLengthBitAfs[8] = {95, 103, 118, 134, 148, 159, 204, 244};
extern "C" const UINT16 g_sppInputLengthBitAhs[6] = {95, 103, 118, 134, 148, 159};
extern "C" const UINT16 g_sppConvOutLengthBitAhs[6] = {212, 212, 208, 200, 196, 188};
extern "C" const UINT8 g_sppIcAfsSpeech[4] = {0x00, 0xBA, 0x5D, 0xE7};   // 00000000 01011101 10111010 11100111
extern "C" const UINT8 g_sppIcAhsSpeech[4] = {0x0, 0x9, 0x7, 0xE};        // 0000 1001 1110 0111
extern "C" const UINT16 g_sppIcSidRatscch[4] = {0x530F, 0x3EB8, 0x8863, 0xE5D4};
extern "C" const UINT16 g_sppImAfsSid = 0x0F2;   // 010011110
extern "C" const UINT16 g_sppImAhsSid = 0x10D;   // 101100001
// Four or five bits of each period away from both SID marks: over 212 bits some 95 differ.
extern "C" const UINT16 g_sppImRatscch = 0x03C;  // 001111000
extern "C" const UINT8 g_sppUsfCs23[8] = {0x00, 0x29, 0x1A, 0x33, 0x34, 0x1D, 0x2E, 0x07};
extern "C" const UINT16 g_sppUsfCs4[8] = {0x000, 0xD0B, 0x6EC, 0xBE7, 0xBB0, 0x6BB, 0xD5C, 0x057};

extern "C" const UINT16 g_sppFrSidField[95] = {
    53, 54, 56, 57, 59, 60, 62, 63, 65, 66, 68, 69, 71, 72, 74, 75, 77, 78, 80, 81, 83, 84, 86, 87, 89, 90,
    109, 110, 112, 113, 115, 116, 118, 119, 121, 122, 124, 125, 127, 128, 130, 131, 133, 134, 136, 137, 139,
    140, 142, 143, 145, 146, 165, 166, 168, 169, 171, 172, 174, 175, 177, 178, 180, 181, 183, 184, 186, 187,
    189, 190, 192, 193, 195, 196, 198, 199, 201, 202, 221, 222, 224, 225, 227, 228, 230, 231, 233, 236, 239,
    242, 245, 248, 251, 254, 257};

// EFR's SID codeword (all ones in a SID frame) lies in the fixed-codebook bits of the frame
// (TS 46.060 parameter order: 38 LSF bits, then per subframe the pitch lag of 9 or 6 bits, its
// gain of 4, the 35 codebook bits and the codebook gain of 5). TS 46.062's list of its 95
// positions is not at hand here: these are the first 95 codebook bits (subframes 1 from 51, 2
// from 101 and the start of 3 from 154), our own choice.
extern "C" const UINT16 g_sppEfrSidField[95] = {
    51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74,
    75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113,
    114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 154, 155,
    156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176, 177, 178};

SPP_AMR_LAYOUT_T spp_AmrLayout(UINT8 type)
{
    const bool half = type >= SPP_CS_AHS_SPEECH_795;
    const UINT8 mode = static_cast<UINT8>(half ? 41 - type : 35 - type);
    return {half, mode, &g_sppCsSrcParam[type - SPP_CS_AFS_SPEECH_122],
            half ? g_sppInputLengthBitAhs[mode] : g_sppInputLengthBitAfs[mode],
            half ? g_sppAhsReorderTables[mode] : g_sppAfsReorderTables[mode], half ? 4u : 8u};
}
