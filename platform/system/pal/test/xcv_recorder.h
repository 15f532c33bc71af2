// A recording double of the transceiver driver's window interface: every call is kept, in
// order, with the window as it was handed over. Each on and off also programs one TCU event (the
// power-down line) at its date, as the driver does, so the frame's event count and timing show.
#pragma once

#include <vector>

#include "rfd_defs.h"

struct XcvCall {
    enum Kind { RX_ON, RX_OFF, TX_ON, TX_OFF, FREQ_TUNING, PA_RAMP } kind;
    RFD_WIN_T win;             // at the call
    int date;                  // start or stop (quarter bits); FREQ_TUNING: the offset
    UINT16 ramp[4];            // PA_RAMP
};

struct XcvRecorder {
    std::vector<XcvCall> calls;
    int frameStarts = 0;
    INT16 rxTxTimeOffset = 0;  // what rfd_XcvSetRxTxTimeOffset answers
    UINT8 rxGain = 60;         // what rfd_XcvRxOn answers, with the levels below
    UINT8 anaLevel = 3;
    UINT8 digLevel = 12;
    INT16 afcDacOffset = 0;
    INT16 cdacOffset = 0;
    BOOL limitMaxTxPower = FALSE;

    std::vector<XcvCall> Of(XcvCall::Kind kind) const;
};

extern XcvRecorder g_xcv;
