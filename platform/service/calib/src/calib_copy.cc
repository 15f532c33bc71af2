// Copies between the host and the working records, and the defaults into the host records.
#include "calib_copy.h"
#include "rfd_pa.h"
#include "rfd_xcv.h"


namespace {

template <typename T>
void CopyRecord(T& dest, const T& src)
{
    // One T for both sides makes a size mismatch a compile error, and an array member such as
    // bb.audio is copied whole.
    calib_memcpy(&dest, &src, sizeof(T));
}

// The baseband record is split: times and gpadc travel with the RF records, bb.audio with
// CopyAudio, so updating one part leaves the other as it was.
void CopyRf(CalibRecords& dest, const CalibRecords& src)
{
    CopyRecord(dest.opInfo, src.opInfo);
    CopyRecord(dest.xcv, src.xcv);
    CopyRecord(dest.pa, src.pa);
    CopyRecord(dest.sw, src.sw);
    CopyRecord(dest.bb.times, src.bb.times);
    CopyRecord(dest.bb.gpadc, src.bb.gpadc);
}

void CopyAudio(CalibRecords& dest, const CalibRecords& src)
{
    CopyRecord(dest.bb.audio, src.bb.audio);
    CopyRecord(dest.iirParam, src.iirParam);
}

}  // namespace

// Leaves bb.audio and iirParam of the set untouched.
void calib_LoadRfDefaults(CalibRecords& into)
{
    CopyRecord(into.opInfo, g_calibOpInfoDefault);
    CopyRecord(into.xcv, *rfd_XcvCalibGetDefault());
    CopyRecord(into.pa, *rfd_PaCalibGetDefault());
    CopyRecord(into.sw, *rfd_SwCalibGetDefault());
    CopyRecord(into.bb.times, g_calibBbDefault.times);
    CopyRecord(into.bb.gpadc, g_calibBbDefault.gpadc);
}

extern "C" {

void calib_memcpy(volatile void* dest, const volatile void* src, UINT32 n)
{
    volatile UINT8* d = static_cast<volatile UINT8*>(dest);
    const volatile UINT8* s = static_cast<const volatile UINT8*>(src);
    // Volatile access makes each byte one read and one write, in ascending order; with n 0 nothing
    // is touched.
    for (UINT32 i = 0; i < n; ++i) { d[i] = s[i]; }
}

void calib_UpdateRfBuffer(void) { CopyRf(g_calibRam.working, g_calibRam.host); }
void calib_UpdateAudioBuffer(void) { CopyAudio(g_calibRam.working, g_calibRam.host); }

void calib_UpdateBuffer(void)
{
    calib_UpdateRfBuffer();
    calib_UpdateAudioBuffer();
}

// The working records keep their old values until calib_UpdateRfBuffer runs.
void calib_SetRfBufferToDefault(void) { calib_LoadRfDefaults(g_calibRam.host); }

void calib_SetAudioBufferToDefault(void)
{
    CopyRecord(g_calibRam.host.bb.audio, g_calibBbDefault.audio);
    CopyRecord(g_calibRam.host.iirParam, g_calibIIRDefault);
    // Voice and music have no host copy, so these defaults apply at once, while the two records
    // above wait for calib_UpdateAudioBuffer.
    CopyRecord(g_calibRam.audioVoc, g_calibAudioVoCDefault);
    CopyRecord(g_calibRam.audioMusic, g_calibAudioMusicDefault);
}

}
