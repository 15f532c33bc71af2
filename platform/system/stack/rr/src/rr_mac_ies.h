// Readers of the IEs the RLC/MAC hand coders share, on a running MacReader.
#pragma once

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
bool ReadFreqParam(MacReader& r, c_Freq_Param_IE& d, const u8* buffer);
