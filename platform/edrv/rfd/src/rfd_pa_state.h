// The PA driver's state: its calibration pointers and the profile calibration's step.
#pragma once

#include "calib_area.h"
#include "cs_types.h"

extern "C" {

extern CALIB_CALIBRATION_T* g_paCalibPtr;
extern UINT8 g_padac_state;   // 0 idle, 1 measuring, 2 computing

typedef struct {
    INT32 x;
    INT32 y;
    INT32 IsCtrl;   // one of the given points
} PA_POINT_T;

typedef struct {
    INT32 nVal;     // the curve's value at this x, 0 when none
    INT32 IsCtrl;
} PA_INSERT_T;

// The profile curve through CtrlNum points sorted by x (0 to RetNum - 1): a Catmull-Rom spline
// between the points, straight lines across the steps it leaves empty. Points at or beyond
// RetNum shape the curve but are not entered.
void interpolate(const PA_POINT_T* CtrlArr, UINT32 CtrlNum, PA_POINT_T* RetArr, UINT32 RetNum);

}
