// The mobile station classmarks 2 and 3 and the MS radio access capability of the current SIM,
// from its bands (BandList) and its stack configuration.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Builds MsCm2 and MsCm3.
void rr_ComputeMsClassMark(void);
void rr_ComputeMsCm3(void);
// Adapts MsCm2 to the band of a cell's ARFCN (and the revision level to the serving cell's
// MSCR); an ARFCN of no band is reported and changes nothing.
void rr_UpdateMsCm2(u16 Arfcn);
// Writes the SIM's api_MsRACap and api_LenMsRACap; the length in bits.
u16 rr_UpdateMsRACap(void);
// Builds the capability into Buf (API_MS_RA_CAP_SIZE octets) for a serving cell in band group
// ServingBand (rr_GiveBand); its bit count in *Len, also the result.
u16 rr_UpdateRrMsRACap(u8* Buf, u16* Len, u8 ServingBand);

#ifdef __cplusplus
}
#endif
