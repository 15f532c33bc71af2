// The RIFF/WAVE header as the player reads it from the file, and what it keeps of it.
#pragma once

#include "cs_types.h"
#include "wav_adpcm.h"

struct __attribute__((packed)) WAVE_HEADER {
    char szRiff[4];
    UINT32 dwFileSize;
    char szWaveFmt[8];
    UINT32 dwFmtSize;
    UINT16 wFormatTag;
    UINT16 nChannels;
    UINT32 nSamplesPerSec;
    UINT32 nAvgBytesPerSec;
    UINT16 nBlockAlign;
    UINT16 wBitsPerSample;
};
static_assert(sizeof(WAVE_HEADER) == 36);

struct __attribute__((packed)) WAVE_DATA_HEADER {
    char szData[4];
    UINT32 dwDataSize;
};
static_assert(sizeof(WAVE_DATA_HEADER) == 8);

#define WAVE_FORMAT_PCM 0x0001u
#define WAVE_FORMAT_EXTENSIBLE 0xFFFEu

struct WavFormat {
    UINT16 codec;            // the format tag
    AdpcmCodecID codecId;
    UINT16 channels;
    UINT16 blockAlign;
    UINT16 bits;
    UINT32 sampleRate;
    UINT32 dataSize;         // as the data chunk states it
    UINT8* extradata;        // a pool block, NULL when the format has none
    INT32 extradataSize;
    UINT32 headerLength;     // bytes before the first sample
};

// Reads and checks the header from the descriptor's current position (the start of the file):
// 0 with `fmt` filled and the descriptor at the first sample, or the MCI_ERR_T that refuses it.
INT32 MMC_WavHeaderParse(INT32 fd, WavFormat* fmt);
