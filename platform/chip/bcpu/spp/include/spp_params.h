// The signal processing's parameter record (56 bytes), copied in by spp_Open from what the BCPU
// program's start builds.
#pragma once

#include <cstddef>

#include "cs_types.h"

typedef struct {
    UINT8 dcEstimationOff;        // 1: DC taken as 0; 0: estimated and removed per capture
    UINT8 fireCorrection;
    UINT8 cs4Correction;
    UINT8 halfBurstMode;
    INT16 metricUpperClamp;
    INT16 metricLowerClamp;
    UINT8 freqWindowLength;       // symbols
    UINT8 firstFreqWindow;
    UINT8 secondFreqWindow;
    UINT8 windowDistance;
    UINT8 monitoringSize;         // symbols
    UINT8 metricShiftReduction;
    UINT8 softShiftBase;
    UINT8 reserved0;
    void* fcchKernel;             // the FCCH search's detection kernel
    UINT8 fcchHalfSize;           // symbols
    UINT8 fcchLayout[2];
    UINT8 fixedEstimationPosition;
    UINT8 digitalAgc;
    UINT8 agcExponent;
    UINT8 fullEqualisation;
    UINT8 channelTracking;
    UINT8 tapsShortening;
    UINT8 eightTapFlow;
    UINT8 saicSecondStep;
    UINT8 saicLoading1;
    UINT8 saicLoading2;
    UINT8 saicSolverSetting;
    UINT16 prefilterLoading;
    UINT8 eightTapDetector;
    UINT8 detectorBurstCount;
    UINT8 longChannelCount;
    UINT8 eightTapState;
    UINT8 bestWindowSelection;
    UINT8 saicEstimationPhase;
    UINT8 shorteningShift;
    UINT8 reserved1[13];
} SPP_GLOBAL_PARAMS_T;
static_assert(sizeof(SPP_GLOBAL_PARAMS_T) == 56, "the parameter record the BCPU's ROM reads");

extern "C" {
extern SPP_GLOBAL_PARAMS_T g_sppGlobalParams;
void spp_Open(const SPP_GLOBAL_PARAMS_T* params);
}
