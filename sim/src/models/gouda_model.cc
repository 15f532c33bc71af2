/*
 * Simulates an LCD controller that blends up to three layers over a background colour and sends
 * the result to a panel or to RAM. Start marks the controller busy and books Finish after a time
 * that grows with the pixel count. Finish has Compose build the picture, outputs it, drops the
 * busy bits and latches the end-of-frame cause. A separate block holds the command slots, which
 * must be filled before a blit to the panel because they are played ahead of its pixels. Single
 * accesses reach the panel directly and share the LCD busy bit with blits.
 */
#include "sim/models/gouda_model.h"

#include <cstddef>

#include "gouda.h"
#include "gouda_pixels.h"
#include "sim/chip.h"
#include "sim/memory.h"
#include "sim/models/intc_model.h"

namespace sim {
namespace {

// Turns a byte offset into an index of the 32-bit words in regs_.
constexpr std::uint32_t Off(std::uint32_t byteOffset) { return byteOffset / 4; }
constexpr std::uint32_t kCtrl = Off(offsetof(HWP_GOUDA_T, lcdCtrl));
constexpr std::uint32_t kSpiCfg = Off(offsetof(HWP_GOUDA_T, spiCfg));

struct Window {
    unsigned x0, y0, x1, y1;
    // Both corners belong to the window, so x0 = 10 and x1 = 19 cover ten columns.
    bool Holds(unsigned x, unsigned y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

Window WindowOf(std::uint32_t topLeft, std::uint32_t bottomRight)
{
    // A coordinate word has x in its low half and y in its high half: 0x0013000A is x 10, y 19.
    return {topLeft & GOUDA_COORD_MASK, (topLeft >> 16) & GOUDA_COORD_MASK, bottomRight & GOUDA_COORD_MASK,
            (bottomRight >> 16) & GOUDA_COORD_MASK};
}

}  // namespace

GoudaSlotsModel::GoudaSlotsModel(Chip&)
    : RegisterBlock("LCD controller command slots", REG_GOUDA_CMD_SLOTS_BASE,
                    REG_GOUDA_DATA_SLOTS_BASE + 2 * GOUDA_SLOT_QTY - REG_GOUDA_CMD_SLOTS_BASE)
{
}

// The slots take 16-bit writes alone; reads and 32-bit writes are reported as unmapped.
std::uint32_t GoudaSlotsModel::Read(std::uint32_t offset) { return Unmapped(offset); }

void GoudaSlotsModel::Write(std::uint32_t offset, std::uint32_t) { Unmapped(offset, "32-bit write"); }

void GoudaSlotsModel::Write16(std::uint32_t offset, std::uint16_t value)
{
    constexpr std::uint32_t kDataStart = REG_GOUDA_DATA_SLOTS_BASE - REG_GOUDA_CMD_SLOTS_BASE;
    const bool isData = offset >= kDataStart;
    // Both address ranges fill the same list, and the range written to decides the kind. Byte 6 of
    // either range is slot 3, so a later write through the other range replaces both its value and
    // its kind.
    const std::uint32_t index = (isData ? offset - kDataStart : offset) / 2;
    // The index test also refuses offsets between the end of the command range and the start of
    // the data range.
    if ((offset & 1u) != 0 || index >= GOUDA_SLOT_QTY) {
        Unmapped(offset, "write");
        return;
    }
    slots_[index] = {isData, value};
}

GoudaModel::GoudaModel(Chip& chip) : RegisterBlock("LCD controller", REG_GOUDA_BASE, 0x1000), chip_(chip) {}

std::uint32_t GoudaModel::Read(std::uint32_t offset)
{
    if (offset >= sizeof(HWP_GOUDA_T)) { return Unmapped(offset); }
    switch (offset) {
    case offsetof(HWP_GOUDA_T, cmd):             return 0;
    case offsetof(HWP_GOUDA_T, status):          return status_;
    case offsetof(HWP_GOUDA_T, eofIrq):          return eof_;
    case offsetof(HWP_GOUDA_T, lcdSingleAccess): return readWord_;
    default:                                     return regs_[Off(offset)];
    }
}

void GoudaModel::Write(std::uint32_t offset, std::uint32_t value)
{
    if (offset >= sizeof(HWP_GOUDA_T) || offset == offsetof(HWP_GOUDA_T, status)
        || offset == offsetof(HWP_GOUDA_T, spiData)) {
        Unmapped(offset, "write");
        return;
    }
    switch (offset) {
    case offsetof(HWP_GOUDA_T, cmd):
        if (value & GOUDA_CMD_START) { Start(); }
        return;
    case offsetof(HWP_GOUDA_T, eofIrq):
        // Writing 1 clears the cause, and the line has to be worked out again at once.
        eof_ &= ~(value & GOUDA_EOF);
        UpdateLine();
        return;
    case offsetof(HWP_GOUDA_T, eofIrqMask):
        regs_[Off(offset)] = value;
        UpdateLine();
        return;
    case offsetof(HWP_GOUDA_T, lcdTiming):
        regs_[Off(offset)] = value;
        // regs_ keeps the latest value; this list keeps the whole sequence of writes.
        timingWrites_.push_back(value);
        return;
    case offsetof(HWP_GOUDA_T, lcdCtrl):
        // The panel's reset line follows resetb: a release after a low level resets it.
        if ((value & GOUDA_LCD_RESETB) && !(lastCtrl_ & GOUDA_LCD_RESETB)) { panel_.Reset(); }
        lastCtrl_ = value;
        regs_[Off(offset)] = value;
        return;
    case offsetof(HWP_GOUDA_T, lcdSingleAccess):
        SingleAccess(value);
        return;
    default:
        regs_[Off(offset)] = value;
        return;
    }
}

// A single access needs the LCD bus; one given while it is busy is lost, as the driver checks
// the bus before each.
void GoudaModel::SingleAccess(std::uint32_t value)
{
    if (status_ & GOUDA_STATUS_LCD_BUSY) { return; }
    const std::uint16_t word = static_cast<std::uint16_t>(value);
    const bool serial = regs_[kSpiCfg] & GOUDA_SPI_IS_SLCD;
    // The bits from 16 up choose the kind of access, and the low 16 are the word for the panel.
    switch (value & 0xF0000u) {
    case GOUDA_SINGLE_CMD:
        panel_.Command(word);
        if (serial && (regs_[kSpiCfg] & GOUDA_SPI_IS_READ)) {
            // A serial read: the command's answer, rxByte bytes, lands in the read register.
            const unsigned n = (regs_[kSpiCfg] >> GOUDA_SPI_RX_BYTE_SHIFT) & GOUDA_SPI_RX_BYTE_MASK;
            std::uint32_t answer = 0;
            // The first byte lands lowest: answers 0x12 and 0x34 give 0x3412. At most four bytes
            // fit the register, whatever count is set.
            for (unsigned i = 0; i < n && i < 4; ++i) { answer |= std::uint32_t{panel_.Read()} << (8 * i); }
            regs_[Off(offsetof(HWP_GOUDA_T, spiData))] = answer;
        }
        break;
    case GOUDA_SINGLE_DATA:
        panel_.Data(word);
        break;
    case GOUDA_SINGLE_READ:
        readWord_ = panel_.Read();
        if (regs_[kCtrl] & (4u << 4)) { readWord_ |= std::uint32_t{panel_.Read()} << 8; }   // 16-bit bus
        break;
    default:
        return;
    }
    // An access of unknown kind has returned already and does not occupy the bus.
    status_ |= GOUDA_STATUS_LCD_BUSY;
    chip_.Events().Cancel(busDone_);
    busDone_ = chip_.Events().After(kSingleAccessTime, [this] {
        busDone_ = EventQueue::kNone;
        // The busy bit belongs to blits as well, so it is dropped here only when no blit is under
        // way.
        if (done_ == EventQueue::kNone) { status_ &= ~GOUDA_STATUS_LCD_BUSY; }
    });
}

void GoudaModel::Start()
{
    // A start needs both the blender and the bus free; a refused one is counted and is not queued.
    if (status_ & (GOUDA_STATUS_IA_BUSY | GOUDA_STATUS_LCD_BUSY)) {
        ++refusedBusy_;
        return;
    }
    const Window roi = WindowOf(regs_[Off(offsetof(HWP_GOUDA_T, roiTopLeft))], regs_[Off(offsetof(HWP_GOUDA_T, roiBottomRight))]);
    // The order test comes first because the unsigned differences would wrap for a reversed
    // window, which counts as 0 pixels.
    const std::uint64_t pixels = roi.x1 >= roi.x0 && roi.y1 >= roi.y0
        ? std::uint64_t{roi.x1 - roi.x0 + 1} * (roi.y1 - roi.y0 + 1) : 0;
    status_ |= GOUDA_STATUS_IA_BUSY | GOUDA_STATUS_LCD_BUSY;
    // The extra pixel time lets an empty blit end through the event too. A window of 10 by 5 takes
    // 51 pixel times.
    done_ = chip_.Events().After(kPixelTime * (pixels + 1), [this] { Finish(); });
}

std::vector<std::uint16_t> GoudaModel::Compose() const
{
    // The registers are read when the blit ends, so a change made to them or to the layers' memory
    // while it runs shows in the picture.
    const Window roi = WindowOf(regs_[Off(offsetof(HWP_GOUDA_T, roiTopLeft))], regs_[Off(offsetof(HWP_GOUDA_T, roiBottomRight))]);
    std::vector<std::uint16_t> out;
    if (roi.x1 < roi.x0 || roi.y1 < roi.y0) { return out; }
    out.reserve(std::size_t{roi.x1 - roi.x0 + 1} * (roi.y1 - roi.y0 + 1));
    const gouda::Rgb background = gouda::FromRgb565(static_cast<std::uint16_t>(regs_[Off(offsetof(HWP_GOUDA_T, bgColor))]));
    struct Active {
        gouda::Layer layer;
        std::uint32_t blend;
    };
    std::vector<Active> layers;   // the bottom one first: layer 2 lies under 1, 1 under 0
    for (int n = 2; n >= 0; --n) {
        // A layer has five words, 20 bytes: control, top left, bottom right, blend and address, at
        // base + 0 to base + 4.
        const std::uint32_t base = Off(offsetof(HWP_GOUDA_T, layer) + 20u * static_cast<unsigned>(n));
        const std::uint32_t ctrl = regs_[base];
        if (!(ctrl & GOUDA_LAYER_ACTIVE)) { continue; }
        const Window w = WindowOf(regs_[base + 1], regs_[base + 2]);
        gouda::Layer layer {regs_[base + 4], static_cast<gouda::Format>((ctrl >> GOUDA_LAYER_FORMAT_SHIFT) & GOUDA_LAYER_FORMAT_MASK),
                            (ctrl >> GOUDA_LAYER_STRIDE_SHIFT) & GOUDA_LAYER_STRIDE_MASK, w.x0, w.y0, w.x1, w.y1};
        if (w.x1 < w.x0 || w.y1 < w.y0) { continue; }
        layers.push_back({layer, regs_[base + 3]});
    }
    for (unsigned y = roi.y0; y <= roi.y1; ++y) {
        for (unsigned x = roi.x0; x <= roi.x1; ++x) {
            gouda::Rgb pixel = background;
            for (const Active& a : layers) {
                const gouda::Layer& l = a.layer;
                // Layer windows use the same coordinates as the output window. A layer with x0 =
                // 20 supplies its column 5 at x = 25.
                if (!Window{l.x0, l.y0, l.x1, l.y1}.Holds(x, y)) { continue; }
                gouda::Rgb src;
                unsigned alpha = 0;
                // Where the source cannot be read, whatever lies beneath stays visible.
                if (!gouda::SourcePixel(l, x - l.x0, y - l.y0, src, alpha)) { continue; }
                // The key is compared in RGB565 whatever the layer's format, so the source is
                // packed first.
                if ((a.blend & GOUDA_BLEND_CKEY_ENABLE)
                    && gouda::KeyMatches(gouda::ToRgb565(src), static_cast<std::uint16_t>(a.blend),
                                         (a.blend >> GOUDA_BLEND_CKEY_MASK_SHIFT) & 7u)) {
                    continue;
                }
                const unsigned layerAlpha = (a.blend >> GOUDA_BLEND_ALPHA_SHIFT) & 0xFFu;
                // The pixel's alpha and the layer's are multiplied and scaled back with rounding:
                // 128 and 128 give 64, 255 and 255 give 255.
                pixel = gouda::Blend(pixel, src, (alpha * layerAlpha + 127) / 255);
            }
            out.push_back(gouda::ToRgb565(pixel));
        }
    }
    return out;
}

void GoudaModel::Finish()
{
    done_ = EventQueue::kNone;
    ++blits_;
    const std::vector<std::uint16_t> pixels = Compose();
    const std::uint32_t ctrl = regs_[kCtrl];
    if ((ctrl & GOUDA_LCD_CS_MASK) == GOUDA_LCD_CS_IN_RAM) {
        // Into RAM, line by line, the gap's bytes left as they are.
        const Window roi = WindowOf(regs_[Off(offsetof(HWP_GOUDA_T, roiTopLeft))], regs_[Off(offsetof(HWP_GOUDA_T, roiBottomRight))]);
        // This can be 0 for a reversed window, but then pixels is empty and the remainder below is
        // not evaluated.
        const unsigned width = roi.x1 - roi.x0 + 1;
        std::uint32_t address = regs_[Off(offsetof(HWP_GOUDA_T, lcdMemAddress))];
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            for (unsigned b = 0; b < 2; ++b) {
                // A byte with no memory behind it is dropped, and the address still moves on, so
                // the rest of the picture keeps its place.
                if (std::uint8_t* p = DmaDataAt(address + b, BusAccess::Write)) { *p = static_cast<std::uint8_t>(pixels[i] >> (8 * b)); }
            }
            address += 2;
            // The gap is in bytes and follows each full line: 100 pixels with a gap of 40 put line
            // starts 240 bytes apart.
            if ((i + 1) % width == 0) { address += regs_[Off(offsetof(HWP_GOUDA_T, lcdLineGap))]; }
        }
    } else if ((ctrl & GOUDA_LCD_CS_MASK) == 0 || (regs_[kSpiCfg] & GOUDA_SPI_IS_SLCD)) {
        // The panel on chip select 0 (or the serial link): the command list, then the pixels.
        const auto& slots = chip_.Model<GoudaSlotsModel>();
        const unsigned nbCmd = (ctrl >> GOUDA_LCD_NB_CMD_SHIFT) & GOUDA_LCD_NB_CMD_MASK;
        for (unsigned i = 0; i < nbCmd; ++i) {
            const auto& slot = slots.At(i);
            if (slot.isData) { panel_.Data(slot.value); } else { panel_.Command(slot.value); }
        }
        for (const std::uint16_t p : pixels) { panel_.Data(p); }
    }
    // Reached for other chip selects too, so a blit with no output still ends. Busy falls before
    // the interrupt line rises, so code run by that interrupt can start the next blit.
    status_ &= ~(GOUDA_STATUS_IA_BUSY | GOUDA_STATUS_LCD_BUSY);
    eof_ |= GOUDA_EOF;
    UpdateLine();
}

void GoudaModel::UpdateLine()
{
    // The mask gates the line and not the cause, so unmasking after a blit raises the line for an
    // end of frame still latched.
    chip_.Model<IntcModel>().SetLevel(GOUDA_IRQ_LINE, (eof_ & regs_[Off(offsetof(HWP_GOUDA_T, eofIrqMask))] & GOUDA_EOF) != 0);
}

}  // namespace sim
