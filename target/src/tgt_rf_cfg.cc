// This board's radio front end: the transceiver's power-down on TCO 11, no PA or switch pins.
#include "tgt_rf_cfg.h"

namespace {
constexpr XCV_CONFIG_T g_tgtXcvCfg {TGT_PIN_NONE, 11};
constexpr PA_CONFIG_T g_tgtPaCfg {TGT_PIN_NONE, TGT_PIN_NONE, TGT_PIN_NONE};
constexpr SW_CONFIG_T g_tgtSwCfg {TGT_PIN_NONE, TGT_PIN_NONE, TGT_PIN_NONE};
}

extern "C" const XCV_CONFIG_T* tgt_GetXcvConfig(void) { return &g_tgtXcvCfg; }
extern "C" const PA_CONFIG_T* tgt_GetPaConfig(void) { return &g_tgtPaCfg; }
extern "C" const SW_CONFIG_T* tgt_GetSwConfig(void) { return &g_tgtSwCfg; }
