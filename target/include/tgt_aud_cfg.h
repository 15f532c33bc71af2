// The board's audio interfaces: the driver functions and the speaker, speaker type and microphone
// of each of the six interfaces, indexed by AUD_ITF_T.
#pragma once

#include "aud_m.h"

#ifdef __cplusplus
extern "C" {
#endif

const AUD_ITF_CFG_T* tgt_GetAudConfig(void);

#ifdef __cplusplus
}
#endif
