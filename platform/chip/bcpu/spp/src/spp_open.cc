#include "spp_params.h"

extern "C" {
SPP_GLOBAL_PARAMS_T g_sppGlobalParams;
}

extern "C" void spp_Open(const SPP_GLOBAL_PARAMS_T* params) { g_sppGlobalParams = *params; }
