// What the measurement intake and the report encoders share.
#pragma once

#include "itf_l1.h"
#include "rr_ctx.h"

namespace rr_meas {

// Chooses the neighbours of a round (ReportCell, EnhReportCell) and starts or stops their
// synchronisation: type 0 idle, 1 measurement report, 2 enhanced; whole is the threshold of the
// last pass of a type-1 round.
void Choose(u8 repType, u8 whole);

// The indication of the connected-mode round in hand, or NULL (its serving values then come
// from the serving record).
extern const l1_MonitorInd_t* g_ind;

// RXLEV 0..63 of a level in minus dBm: 63 above -47 dBm, 0 at -110 dBm and below.
constexpr u8 RxLev(u8 rla) { return rla < 47 ? 63 : (rla >= 110 ? 0 : static_cast<u8>(110 - rla)); }

}  // namespace rr_meas
