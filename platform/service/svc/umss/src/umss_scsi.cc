// The SCSI commands of the Bulk-Only transport: the eight a host needs to mount a disk, the
// sense data of the last failure per LUN, and READ(10)/WRITE(10) in chunks of the 8192-byte bulk
// buffers straight from and to the storage back end.
#include <cstring>

#include "umss_internal.h"

UMSS_BO_TRANSPORT_STATUS_T g_umssBoTransportStatus;
UINT16 g_umssScsiDataSize;
UINT8 g_umssScsiLun;

namespace umss {
namespace {

enum : UINT8 {
    kTestUnitReady = 0x00,
    kRequestSense = 0x03,
    kInquiry = 0x12,
    kModeSense6 = 0x1A,
    kPreventAllow = 0x1E,
    kReadFormatCapacities = 0x23,
    kReadCapacity10 = 0x25,
    kRead10 = 0x28,
    kWrite10 = 0x2A,
    kVerify10 = 0x2F,
};

constexpr UINT8 kInquiryData[36] = {0, 0x80, 0, 1, 31, 0, 0, 0,
                                    'T', 'a', 'r', 'v', 'i', 's', 'e', 'l',
                                    'U', 'M', 'S', 'S', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    '1', '.', '0', '0'};
constexpr UINT32 kSenseBytes = 18;
constexpr INT32 kNotReady = -2;

bool g_reading;   // the data size belongs to a READ(10), else to a WRITE(10)

UMSS_BO_TRANSPORT_LUN_T& Lun() { return g_umssBoLun[g_umssScsiLun]; }

void Fail(UINT8 key, UINT8 code)
{
    Lun().senseKey = key;
    Lun().senseCode = code;
    Lun().senseQualifier = 0;
    g_umssBoTransportStatus = UMSS_BO_TRANSPORT_STATUS_FAILED;
}

void PutBe32(UINT8* at, UINT32 v)
{
    at[0] = static_cast<UINT8>(v >> 24);
    at[1] = static_cast<UINT8>(v >> 16);
    at[2] = static_cast<UINT8>(v >> 8);
    at[3] = static_cast<UINT8>(v);
}

UINT32 Be32(const UINT8* at)
{
    return (static_cast<UINT32>(at[0]) << 24) | (static_cast<UINT32>(at[1]) << 16) | (static_cast<UINT32>(at[2]) << 8) | at[3];
}

// The LUN's geometry, or null. A block length the bulk buffer cannot hold whole is no medium
// this transport can serve.
const UMSS_STORAGE_SIZE_T* Size()
{
    const UMSS_STORAGE_SIZE_T* size = Lun().callback->getsize(Lun().handler);
    if (size == nullptr || size->sizeBlock == 0 || size->sizeBlock > UCTLS_BULK_BUFFER_SIZE) { return nullptr; }
    return size;
}

bool StorageReady()
{
    const UMSS_BO_TRANSPORT_LUN_T& lun = Lun();
    if (lun.callback != nullptr && lun.callback->present(lun.handler) && Size() != nullptr) { return true; }
    Fail(2, 0x3A);   // not ready, medium not present
    return false;
}

// Address and count of READ(10)/WRITE(10), range-checked without overflow. False with the sense
// set when the range leaves the medium.
bool Range(const UINT8* cb, UINT32* lba, UINT32* count)
{
    *lba = Be32(cb + 2);
    if ((cb[1] & 0x80u) != 0) { *lba += Lun().pos; }
    *count = (static_cast<UINT32>(cb[7]) << 8) | cb[8];
    const UINT32 nbBlock = Size()->nbBlock;
    if (*count != 0 && (*lba >= nbBlock || *count > nbBlock - *lba)) {
        Fail(5, 0x21);   // logical block address out of range
        return false;
    }
    return true;
}

UINT32 ChunkBlocks()
{
    const UINT32 perBuffer = UCTLS_BULK_BUFFER_SIZE / Size()->sizeBlock;
    return g_umssScsiDataSize < perBuffer ? g_umssScsiDataSize : perBuffer;
}

UINT32 Read10(UINT8* cb)
{
    UINT32 lba, count;
    if (!StorageReady() || !Range(cb, &lba, &count)) { return 0; }
    Lun().pos = lba;
    g_umssScsiDataSize = static_cast<UINT16>(count);
    g_reading = true;
    return ScsiSend();
}

UINT32 Write10(UINT8* cb)
{
    UINT32 lba, count;
    if (!StorageReady() || !Range(cb, &lba, &count)) { return 0; }
    Lun().pos = lba;
    g_umssScsiDataSize = static_cast<UINT16>(count);
    g_reading = false;
    return ChunkBlocks() * Size()->sizeBlock;
}

UINT32 RequestSense()
{
    UINT8* out = g_UsbBulkIn;
    std::memset(out, 0, kSenseBytes);
    out[0] = 0x70;
    out[2] = Lun().senseKey & 0x0Fu;
    out[7] = 10;
    out[12] = Lun().senseCode;
    out[13] = Lun().senseQualifier;
    Lun().senseKey = Lun().senseCode = Lun().senseQualifier = 0;
    return kSenseBytes;
}

UINT32 ModeSense6(const UINT8* cb)
{
    if (!StorageReady()) { return 0; }
    const UINT32 length = cb[4];
    std::memset(g_UsbBulkIn, 0, length);
    if (length > 0) { g_UsbBulkIn[0] = static_cast<UINT8>(length - 1); }
    if (cb[2] >= 0xFC && length >= 6) {   // a caching page header
        g_UsbBulkIn[4] = 8;
        g_UsbBulkIn[5] = 10;
    }
    return length;
}

}  // namespace

bool StillThere();

Decoded ScsiDecode(UINT8* cb)
{
    g_umssScsiLun = cb[1] & 7u;
    switch (cb[0]) {
    case kTestUnitReady:
    case kPreventAllow:
    case kVerify10:
        (void)StorageReady();
        return {0, Data::None};
    case kRequestSense:
        return {RequestSense(), Data::In};
    case kInquiry: {
        const UINT32 length = cb[4] < sizeof kInquiryData ? cb[4] : sizeof kInquiryData;
        std::memcpy(g_UsbBulkIn, kInquiryData, length);
        return {length, Data::In};
    }
    case kModeSense6:
        return {ModeSense6(cb), Data::In};
    case kReadFormatCapacities:
        if (!StorageReady()) { return {0, Data::In}; }
        std::memset(g_UsbBulkIn, 0, 12);
        g_UsbBulkIn[3] = 8;
        PutBe32(g_UsbBulkIn + 4, Size()->nbBlock);
        PutBe32(g_UsbBulkIn + 8, Size()->sizeBlock);
        return {12, Data::In};
    case kReadCapacity10:
        if (!StorageReady()) { return {0, Data::In}; }
        PutBe32(g_UsbBulkIn, Size()->nbBlock - 1);
        PutBe32(g_UsbBulkIn + 4, Size()->sizeBlock);
        return {8, Data::In};
    case kRead10:
        return {Read10(cb), Data::In};
    case kWrite10:
        return {Write10(cb), Data::Out};
    default:
        Fail(5, 0x20);   // invalid command operation code
        return {0, Data::None};
    }
}

// The medium left in the middle of a transfer: the rest is not ready.
bool StillThere()
{
    if (Size() != nullptr) { return true; }
    g_umssScsiDataSize = 0;
    Fail(2, 0x04);
    return false;
}

UINT32 ScsiSend()
{
    if (g_umssScsiDataSize == 0 || !g_reading || !StillThere()) { return 0; }
    const UINT32 blocks = ChunkBlocks();
    const INT32 got = Lun().callback->read(Lun().handler, g_UsbBulkIn, Lun().pos, blocks);
    if (got < 0) {
        g_umssScsiDataSize = 0;
        if (got == kNotReady) { Fail(2, 0x04); } else { Fail(3, 0x11); }   // not ready / unrecovered read error
        return 0;
    }
    Lun().pos += blocks;
    g_umssScsiDataSize = static_cast<UINT16>(g_umssScsiDataSize - blocks);
    return blocks * Size()->sizeBlock;
}

UINT32 ScsiRecv(UINT32 received)
{
    if (g_umssScsiDataSize == 0 || g_reading || !StillThere()) { return 0; }
    UINT32 blocks = received / Size()->sizeBlock;
    if (blocks > g_umssScsiDataSize) { blocks = g_umssScsiDataSize; }
    if (blocks > 0) {
        const INT32 put = Lun().callback->write(Lun().handler, g_UsbBulkOut, Lun().pos, blocks);
        if (put < 0) {
            g_umssScsiDataSize = 0;
            if (put == kNotReady) { Fail(2, 0x04); } else { Fail(3, 0x0C); }   // not ready / write error
            return 0;
        }
    }
    Lun().pos += blocks;
    g_umssScsiDataSize = static_cast<UINT16>(g_umssScsiDataSize - blocks);
    // A short chunk (fewer bytes than whole blocks) ends the data stage.
    if (blocks * Size()->sizeBlock != received || g_umssScsiDataSize == 0) {
        g_umssScsiDataSize = 0;
        return 0;
    }
    return ChunkBlocks() * Size()->sizeBlock;
}

void ScsiReset()
{
    g_umssScsiDataSize = 0;
    g_reading = false;
}

}  // namespace umss
