// IMEISVs and production-station flags in the factory record.
#include <array>
#include <cstring>

#include "hal_assert.h"
#include "tgt_image.h"
#include "tgt_station.h"

namespace {
// Four IMEISVs of 9 bytes follow from here, so they take bytes 4 to 39.
constexpr UINT32 kImeiSvOffset = 4;
// Fifteen names of 12 bytes take 180 bytes and end at 432, exactly where the performed flags
// start. Another station or a longer name would overlap the flags.
constexpr UINT32 kStationNamesOffset = 252;
constexpr UINT32 kStationPerformedOffset = 432;
constexpr UINT32 kStationPassedOffset = 434;

// A program without a factory store fails every access.
bool Ok(TGT_FACTORY_IO_T io, UINT32 offset, UINT32 size, void* buff)
{
    // The null test must come first, since it guards the call; a result of 0 from the store means
    // success.
    return io != nullptr && io(offset, size, static_cast<UINT8*>(buff)) == 0;
}

// Only a null pointer gets an error code. A failed read goes to hal_DbgAssert with the caller's
// text, so the 0 below does not by itself tell of a good read.
INT32 ReadFlags(TGT_FACTORY_IO_T io, UINT32 offset, UINT16* flags, const char* failure)
{
    if (flags == nullptr) { return 1; }
    if (!Ok(io, offset, sizeof *flags, flags)) { hal_DbgAssert("%s", failure); }
    return 0;
}

// Writes the whole word, replacing all stations' flags at once; SetStationBit is the way to change
// just one.
INT32 WriteFlags(UINT32 offset, UINT16* flags)
{
    if (flags == nullptr) { return 1; }
    if (!Ok(g_tgtImage.factorySyncWrite, offset, sizeof *flags, flags)) { hal_DbgAssert("FACTORY_SyncWriteBlock fail."); }
    return 0;
}

// Reads the word, changes one bit and writes it back, so the other stations' flags survive. Unlike
// ReadFlags and WriteFlags, it reports a failed access as FALSE without asserting.
BOOL SetStationBit(UINT32 offset, UINT8 stationIdx, BOOL value)
{
    if (stationIdx >= TGT_STATION_QTY) { return FALSE; }
    UINT16 flags = 0;
    if (!Ok(g_tgtImage.factorySyncRead, offset, sizeof flags, &flags)) { return FALSE; }
    // Station 14 gives 0x4000; bit 15 belongs to no station.
    const UINT16 bit = static_cast<UINT16>(1u << stationIdx);
    flags = value ? static_cast<UINT16>(flags | bit) : static_cast<UINT16>(flags & ~bit);
    return Ok(g_tgtImage.factorySyncWrite, offset, sizeof flags, &flags) ? TRUE : FALSE;
}
}  // namespace

extern "C" INT32 tgt_GetImeiSv(UINT8 simId, UINT8* imeiSv)
{
    if (imeiSv == nullptr) { return 1; }
    if (simId >= TGT_SIM_QTY) { return 2; }
    // SIM 3 is read from 4 + 9 * 3 = 31, up to byte 39.
    if (!Ok(g_tgtImage.factoryRead, kImeiSvOffset + TGT_IMEISV_SIZE * simId, TGT_IMEISV_SIZE, imeiSv)) {
        hal_DbgAssert("FACTORY_ReadField fail.");
    }
    return 0;
}

extern "C" INT32 tgt_SyncGetStationPassed(UINT16* passed)
{
    return ReadFlags(g_tgtImage.factorySyncRead, kStationPassedOffset, passed, "FACTORY_SyncReadBlock fail.");
}

extern "C" INT32 tgt_SyncGetStationPerformed(UINT16* performed)
{
    return ReadFlags(g_tgtImage.factoryRead, kStationPerformedOffset, performed, "FACTORY_ReadBlock fail.");
}

extern "C" INT32 tgt_SyncSetStationPassed(UINT16* passed) { return WriteFlags(kStationPassedOffset, passed); }
extern "C" INT32 tgt_SyncSetStationPerformed(UINT16* performed) { return WriteFlags(kStationPerformedOffset, performed); }

extern "C" BOOL tgt_SyncSetStationPassedByID(UINT8 stationIdx, BOOL bVal)
{
    return SetStationBit(kStationPassedOffset, stationIdx, bVal);
}

extern "C" BOOL tgt_SyncSetStationPerformedByID(UINT8 stationIdx, BOOL bVal)
{
    return SetStationBit(kStationPerformedOffset, stationIdx, bVal);
}

extern "C" INT32 tgt_SyncGetStationName(UINT8 stationid, UINT8* stationNames)
{
    if (stationNames == nullptr) { return 1; }
    if (stationid >= TGT_STATION_QTY) { return 2; }
    // Copies all 12 bytes and adds no terminator, so the buffer must hold 12 and a name that fills
    // them is not a C string.
    if (!Ok(g_tgtImage.factoryRead, kStationNamesOffset + TGT_STATION_NAME_SIZE * stationid, TGT_STATION_NAME_SIZE, stationNames)) {
        hal_DbgAssert("FACTORY_ReadBlock fail.");
    }
    return 0;
}

// A name longer than a station's 12 bytes matches none: comparing it would run into the next
// station's name (or past the last one).
extern "C" UINT8 tgt_SyncGetStationIDByName(UINT8* stationName)
{
    if (stationName == nullptr) { return TGT_STATION_NONE; }
    // Looks at 13 bytes at most, so a missing terminator cannot carry it further; a result of 13
    // means too long.
    const size_t length = strnlen(reinterpret_cast<const char*>(stationName), TGT_STATION_NAME_SIZE + 1);
    if (length > TGT_STATION_NAME_SIZE) { return TGT_STATION_NONE; }
    std::array<UINT8, TGT_STATION_QTY * TGT_STATION_NAME_SIZE> names {};
    // One read fetches all the names, and a failed one looks to the caller like an unknown name.
    if (!Ok(g_tgtImage.factoryRead, kStationNamesOffset, names.size(), names.data())) { return TGT_STATION_NONE; }
    for (UINT8 id = 0; id < TGT_STATION_QTY; ++id) {
        // Only the given name's length is compared: "FINAL" finds "FINAL TEST", and an empty name
        // compares no bytes and so matches station 0.
        if (std::memcmp(&names[id * TGT_STATION_NAME_SIZE], stationName, length) == 0) { return id; }
    }
    return TGT_STATION_NONE;
}

extern "C" BOOL tgt_SyncSetStationPerformedAndPassedByName(UINT8* name, BOOL bProferm, BOOL bPass)
{
    // An unknown name gives 15, which both setters refuse, so nothing is written.
    const UINT8 id = tgt_SyncGetStationIDByName(name);
    const BOOL performed = tgt_SyncSetStationPerformedByID(id, bProferm);
    // Made whatever the first setter returned, so FALSE can also mean that one of the two words
    // was changed.
    const BOOL passed = tgt_SyncSetStationPassedByID(id, bPass);
    return performed && passed ? TRUE : FALSE;
}
