// What the file stages keep of the card for the whole system: the emergency call codes of
// EF ECC and the language preference of EF LP or EF LI.
#include "sim_core_internal.h"
#include "sim_stage.h"

namespace {

constexpr UINT8 kEmpty = 0xFF;
constexpr UINT8 kCodes = 5;
constexpr UINT8 kCodeOctets = 3;

}  // namespace

UINT8 nECC_Code[5][3] = {{kEmpty}};
UINT8 nUsimECC_Code[4] = {kEmpty};
CFW_SIM_LP Sim_Lp;

void cfw_sim::SetEccCodes(const UINT8* data, UINT16 length)
{
    std::memset(nECC_Code, kEmpty, sizeof nECC_Code);
    if (data == nullptr) { return; }
    UINT8 kept = 0;
    for (UINT8 group = 0; group < kCodes && (group + 1) * kCodeOctets <= length; ++group) {
        const UINT8* code = data + group * kCodeOctets;
        if (code[0] == kEmpty) { continue; }
        std::memcpy(nECC_Code[kept++], code, kCodeOctets);
    }
}

extern "C" void CFW_SimSetECC(UINT8* pBuffer)
{
    cfw_sim::SetEccCodes(pBuffer, kCodes * kCodeOctets);
}

// The first code of a USIM EF ECC record and its emergency service category (the record's last
// octet); a record too short to hold both keeps an empty list.
extern "C" void CFW_USimSetECC(UINT8* pBuffer, UINT16 length)
{
    std::memset(nUsimECC_Code, kEmpty, sizeof nUsimECC_Code);
    if (pBuffer == nullptr || length < kCodeOctets + 1) { return; }
    std::memcpy(nUsimECC_Code, pBuffer, kCodeOctets);
    nUsimECC_Code[kCodeOctets] = pBuffer[length - 1];
}

extern "C" UINT32 CFW_SimSetLP(UINT8* pBuffer, UINT16 nNum)
{
    if (Sim_Lp.pLP != nullptr && Sim_Lp.pLP != pBuffer) { (void)CSW_Free(Sim_Lp.pLP); }
    Sim_Lp.pLP = pBuffer;
    Sim_Lp.nLPSize = pBuffer != nullptr ? static_cast<UINT8>(nNum > 0xFF ? 0xFF : nNum) : 0;
    return ERR_SUCCESS;
}

void cfw_sim::ForgetCodes()
{
    // Forgotten, not freed: after a chip restart the buffer belonged to a heap that is gone.
    Sim_Lp = CFW_SIM_LP{};
    std::memset(nECC_Code, kEmpty, sizeof nECC_Code);
    std::memset(nUsimECC_Code, kEmpty, sizeof nUsimECC_Code);
}

bool cfw_sim::KeepLanguages(const UINT8* data, UINT16 length)
{
    if (data == nullptr || length == 0 || data[0] == kEmpty) {
        (void)CFW_SimSetLP(nullptr, 0);
        return true;
    }
    const UINT16 n = length > 0xFF ? 0xFF : length;
    auto* copy = static_cast<UINT8*>(CSW_Malloc(n));
    if (copy == nullptr) { return false; }
    std::memcpy(copy, data, n);
    (void)CFW_SimSetLP(copy, n);
    return true;
}
