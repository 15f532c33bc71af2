#include "spp_cipher.h"

#include "spal_cipher.h"
#include "spc_mailbox.h"

namespace {

// The A5/3 operations, registered by spp_CipherA53Open; the others run on the A5 unit.
struct CipherOps {
    void (*countInit)(UINT32);
    void (*cipher)(const UINT32*, UINT32*);
    void (*decipher)(const UINT8*, UINT8*);
};
constinit CipherOps g_sppA53Ops = {nullptr, nullptr, nullptr};
constinit UINT8 g_sppCipherAlgo = MBOX_CIPH_A51;
constinit UINT32 g_sppCipherCount = 0;

bool A53() { return g_sppCipherAlgo == MBOX_CIPH_A53; }

}  // namespace

extern "C" void spp_CipherA53Open(void (*countInit)(UINT32), void (*cipher)(const UINT32*, UINT32*),
                                  void (*decipher)(const UINT8*, UINT8*))
{
    g_sppA53Ops = {countInit, cipher, decipher};
}

extern "C" void spp_CipherCountInit(UINT32 count)
{
    g_sppCipherCount = count;
}

extern "C" UINT8 spp_CipherStart(UINT8 algo)
{
    if (algo > MBOX_CIPH_A53) { return SPAL_CIPHER_BUSY; }
    if (algo == MBOX_CIPH_A53 && g_sppA53Ops.countInit == nullptr) { return SPAL_CIPHER_BUSY; }
    g_sppCipherAlgo = algo;
    // The COUNT is loaded just before the start, so that it reaches the algorithm that runs.
    if (A53()) {
        g_sppA53Ops.countInit(g_sppCipherCount);
        return spal_CipherA53Start();
    }
    spal_CipherCountInit(g_sppCipherCount);
    return spal_CipherStart(algo);
}

extern "C" void spp_CipherCipherNb(const UINT32* in, UINT32* out)
{
    if (A53()) { g_sppA53Ops.cipher(in, out); } else { spal_CipherCipherNb(in, out); }
}

extern "C" void spp_CipherDecipherNb(const UINT8* in, UINT8* out)
{
    if (A53()) { g_sppA53Ops.decipher(in, out); } else { spal_CipherDecipherNb(in, out); }
}
