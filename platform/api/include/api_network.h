/* Registration, GPRS attach, the SDK's PDP context, signal, operators and cells (SIM 0). */
#ifndef API_NETWORK_H
#define API_NETWORK_H

#include "api_types.h"

typedef enum {
    NETWORK_STATUS_OFFLINE = 0, NETWORK_STATUS_REGISTERING, NETWORK_STATUS_REGISTERED, NETWORK_STATUS_DETACHED,
    NETWORK_STATUS_ATTACHING, NETWORK_STATUS_ATTACHED, NETWORK_STATUS_DEACTIVED, NETWORK_STATUS_ACTIVATING,
    NETWORK_STATUS_ACTIVATED, NETWORK_STATUS_ATTACH_FAILED, NETWORK_STATUS_ACTIVATE_FAILED, NETWORK_STATUS_MAX
} Network_Status_t;
/* Called in the "API Main Task" after the event of the same change was sent. */
typedef void (*Network_Callback_Func_t)(Network_Status_t status);

typedef struct {
    char apn[64];
    char userName[64];
    char userPasswd[64];
} Network_PDP_Context_t;

/* The network selection mode. Network_Register and Network_GetCurrentOperator hand the number to
 * the framework's network selection and back unchanged: the framework takes 0 as automatic
 * selection (the operator is not used), 1 as manual selection of the given operator and 4 as
 * manual selection falling back to automatic, and reports the current mode as 0 (automatic) or
 * 1 (manual). The values of this enumeration are the application's interface and stay as they
 * are. */
typedef enum {
    NETWORK_REGISTER_MODE_MANUAL = 0, NETWORK_REGISTER_MODE_AUTO = 1, NETWORK_REGISTER_MODE_MANUAL_AUTO = 4,
    NETWORK_REGISTER_MODE_MAX = 5
} Network_Register_Mode_t;

typedef struct {
    uint8_t signalLevel;
    uint8_t bitError;
} Network_Signal_Quality_t;

typedef struct {
    uint8_t status;
    uint8_t cause;
    uint8_t psType;
    uint8_t csStatusChange;
    uint8_t areaCode[5];
    uint8_t cellId[2];
    uint8_t currRat;
} Network_Status_Info_t;

typedef struct {
    uint8_t operatorId[6];
    uint8_t status;
    uint8_t hasPSFlag;
} Network_Operator_Info_t;

typedef struct {
    uint8_t sMcc[3];
    uint8_t sMnc[3];
    uint16_t sLac;
    uint16_t sCellID;
    uint8_t iBsic;
    int8_t iRxLev;
    uint8_t iRxLevSub;
    uint16_t nArfcn;
} Network_Location_t;

#ifdef __cplusplus
static_assert(sizeof(Network_PDP_Context_t) == 192, "passed by value");
static_assert(sizeof(Network_Status_Info_t) == 12 && sizeof(Network_Operator_Info_t) == 8);
static_assert(sizeof(Network_Location_t) == 16);
#endif

#endif
