// The sound recorder of the media task: records the microphone through the record service in loop
// mode on a double buffer and delivers each full half, converted, to the file or to the caller's
// buffer callback. AMR halves become frames of the AMR storage format; WAV halves are 16-bit PCM
// at 8 kHz behind a 44-byte header; MP3 halves are the VoC encoder's 128 kbit/s frames of the
// microphone at 48 kHz, one stream across the halves.
#pragma once

#include <span>

#include "ars_m.h"
#include "cs_types.h"
#include "mci.h"

// Starts recording `format` at `quality` (the AMR mode) into `file`, or into `bufferCallback` when
// one is given; 0, or -1 when the buffers or the record service are not available.
INT32 Mmc_sndRecStart(HANDLE file, UINT8 quality, mci_type_enum format, MCI_AUDIO_FILE_RECORD_CALLBACK_T callback,
                      MCI_AUDIO_RECORD_BUFFER_PLAY_CALLBACK_T bufferCallback);
// Stops, delivers what was recorded since the last half and returns the last delivery result.
INT32 Mmc_sndRecStop(void);
// The media task's handler while recording: event 1 delivers the first half, event 2 the second;
// any other ends the recording without a report.
void sndRec_msgHandle(INT32 event);
// Opens the microphone and starts the record service; 1, -1 when it refused, 0 for bad arguments.
INT32 Mmc_MicStartRecord(UINT32* buffer, UINT32 lengthWords, ARS_REC_MODE_T codec, BOOL loop,
                         ARS_USER_HANDLER_T handler);
// Rewrites the 44-byte header for the file's current size; 0, or -1 on any failure.
INT32 sndRec_writeWaveHeader(INT32 file);
// The record service's half reports, in interrupt context.
void sndrec_DrvHandler(ARS_STATUS_T status);

// The AMR modes' frame sizes: as the speech program writes them and in the storage format
// (without the header byte).
UINT32 sndRec_vocFrameBytes(UINT32 mode);
UINT32 sndRec_storageFrameBytes(UINT32 mode);
// The bit order of a mode's speech bits in the storage format: entry i is the encoder's bit that
// goes to place i.
std::span<const UINT8> sndRec_bitOrder(UINT32 mode);
// Converts `count` frames of the speech program's output in `mode` into storage frames at `out`.
void Amr2AmrRing(UINT32 mode, const UINT8* vocFrames, UINT8* out, UINT32 count);
