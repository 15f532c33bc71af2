// Readers of the IEs the RLC/MAC hand coders share, on a running MacReader.
#pragma once

#include <cstring>

#include "rr_mac_cod.h"
#include "rr_mac_reader.h"

void ReadPTimingAdvance(MacReader& r, c_PTiming_Advance_IE& d);
void ReadPwrCtrlParam(MacReader& r, c_Pwr_Ctrl_Param_IE& d);
void ReadSfnDesc(MacReader& r, c_SFN_Desc_IE& d);
void ReadPReqRef(MacReader& r, c_PReqRef& d);
// { 0 | 1 P0 (4) [BTS_PWR_CTRL_MODE (1)] PR_MODE (1) }; btsPwrCtrlMode NULL where absent.
void ReadP0(MacReader& r, u8& p0, u8* btsPwrCtrlMode, u8& prMode, u8& present);
// Reads bits of a bitmap, keeping the first 128.
void ReadBitmap(MacReader& r, u8* bitmap, u8& copied, long bits);
// False when a direct MA frequency list runs past the block.
bool ReadFreqParam(MacReader& r, c_Freq_Param_IE& d);

// A decoder's frame: the record cleared, a reader over the block, then Read (returning a
// result of 1 when it went through, or the decoder's 0 or negative result); the bits read.
template <typename Record, typename ReadFn>
long DecodeRecord(const u8* buffer, long bitOffset, Record* destin, long length, ReadFn read)
{
    std::memset(destin, 0, sizeof *destin);
    MacReader r(buffer, bitOffset, length);
    const long result = read(r, *destin);
    return result > 0 ? r.Read() : result;
}

// The GPRS form of a message starts with a 0; the EGPRS form (1) is traced and not read.
bool IsGprsForm(MacReader& r, const char* trace);
