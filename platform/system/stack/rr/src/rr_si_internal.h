// What the system-information decoders share between their files.
#pragma once

#include "cs_types.h"
#include "rr_cell.h"
#include "rr_si_bits.h"

// Message types (octet 2 & 0x3F) of the system information.
#define RR_MT_SI13   0x00
#define RR_MT_SI2BIS 0x02
#define RR_MT_SI2TER 0x03
#define RR_MT_SI2QUA 0x07
#define RR_MT_SI8    0x18
#define RR_MT_SI1    0x19
#define RR_MT_SI2    0x1A
#define RR_MT_SI3    0x1B
#define RR_MT_SI4    0x1C
#define RR_MT_SI5    0x1D
#define RR_MT_SI5BIS 0x05
#define RR_MT_SI5TER 0x06
#define RR_MT_SI7    0x1F

// SI types a message's rest octets add to or remove from the serving cell's needed set.
struct rri_SiSched {
    u16 Add = 0;
    u16 Rmv = 0;
};

// The neighbour descriptions of SI2/SI5, SI2bis/SI5bis and SI2ter/SI5ter (Data: the whole
// block from the pseudo length, RR_SI_BLOCK_LEN octets); Bcch FALSE for the SACCH's messages.
void rri_StoreSi25N(rr_Cell_t* Cell, const u8* Data, BOOL Bcch);
void rri_StoreSi25B(rr_Cell_t* Cell, const u8* Data, BOOL Bcch);
void rri_StoreSi25T(rr_Cell_t* Cell, const u8* Data, BOOL Bcch);
void rri_StoreSi2Q(rr_Cell_t* Cell, const u8* Data);
void rri_StoreSi13(rr_Cell_t* Cell, const u8* Data, u16 Len);

// Rest octets of SI3 and of SI4 (SI7 and SI8 too) from bit Ofs to bit End of Data; Save FALSE
// skips the optional selection parameters.
void rr_StoreSi3Ro(rr_Cell_t* Cell, const u8* Data, u32 Ofs, u32 End, rri_SiSched& Sched);
void rr_StoreSi4Ro(rr_Cell_t* Cell, const u8* Data, u32 Ofs, u32 End, rri_SiSched& Sched, BOOL Save);

// SI4's CBCH channel description and mobile allocation from octet 13 of a block of Len
// octets: the octets they take (stored for the serving cell, skipped for any other).
u8 rri_StoreCbchCfg(rr_Cell_t* Cell, const u8* Data, u16 Len);
u8 rri_SkipCbchCfg(const u8* Data, u16 Len);
// TRUE when the prepared CBCH configuration differs from the one in force.
BOOL rri_NewCbchCfg(void);

// GPRS Cell Options of SI13 (and PSI1, PSI13) from the reader's position.
void rri_StoreGprsCellOptIE(rr_Cell_t* Cell, rr_SiBits& Ro);
