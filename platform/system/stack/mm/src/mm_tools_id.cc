// The identities MM sends and the test-SIM rule.
#include <cstring>

#include "mm_tools.h"
#include "pal_imei.h"

namespace {

// The IMSI's value octets after EF IMSI's length octet, at most 8 (a longer length is a card
// fault; what follows is cut rather than read past the field).
u8 CopyImsi(const mm_sim_t& sim, u8* dest)
{
    const u8 len = sim.Imsi[0] > 8 ? 8 : sim.Imsi[0];
    std::memcpy(dest, &sim.Imsi[1], len);
    return static_cast<u8>(len * 8);
}

bool TmsiValid(const mm_sim_t& sim) { return std::memcmp(sim.Tmsi, TmsiInvalid, 4) != 0; }

}  // namespace

extern "C" u8 mm_BuildIMEI(u8* Dest)
{
    const u8* imeisv = pal_GetImei(static_cast<u8>(pMMCtx->SimId));
    std::memcpy(Dest, imeisv, 8);
    // The type nibble says IMEI with an odd number of digits; the SV digits are cut off.
    Dest[0] = static_cast<u8>((Dest[0] & 0xF0) | 0x0A);
    Dest[7] &= 0x0F;
    return 64;
}

extern "C" u8 mmc_FillUpMobId(u8* MbId)
{
    const mm_sim_t& sim = pMMCtx->mmsimIf;
    if (TmsiValid(sim)) {
        MbId[0] = 0xF4;
        std::memcpy(&MbId[1], sim.Tmsi, 4);
        return 40;
    }
    if (pMMCtx->mmcCtx.CurProc == MMC_PROC_CMSERV_EMG && (sim.SimStatus & MM_SIM_VALID_CS) == 0) {
        return mm_BuildIMEI(MbId);
    }
    return CopyImsi(sim, MbId);
}

extern "C" u8 mm_AnswerIdReq(u8 IdType, u8* BufOut)
{
    switch (IdType) {
    case 1: return CopyImsi(pMMCtx->mmsimIf, BufOut);
    case 2: return mm_BuildIMEI(BufOut);
    case 3:
        std::memcpy(BufOut, pal_GetImei(static_cast<u8>(pMMCtx->SimId)), PAL_IMEISV_SIZE);
        return 72;
    case 4: return mmc_FillUpMobId(BufOut);
    default: return 0;
    }
}

// A test SIM is one whose IMSI is short (1 to 5 octets) or of PLMN 001-01, or an updated SIM on
// a cell of PLMN 001-01 (the test networks' PLMN). Without an IMSI it is none.
extern "C" bool mm_CheckTestSim(u32 nSimId)
{
    if (nSimId >= MM_SIM_COUNT) { return false; }
    const mm_Ctxt_t& ctx = mmCtx[nSimId];
    const u8* imsi = ctx.mmsimIf.Imsi;
    if (imsi[0] == 0) { return false; }
    if (imsi[0] <= 5) { return true; }
    // EF IMSI: digit 1 in the high nibble of octet 1, then two digits an octet, low nibble first.
    const u8 digits[5] = {static_cast<u8>(imsi[1] >> 4), static_cast<u8>(imsi[2] & 0x0F), static_cast<u8>(imsi[2] >> 4),
                          static_cast<u8>(imsi[3] & 0x0F), static_cast<u8>(imsi[3] >> 4)};
    static constexpr u8 kTestPlmn[5] = {0, 0, 1, 0, 1};
    if (std::memcmp(digits, kTestPlmn, 5) == 0) { return true; }
    const u8* lai = ctx.CellInd.Lai;
    return ctx.mmsimIf.LocUpStatus == MM_LOCUP_UPDATED && lai[0] == 0x00 && (lai[1] & 0x0F) == 0x01 && lai[2] == 0x10;
}
