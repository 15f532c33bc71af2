#include "a5_cipher.h"
#include "hal_comregs.h"
#include "hal_error.h"

extern "C" UINT8 hal_CipherKcInit(UINT32 kcLow, UINT32 kcHigh)
{
    if (hwp_a5Cipher->status & A5_CIPHER_BUSY) { return HAL_ERR_RESOURCE_BUSY; }   // a key change mid-burst would garble it
    hwp_a5Cipher->kcLow = kcLow;
    hwp_a5Cipher->kcHigh = kcHigh;
    return HAL_ERR_NO;
}
