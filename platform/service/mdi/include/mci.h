// The multimedia layer's control interface as the SDK's audio family uses it: play a file, pause,
// resume, stop, read the progress and set the equaliser; record into a file or hand the encoded
// frames to a callback. The calls run in the caller's task; the finished callbacks and the record
// buffer callback run in the media task.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// File types; the SDK's AUDIO_Type_t numbers them alike.
typedef enum {
    MCI_TYPE_NONE = -1,
    MCI_TYPE_GSM_FR = 0,
    MCI_TYPE_GSM_HR = 1,
    MCI_TYPE_GSM_EFR = 2,
    MCI_TYPE_AMR = 3,
    MCI_TYPE_AMR_WB = 4,
    MCI_TYPE_DAF = 5,   // MP3
    MCI_TYPE_AAC = 6,
    MCI_TYPE_PCM_8K = 7,
    MCI_TYPE_PCM_16K = 8,
    MCI_TYPE_G711_ALAW = 9,
    MCI_TYPE_G711_ULAW = 10,
    MCI_TYPE_DVI_ADPCM = 11,
    MCI_TYPE_VR = 12,
    MCI_TYPE_WAV = 13,
    MCI_TYPE_WAV_ALAW = 14,
    MCI_TYPE_WAV_ULAW = 15,
    MCI_TYPE_WAV_DVI_ADPCM = 16,
    MCI_TYPE_SMF = 17,
    MCI_TYPE_IMELODY = 18,
    MCI_TYPE_SMF_SND = 19,
    MCI_TYPE_MMF = 20,
    MCI_TYPE_AU = 21,
    MCI_TYPE_AIFF = 22,
    MCI_TYPE_M4A = 23,
    MCI_TYPE_3GP = 24,
    MCI_TYPE_MP4 = 25,
    MCI_TYPE_JPG = 26,
    MCI_TYPE_GIF = 27,
    MCI_TYPE_MJPG = 28,
    MCI_TYPE_WMA = 29,
    MCI_TYPE_MIDI = 30,
    MCI_TYPE_RM = 31,
    MCI_TYPE_AVSTRM = 32,
    MCI_TYPE_SCO = 33
} mci_type_enum;

// Results, numbered as the SDK's AUDIO_Error_t.
typedef enum {
    MCI_ERR_NO = 0,
    MCI_ERR_UNKNOWN_FORMAT = 1,
    MCI_ERR_BUSY = 2,
    MCI_ERR_INVALID_PARAMETER = 3,
    MCI_ERR_ACTION_NOT_ALLOWED = 4,
    MCI_ERR_OUT_OF_MEMORY = 5,
    MCI_ERR_CANNOT_OPEN_FILE = 6,
    MCI_ERR_END_OF_FILE = 7,
    MCI_ERR_TERMINATED = 8,
    MCI_ERR_BAD_FORMAT = 9,
    MCI_ERR_INVALID_FORMAT = 10,
    MCI_ERR_ERROR = 11,
    MCI_ERR_DISK_FULL = 12
} MCI_ERR_T;

// The progress of the file being played, in 1/10000 of the file.
typedef struct {
    INT32 PlayProgress;
    INT32 reserve;
} MCI_PlayInf;

// Equaliser presets.
typedef enum { NORMAL = 0, BASS = 1, DANCE = 2, CLASSICAL = 3, TREBLE = 4, PARTY = 5, POP = 6, ROCK = 7 } AUDIO_EQ;

typedef void (*MCI_AUDIO_PLAY_CALLBACK_T)(MCI_ERR_T result);
typedef void (*MCI_AUDIO_FILE_RECORD_CALLBACK_T)(MCI_ERR_T result);
// One piece of encoded record data: the receiver stores how much of it it took in *result.
typedef void (*MCI_AUDIO_RECORD_BUFFER_PLAY_CALLBACK_T)(UINT8* buffer, UINT32 length, UINT32* result);

// Plays the open file from PlayProgress; `callback` gets the end of playing. An MCI_ERR_T.
UINT32 MCI_AudioPlay(INT32 OutputPath, HANDLE fileHandle, mci_type_enum type, MCI_AUDIO_PLAY_CALLBACK_T callback,
                     INT32 PlayProgress);
UINT32 MCI_AudioPause(void);
UINT32 MCI_AudioResume(HANDLE fileHandle);
UINT32 MCI_AudioStop(void);
UINT32 MCI_AudioGetPlayInformation(MCI_PlayInf* PlayInformation);
UINT32 MCI_AudioSetEQ(AUDIO_EQ EQMode);

// Records in `format` at `quality` into the open file `fhd`, or hands each piece to
// `usercallback` when one is given; `callback` gets the end of recording. An MCI_ERR_T.
UINT32 MCI_AudioRecordStart(HANDLE fhd, mci_type_enum format, UINT8 quality, MCI_AUDIO_FILE_RECORD_CALLBACK_T callback,
                            MCI_AUDIO_RECORD_BUFFER_PLAY_CALLBACK_T usercallback);
UINT32 MCI_AudioRecordStop(void);

#ifdef __cplusplus
}
#endif
