/* Voice calls and DTMF of SIM 0. */
#ifndef API_CALL_H
#define API_CALL_H

#include "api_types.h"

/* Result codes for calls, carried in param2 of the dial and hang-up events, with DTMF gain steps
   and a per-call status record. */
typedef enum {
    CALL_ERROR_NONE = 0, CALL_ERROR_NO_DIAL_TONE, CALL_ERROR_BUSY, CALL_ERROR_NO_ANSWER, CALL_ERROR_NO_CARRIER,
    CALL_ERROR_NETWORK_TIME_OUT, CALL_ERROR_LINK_IS_BEINDG_BUILT, CALL_ERROR_UNKOWN, CALL_ERROR_MAX
} CALL_Error_t;
typedef enum {
    CALL_DTMF_GAIN_0dB = 0, CALL_DTMF_GAIN_m3dB, CALL_DTMF_GAIN_m9dB, CALL_DTMF_GAIN_m15dB, CALL_DTMF_GAIN_MAX
} CALL_DTMF_Gain_t;

typedef struct {
    uint8_t index;
    uint8_t direction;
    uint8_t status;
    uint8_t mode;
    bool multiparty;
    char number[22];
    uint8_t numberType;
} CALL_Status_t;

#ifdef __cplusplus
/* Every member is byte-sized, so there is no padding: 4 + 1 + 22 + 1 = 28. */
static_assert(sizeof(CALL_Status_t) == 28);
#endif

#endif
