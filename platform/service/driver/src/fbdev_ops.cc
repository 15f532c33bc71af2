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
        else { fbdev_ReadFlash(d, fbdev_PbOffset(d, pb), out, d.pbSize); }
    }
    return count;
}

int Write(block_device_t* dev, uint64_t block, int count, const void* data)
{
    FbdevDevice& d = DeviceOf(dev);
    Locked lock(d);
    if (d.readOnly) { return kEio; }
    const UINT8* in = static_cast<const UINT8*>(data);
    for (int i = 0; i < count; ++i, ++block, in += d.pbSize) {
        if (block >= d.lbCount || in == nullptr) { return kEinval; }
        UINT32 pb = fbdev_FindFree(d, -1);
        if (pb == FBDEV_NO_BLOCK) {
            const int collected = fbdev_CollectForWrite(d);
            if (collected < 0) { return collected; }
            pb = fbdev_FindFree(d, -1);
            if (pb == FBDEV_NO_BLOCK) { return kEnomem; }
        }
        fbdev_PlaceBlock(d, static_cast<UINT32>(block), pb, in);
    }
    return count;
}

int Erase(block_device_t* dev, uint64_t block, int count)
{
    FbdevDevice& d = DeviceOf(dev);
    Locked lock(d);
    if (d.readOnly) { return kEio; }
    for (int i = 0; i < count; ++i, ++block) {
        if (block >= d.lbCount) { return kEinval; }
        const UINT32 pb = d.map[block];
        if (pb == FBDEV_NO_BLOCK) { continue; }
        fbdev_SetPbMarker(d, pb, FBDEV_PB_DELETED);
        ++d.ebs[fbdev_EbOf(d, pb)].deletedCount;
        d.map[block] = FBDEV_NO_BLOCK;
    }
    return count;
}

void Destroy(block_device_t* dev)
{
    FbdevDevice& d = DeviceOf(dev);
    COS_MutexDestroy(&d.mutex);
    COS_Free(&d);
}

UINT32 AlignUp(UINT32 v) { return (v + 3) & ~3u; }

// The record, the map, the erase-block table and the buffer: one zeroed allocation.
FbdevDevice* Allocate(const FbdevDevice& geometry)
{
    const UINT32 mapBytes = AlignUp(geometry.lbCount * sizeof(UINT16));
    const UINT32 ebBytes = geometry.ebCount * sizeof(FbdevEb);
    const UINT32 total = sizeof(FbdevDevice) + mapBytes + ebBytes + geometry.pbSize;
    UINT8* block = static_cast<UINT8*>(COS_Malloc(total, 0));
    if (block == nullptr) { return nullptr; }
    std::memset(block, 0, total);
    FbdevDevice* d = reinterpret_cast<FbdevDevice*>(block);
    *d = geometry;
    d->map = reinterpret_cast<UINT16*>(block + sizeof(FbdevDevice));
    d->ebs = reinterpret_cast<FbdevEb*>(block + sizeof(FbdevDevice) + mapBytes);
    d->buffer = block + sizeof(FbdevDevice) + mapBytes + ebBytes;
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
    for (UINT32 eb = 0; eb < d.ebCount; ++eb) { fbdev_ProgramFlash(d, eb << d.ebShift, kZeros, sizeof kZeros); }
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
