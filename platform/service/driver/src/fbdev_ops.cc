// The device's operations, its creation and format, and the block-device calls.
#include <cstring>

#include "fbdev_device.h"
#include "flash_block_device.h"

namespace {

constexpr int kEinval = -22;
constexpr int kEio = -5;
constexpr int kEnomem = -12;
constexpr int kEnosys = -88;

FbdevDevice& DeviceOf(block_device_t* dev) { return *static_cast<FbdevDevice*>(dev->priv); }

class Locked {
public:
    explicit Locked(FbdevDevice& d) : d_(d) { COS_MutexLock(&d_.mutex); }
    ~Locked() { COS_MutexUnlock(&d_.mutex); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    FbdevDevice& d_;
};

int Read(block_device_t* dev, uint64_t block, int count, void* buffer)
{
    FbdevDevice& d = DeviceOf(dev);
    Locked lock(d);
    UINT8* out = static_cast<UINT8*>(buffer);
    for (int i = 0; i < count; ++i, ++block, out += d.pbSize) {
        if (block >= d.lbCount || out == nullptr) { return kEinval; }
        const UINT32 pb = d.map[block];
        if (pb == FBDEV_NO_BLOCK) { std::memset(out, 0xFF, d.pbSize); }
        else if (!fbdev_ReadFlash(d, fbdev_PbOffset(d, pb), out, d.pbSize)) { return kEio; }
    }
    return count;
}

// Places one block, collecting when no free block is left. A collection whose spare failed
// retires it and changes nothing else, so another round may still make room; each failing round
// retires an erase block, which bounds the rounds.
int PlaceCollecting(FbdevDevice& d, UINT32 lb, const UINT8* data)
{
    for (UINT32 round = 0; !fbdev_PlaceBlock(d, lb, data, -1); ++round) {
        if (round == d.ebCount) { return kEnomem; }
        const int collected = fbdev_CollectForWrite(d);
        if (collected < 0) { return collected; }
    }
    return 0;
}

// A block whose write fails keeps its old contents, on the flash and in the map.
int Write(block_device_t* dev, uint64_t block, int count, const void* data)
{
    FbdevDevice& d = DeviceOf(dev);
    Locked lock(d);
    if (d.readOnly) { return kEio; }
    const UINT8* in = static_cast<const UINT8*>(data);
    for (int i = 0; i < count; ++i, ++block, in += d.pbSize) {
        if (block >= d.lbCount || in == nullptr) { return kEinval; }
        const int r = PlaceCollecting(d, static_cast<UINT32>(block), in);
        if (r < 0) { return r; }
    }
    return count;
}

// A copy that does not take its deleted mark reads as discarded in this run but stays on the
// flash, and comes back at the next creation: the call reports it with -5 once every block is
// done.
int Erase(block_device_t* dev, uint64_t block, int count)
{
    FbdevDevice& d = DeviceOf(dev);
    Locked lock(d);
    if (d.readOnly) { return kEio; }
    int result = count;
    for (int i = 0; i < count; ++i, ++block) {
        if (block >= d.lbCount) { return kEinval; }
        const UINT32 pb = d.map[block];
        if (pb == FBDEV_NO_BLOCK) { continue; }
        d.map[block] = FBDEV_NO_BLOCK;
        if (!fbdev_DeleteCopy(d, pb, static_cast<UINT32>(block))) { result = kEio; }
    }
    return result;
}

void Destroy(block_device_t* dev)
{
    FbdevDevice& d = DeviceOf(dev);
    COS_MutexDestroy(&d.mutex);
    COS_Free(&d);
}

UINT32 AlignUp(UINT32 v) { return (v + 3) & ~3u; }

// The record, the map, the stale bits, the erase-block table and the buffer: one zeroed
// allocation.
FbdevDevice* Allocate(const FbdevDevice& geometry)
{
    const UINT32 mapBytes = AlignUp(geometry.lbCount * sizeof(UINT16));
    const UINT32 staleBytes = (geometry.lbCount + 31) / 32 * 4;
    const UINT32 ebBytes = geometry.ebCount * sizeof(FbdevEb);
    const UINT32 total = sizeof(FbdevDevice) + mapBytes + staleBytes + ebBytes + geometry.pbSize;
    UINT8* block = static_cast<UINT8*>(COS_Malloc(total, 0));
    if (block == nullptr) { return nullptr; }
    std::memset(block, 0, total);
    FbdevDevice* d = reinterpret_cast<FbdevDevice*>(block);
    *d = geometry;
    UINT8* at = block + sizeof(FbdevDevice);
    d->map = reinterpret_cast<UINT16*>(at);
    d->stale = reinterpret_cast<UINT32*>(at + mapBytes);
    d->ebs = reinterpret_cast<FbdevEb*>(at + mapBytes + staleBytes);
    d->buffer = at + mapBytes + staleBytes + ebBytes;
    std::memset(d->map, 0xFF, geometry.lbCount * sizeof(UINT16));
    d->spare = -1;
    d->dev = {{Read, Write, Erase, Destroy}, static_cast<int>(d->pbSize), d->lbCount, d};
    return d;
}

}  // namespace

extern "C" block_device_t* flashBlockDeviceCreate(uint32_t offset, uint32_t size, uint32_t eraseBlockSize,
                                                  uint32_t programBlockSize, bool readOnly)
{
    FbdevDevice geometry {};
    if (!fbdev_SetGeometry(geometry, offset, size, eraseBlockSize, programBlockSize)) { return nullptr; }
    geometry.readOnly = readOnly;
    FbdevDevice* d = Allocate(geometry);
    if (d == nullptr) { return nullptr; }
    if (!fbdev_Scan(*d)) {
        COS_Free(d);
        return nullptr;
    }
    fbdev_Classify(*d);
    fbdev_Settle(*d);
    COS_MutexInit(&d->mutex);
    return &d->dev;
}

extern "C" int flashBlockDeviceFormat(uint32_t offset, uint32_t size, uint32_t eraseBlockSize, uint32_t programBlockSize)
{
    FbdevDevice d {};
    if (!fbdev_SetGeometry(d, offset, size, eraseBlockSize, programBlockSize)) { return 0; }
    static const UINT8 kZeros[sizeof(FbdevEbHeader)] = {};
    for (UINT32 eb = 0; eb < d.ebCount; ++eb) {
        if (!fbdev_ProgramFlash(d, eb << d.ebShift, kZeros, sizeof kZeros)) { return 0; }   // its old header would stay valid
    }
    return 1;
}

extern "C" int bdev_read(block_device_t* dev, uint64_t block, int count, void* buffer)
{
    return dev->ops.read != nullptr ? dev->ops.read(dev, block, count, buffer) : kEnosys;
}

extern "C" int bdev_write(block_device_t* dev, uint64_t block, int count, const void* data)
{
    return dev->ops.write != nullptr ? dev->ops.write(dev, block, count, data) : kEnosys;
}

extern "C" int bdev_erase(block_device_t* dev, uint64_t block, int count)
{
    return dev->ops.erase != nullptr ? dev->ops.erase(dev, block, count) : kEnosys;
}
