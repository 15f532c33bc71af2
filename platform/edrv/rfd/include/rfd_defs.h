// Types the RF drivers share with the physical layer: bands, window kinds, one window of a
// frame, the drivers' parameter records and the transceiver's power modes.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    GSM_BAND_GSM850 = 0,
    GSM_BAND_GSM900 = 1,
    GSM_BAND_DCS1800 = 2,
    GSM_BAND_PCS1900 = 3,
    GSM_BAND_QTY = 4,
} GSM_RFBAND_T;

typedef enum {
    GSM_WIN_TYPE_MONIT = 1,
    GSM_WIN_TYPE_FCCH = 2,
    GSM_WIN_TYPE_SCH = 3,
    GSM_WIN_TYPE_NBURST = 4,
    GSM_WIN_TYPE_INTRF = 5,
    GSM_WIN_TYPE_TXABURST = 6,
    GSM_WIN_TYPE_TXNBURST = 7,
    GSM_WIN_TYPE_MONIT_EXT = 8,
} GSM_WIN_TYPE_T;

typedef enum {
    GSM_GMSK_MODULATION = 0,
    GSM_8PSK_MODULATION = 1,
} GSM_MODULATION_T;

// One receive or transmit window of a frame. A free window has type, date and band -1, arfcn and
// fof all ones, gains 255, bitmap 0 and firstTcu, lastTcu and winIdx 255.
typedef struct {
    GSM_WIN_TYPE_T type;
    INT32 date;                  // quarter bits, frame-relative
    UINT16 arfcn;
    INT16 fof;                   // frequency offset, Hz
    GSM_RFBAND_T band;
    UINT8 gain[4];               // receive: gain[0] is the wanted level (255: the default);
                                 // transmit: the PCL of each slot
    UINT8 bitmap;                // slots used, bit 0 the first
    UINT8 txModBitmap;
    UINT8 firstTcu;              // range of TCU event slots the window used
    UINT8 lastTcu;
    UINT8 winIdx;                // 0-6
    BOOL swapIQ;                 // the receiver exchanges I and Q
    GSM_MODULATION_T ModulMode;
    UINT8 bw;                    // receive filter: 0 wide, 1 and 2 narrower
} RFD_WIN_T;

typedef struct {
    INT16 rxSetup;
    INT16 rxHold;
    INT16 txSetup;
    INT16 txHold;
} RFD_WIN_BOUNDS_T;

typedef enum {
    RFD_LDO_BEHAVIOR_ALWAYS_HIGH = 0,   // the RF supply is used and kept on
    RFD_LDO_BEHAVIOR_LOW_IN_SLEEP = 1,  // used, and lowered while asleep
    RFD_LDO_BEHAVIOR_DONT_USE = 2,      // the transceiver has its own supply
} RFD_LDO_BEHAVIOR_T;

typedef struct {
    BOOL used;
    UINT8 rxRate;
    UINT8 rxSampleWidth;
    UINT8 rxSampleAlign;
    UINT8 rxAdc2DbmGain;
    UINT8 rxClkPol;
    UINT8 txMode;
    UINT8 txClkPol;
} RFD_XCV_DIGRF_PARAMS_T;

typedef struct {
    UINT8 preamble;              // symbols
    UINT8 guardStart;
    UINT8 postamble;
} RFD_TX_BST_MAP_T;

typedef struct {
    UINT8 wakeUpFrameNbr;
    UINT8 pu2VcoEnDelay;
    UINT8 vcoEn2VcoStableDelay;
    RFD_LDO_BEHAVIOR_T vrfBehaviour;
    UINT32 dtxTcoSettings;
    UINT32 rxOnTcoSettings;
    UINT8 lowRla;
    UINT8 dcocMode;
    RFD_WIN_BOUNDS_T winBounds;
    RFD_XCV_DIGRF_PARAMS_T digRf;
    RFD_TX_BST_MAP_T txBstMap;
} RFD_XCV_PARAMS_T;

typedef struct {
    UINT32 dtxTcoSettings;
    UINT32 rxOnTcoSettings;
    RFD_WIN_BOUNDS_T winBounds;
} RFD_PA_PARAMS_T;

typedef RFD_PA_PARAMS_T RFD_SW_PARAMS_T;

typedef enum {
    RFD_POWER_ON = 0,
    RFD_LOW_POWER = 1,
    RFD_POWER_OFF = 2,
} RFD_LP_MODE_T;

typedef enum {
    RFD_DIR_RX = 0,
    RFD_DIR_TX = 1,
} RFD_RFDIR_T;

typedef enum {
    RFD_AFC_BOUND_CENTER = 0,
    RFD_AFC_BOUND_NEG = 1,
    RFD_AFC_BOUND_POS = 2,
} RFD_AFC_BOUND_T;

#ifdef __cplusplus
}
#endif
