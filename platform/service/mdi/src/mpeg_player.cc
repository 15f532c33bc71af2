// The MPEG file player: MP3 and AAC (ADTS, ADIF) files decoded one frame at a
// time by the VoC's media decoder program straight into a two-half output
// buffer in the media overlay's area, which the audio driver plays. The input
// is read ahead by "ASYNFS Task" into two halves of an input buffer while the
// decoder works through the other; the rest of a half that is not yet decoded
// is moved just below the first half when the read pointer wraps. The VoC's and
// the stream's handlers only post events; the media task reads the decoder's
// status, advances the input, refills and schedules the next frame. At the end
// of the input the last half is played out before the play reports the end of
// the file.
#include "mpeg_player.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "aud_m.h"
#include "dm_audio.h"
#include "fs_asyn.h"
#include "hal_critical_section.h"
#include "hal_overlay.h"
#include "hal_sys.h"
#include "hx41_map.h"
#include "hx41_ram_layout.h"
#include "mpeg_stream_check.h"
#include "vfs.h"
#include "vpp_audio_jpeg.h"

namespace {

constexpr UINT32 kInBytes = 81920;
constexpr UINT32 kLowAt =
    2048; // the first read half; the moved rest lies below
constexpr UINT32 kHighAt = 41984; // the second read half
constexpr UINT32 kReadBytes = kHighAt - kLowAt;
constexpr UINT32 kMinAhead = 2048;   // the decoder's input window
constexpr UINT32 kEndPadding = 4096; // zeros after the last byte of the file
constexpr UINT32 kCheckBytes = 4608;
constexpr UINT32 kMp3OutBytes = 18432;
constexpr UINT32 kAacOutBytes = 16384;
constexpr INT32 kMp3FrameOutMax = 4608;
constexpr INT32 kAacFrameOutMax = 4096;
// A frame may decode to more than the room left in the half it fills (a stream
// that changes its channels or frame length): the decoder writes it whole, so
// the overlay area holds one frame more after the buffer.
static_assert(kMp3OutBytes + kMp3FrameOutMax <= HX_OVERLAY_LOCATION_SIZE);
static_assert(kAacOutBytes + kAacFrameOutMax <= HX_OVERLAY_LOCATION_SIZE);
constexpr UINT32 kMaxErrorFrames = 200;
constexpr UINT32 kMaxPendingReads = 3;
constexpr UINT32 kErrorPauseMs = 5;
constexpr UINT32 kReadWaitStepMs = 5;
constexpr UINT32 kReadWaitSteps =
    400; // two seconds for one read of the file task
constexpr UINT32 kDrainStepMs = 10;
constexpr UINT32 kDrainSteps = 100;
constexpr HAL_OVERLAY_ID_T kMediaOverlay = HAL_OVERLAY_INT_SRAM_ID_2;

// The media task's events: a PCM half played, a decoder frame done (the OS
// layer carries no event 0).
constexpr UINT32 kEventPcm = 1;
constexpr UINT32 kEventVoc = 3;

enum class Target : UINT8 { kLow, kHigh };

// What the file task's reads left: written by the read callback, taken by the
// media task.
struct ReadState {
  bool pending; // a read is in flight
  bool done;    // a read came back and is not yet taken
  bool error;
  bool lastDone; // a read came back short: the file has no more
  Target target;
  UINT32 size; // what the last read brought
  UINT32 pendingCount;
};

struct Mpeg {
  INT32 fd;
  UINT32 fileSize;
  INT16 mode;
  UINT8 *in;
  UINT32 ptr;    // the next frame's offset in the input
  UINT32 eof;    // the end of the bytes read contiguously from ptr
  bool finalEof; // eof is the file's end
  bool padded;
  bool lowRequested; // the first half's refill is asked for in this round
  UINT32 lowSize;    // what the first half's refill brought
  bool lowReady;
  INT16 *out; // the output buffer, through its uncached address
  UINT32 outAddress;
  UINT32 outBytes;
  INT32 frameOutMax;
  volatile UINT32 half; // the half to refill, set by the stream's handlers
  UINT32 copied; // bytes of decoded PCM in the half (in the whole buffer before
                 // the start)
  INT32 lastFrameOut;
  UINT32 channels;
  UINT32 rate;
  UINT32 errorFrames;
  bool playing;
  bool started; // the output stream runs
  bool waitingPcm;
  bool draining;  // the input is exhausted: the halves play out
  UINT32 endHalf; // the half that holds the last decoded PCM
  bool vppOpened;
  bool overlayLoaded;
  bool vocRaised;
  HAL_SYS_VOC_FREQ_T vocBefore;
  SND_ITF_T itf;
  vpp_AudioJpeg_DEC_IN_T decIn;
  vpp_AudioJpeg_DEC_OUT_T decOut;
};

Mpeg g_mpeg;

UINT32 Ahead() { return g_mpeg.eof > g_mpeg.ptr ? g_mpeg.eof - g_mpeg.ptr : 0; }
ReadState g_read;
std::atomic<UINT32> g_vocEvents; // queued and not yet handled
std::atomic<UINT32> g_pcmEvents;
UINT32 g_consumed; // the file position of the next frame
bool g_seek;       // the play started past the file's first frame
INT16 g_lastMode = MMC_MP3_DECODE;
HANDLE g_fileHandle;

HANDLE MediaTask() { return GetMCITaskHandle(MBOX_ID_MMC); }

UINT32 FileSize(INT32 fd) {
  struct stat st {};
  if (vfs_fstat(fd, &st) != 0 || st.st_size < 0) {
    return 0;
  }
  return UINT32(st.st_size);
}

// ---- handlers: interrupt level, they only post ----

void MMC_AudioVocISR(HAL_VOC_IRQ_STATUS_T *) {
  ++g_vocEvents;
  mmc_SendEvent(MediaTask(), kEventVoc);
}

void AudioHalfPcmISR() {
  g_mpeg.half = 0;
  ++g_pcmEvents;
  mmc_SendEvent(MediaTask(), kEventPcm);
}

void AudioEndPcmISR() {
  g_mpeg.half = 1;
  ++g_pcmEvents;
  mmc_SendEvent(MediaTask(), kEventPcm);
}

// ---- reading ahead through the file task ----

// In "ASYNFS Task": only the read state changes.
void MMC_FillinputBufDone(void *p) {
  const auto *result = static_cast<const FS_ASYN_READ_RESULT *>(p);
  CriticalSection cs;
  if (g_read.pendingCount > 0) {
    --g_read.pendingCount;
  }
  if (!g_read.pending) {
    return;
  } // the player closed meanwhile
  g_read.pending = false;
  g_read.done = true;
  if (result->iResult != 0) {
    g_read.error = true;
    g_read.lastDone = true;
    g_read.size = 0;
  } else {
    g_read.size = result->uSize;
    if (result->uSize < kReadBytes) {
      g_read.lastDone = true;
    }
  }
}

bool RequestRead(Target target) {
  {
    CriticalSection cs;
    g_read.pending = true;
    g_read.done = false;
    g_read.target = target;
    ++g_read.pendingCount;
  }
  UINT8 *dst = g_mpeg.in + (target == Target::kLow ? kLowAt : kHighAt);
  if (FS_AsynReadReq(g_mpeg.fd, dst, kReadBytes, MMC_FillinputBufDone) == 0) {
    return true;
  }
  CriticalSection cs;
  g_read.pending = false;
  --g_read.pendingCount;
  g_read.error = true;
  return false;
}

// Takes a read that came back: the second half extends the input at once, the
// first waits for the wrap.
void TakeRead() {
  bool done = false;
  Target target = Target::kLow;
  UINT32 size = 0;
  {
    CriticalSection cs;
    done = g_read.done && !g_read.error;
    g_read.done = false;
    target = g_read.target;
    size = g_read.size;
  }
  if (!done) {
    return;
  }
  if (target == Target::kLow) {
    g_mpeg.lowSize = size;
    g_mpeg.lowReady = true;
  } else {
    g_mpeg.eof = kHighAt + size;
    g_mpeg.finalEof = size < kReadBytes;
  }
}

// Waits in the media task for the read in flight; false when it failed or does
// not come.
bool WaitRead() {
  for (UINT32 i = 0; i < kReadWaitSteps; ++i) {
    {
      CriticalSection cs;
      if (!g_read.pending) {
        return !g_read.error;
      }
    }
    (void)COS_Sleep(kReadWaitStepMs);
  }
  return false;
}

// Zeros after the file's last byte, so that the decoder's window finds no stale
// frame there.
void PadEnd() {
  Mpeg &m = g_mpeg;
  if (m.padded) {
    return;
  }
  m.padded = true;
  std::memset(m.in + m.eof, 0, kEndPadding);
}

// Keeps at least a decoder window of file bytes ahead of the read pointer while
// the file has them; false on a read error.
bool Refill() {
  Mpeg &m = g_mpeg;
  TakeRead();
  if (g_read.error) {
    return false;
  }
  if (!m.finalEof && !g_read.lastDone && m.ptr > kHighAt && !m.lowRequested) {
    m.lowRequested = true;
    m.lowReady = false;
    if (!RequestRead(Target::kLow)) {
      return false;
    }
  }
  if (m.finalEof) {
    if (Ahead() < kMinAhead) {
      PadEnd();
    }
    return true;
  }
  if (Ahead() >= kMinAhead) {
    return true;
  }
  if (m.eof == kInBytes) {
    // The wrap: the rest goes just below the first half, which holds the file's
    // next bytes.
    if (m.lowRequested && !m.lowReady) {
      if (!WaitRead()) {
        return false;
      }
      TakeRead();
    }
    const UINT32 rest = Ahead();
    std::memmove(m.in + kLowAt - rest, m.in + m.ptr, rest);
    m.ptr = kLowAt - rest;
    const UINT32 low = m.lowRequested ? m.lowSize : 0;
    m.eof = kLowAt + low;
    m.lowRequested = false;
    m.lowReady = false;
    if (low < kReadBytes) {
      m.finalEof = true;
      PadEnd();
    } else if (!RequestRead(Target::kHigh)) {
      return false;
    }
    return true;
  }
  // The second half is still on its way, or nothing more comes.
  if (!WaitRead()) {
    return false;
  }
  TakeRead();
  if (Ahead() < kMinAhead) {
    m.finalEof = true;
    PadEnd();
  }
  return true;
}

bool Exhausted() { return g_mpeg.finalEof && g_mpeg.ptr >= g_mpeg.eof; }

// ---- closing ----

void MMC_AUDIODecClose() {
  Mpeg &m = g_mpeg;
  m.playing = false;
  if (m.started) {
    (void)aud_StreamStop(m.itf);
  }
  m.started = false;
  if (m.vppOpened) {
    vpp_AudioJpegDecClose();
  }
  m.vppOpened = false;
  // A read in flight lands in the input buffer: it must come back before the
  // pool goes.
  for (UINT32 i = 0; i < kReadWaitSteps; ++i) {
    {
      CriticalSection cs;
      if (!g_read.pending) {
        break;
      }
    }
    (void)COS_Sleep(kReadWaitStepMs);
  }
  {
    CriticalSection cs;
    g_read.pending = false;
  }
  mmc_MemFreeAll();
  if (m.vocRaised) {
    (void)hal_SysSetVocClock(m.vocBefore);
  }
  if (m.overlayLoaded) {
    (void)hal_OverlayUnload(kMediaOverlay);
  }
  const INT32 fd = m.fd;
  m = {};
  m.fd = fd;
}

void Finish(MCI_ERR_T result) {
  MMC_AUDIODecClose();
  mmc_ExitMode();
  MCI_AudioFinished(result);
}

MCI_ERR_T PlayErrorCode() {
  return g_seek ? MCI_ERR_END_OF_FILE : MCI_ERR_INVALID_FORMAT;
}

// ---- output ----

INT32 MMC_AudioPcmOutStart() {
  Mpeg &m = g_mpeg;
  SND_ITF_T itf = audioItf;
  if (itf > AUD_ITF_BLUETOOTH) {
    itf = AUD_ITF_EAR_PIECE;
  }
  m.itf = itf;
  switch (m.rate) {
  case 8000:
  case 11025:
  case 12000:
  case 16000:
  case 22050:
  case 24000:
  case 32000:
  case 44100:
  case 48000:
    break;
  default:
    return MCI_ERR_INVALID_FORMAT;
  }
  (void)aud_StreamStop(itf);
  HAL_AIF_STREAM_T s{};
  s.startAddress =
      reinterpret_cast<UINT32 *>(static_cast<uintptr_t>(m.outAddress));
  s.length = UINT16(m.outBytes);
  s.sampleRate = HAL_AIF_FREQ_T(m.rate);
  s.channelNb = m.channels == 2 ? HAL_AIF_STEREO : HAL_AIF_MONO;
  s.voiceQuality = FALSE;
  s.playSyncWithRecord = FALSE;
  s.halfHandler = AudioHalfPcmISR;
  s.endHandler = AudioEndPcmISR;
  if (aud_StreamStart(itf, &s, &audio_cfg) != AUD_ERR_NO) {
    return MCI_ERR_ERROR;
  }
  m.started = true;
  vpp_AudioMP3DecSetReloadFlag();
  return 0;
}

UINT8 *OutBytes() { return reinterpret_cast<UINT8 *>(g_mpeg.out); }

UINT32 HalfBytes() { return g_mpeg.outBytes / 2; }

// Where the decoder writes next.
UINT32 WriteOffset() {
  return (g_mpeg.started ? g_mpeg.half * HalfBytes() : 0) + g_mpeg.copied;
}

INT32 ScheduleFrame() {
  Mpeg &m = g_mpeg;
  m.decIn.mode = m.mode;
  m.decIn.inStreamBufAddr = reinterpret_cast<INT32 *>(m.in + m.ptr);
  m.decIn.outStreamBufAddr = reinterpret_cast<INT32 *>(
      static_cast<uintptr_t>(m.outAddress + WriteOffset()));
  m.decIn.audioItf = INT16(audioItf);
  m.decIn.EQ_Type = LILY_GetEqType();
  return vpp_AudioJpegDecScheduleOneFrame(&m.decIn) == HAL_ERR_NO
             ? 0
             : MCI_ERR_ERROR;
}

// The input ran out: what is decoded plays out, the rest of its half silent.
void StartDrain() {
  Mpeg &m = g_mpeg;
  m.draining = true;
  if (!m.started) {
    if (m.copied == 0) {
      Finish(MCI_ERR_END_OF_FILE); // nothing to play
      return;
    }
    std::memset(OutBytes() + m.copied, 0, m.outBytes - m.copied);
    m.endHalf = (m.copied - 1) / HalfBytes();
    if (MMC_AudioPcmOutStart() != 0) {
      Finish(MCI_ERR_INVALID_FORMAT);
    }
    return;
  }
  std::memset(OutBytes() + m.half * HalfBytes() + m.copied, 0,
              HalfBytes() - m.copied);
  m.endHalf = m.copied == 0 ? m.half ^ 1u : m.half;
}

// Event 0: a frame is decoded.
void MMC_AudioDecVoc() {
  Mpeg &m = g_mpeg;
  vpp_AudioJpegDecStatus(&m.decOut);
  if (g_read.error) {
    Finish(PlayErrorCode());
    return;
  }
  const INT32 len = m.decOut.output_len;
  // A frame that used no input would come back forever: it counts as an error.
  const bool bad = m.decOut.ErrorStatus != 0 || len < 0 ||
                   len > m.frameOutMax || m.decOut.consumedLen <= 0;
  // What fills the half (the whole buffer before the output starts); what a
  // frame brings past it is not counted and is overwritten later.
  const UINT32 room = (m.started ? HalfBytes() : m.outBytes) - m.copied;
  m.ptr += UINT16(m.decOut.consumedLen);
  g_consumed += UINT16(m.decOut.consumedLen);
  if (!Refill()) {
    Finish(PlayErrorCode());
    return;
  }
  if (bad) {
    if (Exhausted()) {
      StartDrain();
      return;
    }
    // As long as a frame played: silence keeps the time.
    const UINT32 silence = std::min(UINT32(m.lastFrameOut), room);
    std::memset(OutBytes() + WriteOffset(), 0, silence);
    m.copied += silence;
    (void)COS_Sleep(kErrorPauseMs);
    if (++m.errorFrames > kMaxErrorFrames ||
        g_read.pendingCount >= kMaxPendingReads) {
      Finish(PlayErrorCode());
      return;
    }
  } else {
    m.errorFrames = 0;
    if (len > 0) {
      if (m.channels == 0) {
        m.channels = UINT32(m.decOut.nbChannel);
        m.rate = UINT32(m.decOut.SampleRate);
      }
      m.lastFrameOut = len;
      m.copied += std::min(UINT32(len), room);
    }
  }
  const bool full = m.copied >= (m.started ? HalfBytes() : m.outBytes);
  if (Exhausted()) {
    StartDrain();
    return;
  }
  if (full) {
    m.copied = 0;
    m.waitingPcm = true;
    if (!m.started && MMC_AudioPcmOutStart() != 0) {
      Finish(MCI_ERR_INVALID_FORMAT);
      return;
    }
    return;
  }
  if (ScheduleFrame() != 0) {
    Finish(MCI_ERR_ERROR);
  }
}

// Event 1: a half has played.
void MMC_AudioDecPcm() {
  Mpeg &m = g_mpeg;
  if (m.draining) {
    if (m.half == m.endHalf) {
      Finish(MCI_ERR_END_OF_FILE);
    } else {
      std::memset(OutBytes() + m.half * HalfBytes(), 0, HalfBytes());
    }
    return;
  }
  if (m.waitingPcm && m.copied == 0) {
    m.waitingPcm = false;
    if (ScheduleFrame() != 0) {
      Finish(MCI_ERR_ERROR);
    }
  }
}

// ---- opening ----

INT32 Fail(INT32 code) {
  MMC_AUDIODecClose();
  return code;
}

// The ADIF header at the file offset `first` copied to the start of the input:
// its length, 0 when the stream there is no ADIF stream.
UINT32 AdifHeaderAt(INT32 first) {
  Mpeg &m = g_mpeg;
  if (vfs_lseek(m.fd, first, SEEK_SET) != first) {
    return 0;
  }
  const ssize_t got = vfs_read(m.fd, m.in, kCheckBytes);
  const UINT32 head = AdifHeaderBytes(m.in, got > 0 ? UINT32(got) : 0);
  std::memset(m.in + head, 0, kCheckBytes - head);
  return head;
}

INT32 MMC_AudioDecOpen(HANDLE file) {
  Mpeg &m = g_mpeg;
  if (m.playing) {
    return MCI_ERR_BUSY;
  }
  if (INT32(file) < 0) {
    return MCI_ERR_CANNOT_OPEN_FILE;
  }
  m = {};
  g_read = {};
  g_vocEvents = 0;
  g_pcmEvents = 0;
  m.fd = INT32(file);
  m.mode = g_lastMode;
  m.fileSize = FileSize(m.fd);
  m.in =
      reinterpret_cast<UINT8 *>(mmc_MemMalloc(INT32(kInBytes + kEndPadding)));
  if (m.in == nullptr) {
    mmc_MemFreeAll();
    return MCI_ERR_OUT_OF_MEMORY;
  }
  std::memset(m.in, 0, kInBytes + kEndPadding);
  if (hal_OverlayLoad(kMediaOverlay) != HAL_ERR_NO) {
    return Fail(MCI_ERR_BUSY);
  }
  m.overlayLoaded = true;
  m.outBytes = m.mode == MMC_MP3_DECODE ? kMp3OutBytes : kAacOutBytes;
  m.frameOutMax = m.mode == MMC_MP3_DECODE ? kMp3FrameOutMax : kAacFrameOutMax;
  m.outAddress = HX_OVERLAY_LOCATION_BASE;
  m.out = reinterpret_cast<INT16 *>(
      static_cast<uintptr_t>(HX_Uncached(HX_OVERLAY_LOCATION_BASE)));
  std::memset(m.out, 0, m.outBytes);
  m.decIn = {};
  m.decIn.EQ_Type = -1;
  m.decIn.reset = 1;

  if (vfs_lseek(m.fd, 0, SEEK_SET) != 0) {
    return Fail(MCI_ERR_CANNOT_OPEN_FILE);
  }
  const INT32 first = mpeg_stream_error_check(m.fd, m.mode, m.in, kCheckBytes);
  if (first < 0) {
    return Fail(MCI_ERR_ERROR);
  }
  std::memset(m.in, 0, kCheckBytes);
  g_seek = g_consumed > UINT32(first);
  // An ADIF stream's blocks carry no sync word and depend on its one header:
  // a play past the start hands the decoder the header again, just before the
  // block it goes on with.
  UINT32 head = 0;
  if (g_seek && m.mode == MMC_AAC_DECODE) {
    head = AdifHeaderAt(first);
    if (head != 0 && g_consumed < UINT32(first) + head) {
      g_seek = false;
      head = 0;
    }
  }
  const INT32 at = g_seek ? INT32(g_consumed) : first;
  if (vfs_lseek(m.fd, at, SEEK_SET) != at) {
    return Fail(MCI_ERR_CANNOT_OPEN_FILE);
  }
  g_consumed = UINT32(at) - head; // the header's bytes count as consumed again
  const ssize_t got = vfs_read(m.fd, m.in + head, kInBytes - head);
  const UINT32 n = head + (got > 0 ? UINT32(got) : 0);
  m.eof = n;
  if (n < kInBytes) {
    m.finalEof = true;
    g_read.lastDone = true;
    PadEnd();
  }
  if (m.mode == MMC_MP3_DECODE) {
    const HAL_SYS_VOC_FREQ_T before = hal_SysSetVocClock(HAL_SYS_FREQ_104M);
    if (before >= HAL_SYS_FREQ_104M) {
      (void)hal_SysSetVocClock(before);
    } else {
      m.vocRaised = true;
      m.vocBefore = before;
    }
  }
  if (vpp_AudioJpegDecOpen(MMC_AudioVocISR) != HAL_ERR_NO) {
    return Fail(MCI_ERR_ERROR);
  }
  m.vppOpened = true;
  m.playing = true;
  if (ScheduleFrame() != 0) {
    return Fail(MCI_ERR_ERROR);
  }
  return 0;
}

// Waits, outside the media mutex, until the events posted before a close are
// handled.
void WaitEventsHandled() {
  for (UINT32 i = 0; i < kDrainSteps && (g_vocEvents != 0 || g_pcmEvents != 0);
       ++i) {
    (void)COS_Sleep(kDrainStepMs);
  }
}

// ---- the player's entries ----

INT32 Audio_MpegPlay(INT32, HANDLE file, INT16 type, INT32 progress) {
  MmcMediaLock lock;
  if (g_mpeg.playing) {
    return MCI_ERR_BUSY;
  }
  g_fileHandle = file;
  struct stat st {};
  if (INT32(file) < 0 || vfs_fstat(INT32(file), &st) != 0) {
    return MCI_ERR_CANNOT_OPEN_FILE;
  }
  const UINT32 size = UINT32(st.st_size);
  g_consumed = UINT32(UINT64(progress < 0 ? 0 : progress) * size / 10000);
  g_lastMode = type == MCI_TYPE_AAC ? MMC_AAC_DECODE : MMC_MP3_DECODE;
  return MMC_AudioDecOpen(file);
}

INT32 Audio_MpegStop() {
  {
    MmcMediaLock lock;
    g_mpeg.errorFrames = 0;
    MMC_AUDIODecClose();
  }
  WaitEventsHandled();
  return MCI_ERR_NO;
}

INT32 Audio_MpegPause() {
  return Audio_MpegStop(); // the position stays in the consumed count
}

INT32 Audio_MpegResume(HANDLE file) {
  MmcMediaLock lock;
  if (vfs_lseek(INT32(file), 0, SEEK_SET) != 0) {
    return MCI_ERR_CANNOT_OPEN_FILE;
  }
  g_fileHandle = file;
  return MMC_AudioDecOpen(file);
}

INT32 Audio_MpegGetID3(char *) { return 0; }

INT32 Audio_MpegUserMsg(INT32 event) {
  MmcMediaLock lock;
  if (event == INT32(kEventVoc)) {
    if (g_mpeg.playing) {
      MMC_AudioDecVoc();
    }
    if (g_vocEvents > 0) {
      --g_vocEvents;
    }
  } else if (event == INT32(kEventPcm)) {
    if (g_mpeg.playing) {
      MMC_AudioDecPcm();
    }
    if (g_pcmEvents > 0) {
      --g_pcmEvents;
    }
  }
  return 0;
}

INT32 Audio_MpegGetPlayInformation(MCI_PlayInf *info) {
  const UINT32 size =
      g_mpeg.fileSize != 0 ? g_mpeg.fileSize : FileSize(INT32(g_fileHandle));
  const UINT32 at = g_consumed < size ? g_consumed : size;
  info->PlayProgress = size == 0 ? 0 : INT32(UINT64(at) * 10000 / size);
  return MCI_ERR_NO;
}

} // namespace

const Audio_Selector g_mpegPlayer{Audio_MpegPlay,
                                  Audio_MpegStop,
                                  Audio_MpegPause,
                                  Audio_MpegResume,
                                  Audio_MpegGetID3,
                                  Audio_MpegUserMsg,
                                  Audio_MpegGetPlayInformation};
