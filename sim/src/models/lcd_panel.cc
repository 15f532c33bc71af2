/*
 * Simulates an LCD panel's controller and its frame memory. Command selects what the following
 * Data values mean: four bytes set one axis of the drawing window, and memory-write values are
 * pixels that fill the window row by row. Resize must come first, as Reset derives the full-panel
 * window from the size. WritePng turns the frame into an image file.
 */
#include "sim/models/lcd_panel.h"

#include <cstdio>

#include "sim/png_writer.h"

namespace sim {

void LcdPanel::Resize(unsigned width, unsigned height)
{
    width_ = width;
    height_ = height;
    frame_.assign(std::size_t{width} * height, 0);
    Reset();
}

void LcdPanel::Reset()
{
    command_ = 0;
    params_ = 0;
    x0_ = 0;
    y0_ = 0;
    // Both sizes must be nonzero here, since the subtraction is unsigned and would wrap.
    x1_ = width_ - 1;
    y1_ = height_ - 1;
    x_ = 0;
    y_ = 0;
    readIndex_ = 0;
}

void LcdPanel::Command(std::uint16_t value)
{
    command_ = static_cast<std::uint8_t>(value);
    params_ = 0;
    readIndex_ = 0;
    ++commands_;
    if (command_ == kMemoryWrite) {
        x_ = x0_;
        y_ = y0_;
    }
}

void LcdPanel::Data(std::uint16_t value)
{
    switch (command_) {
    case kColumnAddress:
    case kPageAddress: {
        if (params_ >= param_.size()) { return; }
        param_[params_++] = static_cast<std::uint8_t>(value);
        if (params_ < param_.size()) { return; }
        // Start and end come high byte first: 0x00, 0x10, 0x00, 0xEF means 16 to 239, both
        // included.
        const unsigned start = (param_[0] << 8) | param_[1];
        const unsigned end = (param_[2] << 8) | param_[3];
        const unsigned limit = command_ == kColumnAddress ? width_ : height_;
        // A window outside the panel or upside down is ignored, as such panels do.
        if (start > end || end >= limit) { return; }
        (command_ == kColumnAddress ? x0_ : y0_) = start;
        (command_ == kColumnAddress ? x1_ : y1_) = end;
        return;
    }
    case kMemoryWrite:
        if (y_ > y1_) { return; }   // past the window's end: the panel drops the rest
        frame_[y_ * width_ + x_] = value;
        if (++x_ > x1_) {
            x_ = x0_;
            ++y_;
        }
        return;
    default:
        return;
    }
}

std::uint8_t LcdPanel::Read()
{
    // Returns the identity one byte per call and zero once it is used up; a new command starts it
    // over.
    if (command_ != kReadId || readIndex_ >= kId.size()) { return 0; }
    return kId[readIndex_++];
}

bool LcdPanel::WritePng(const std::string& path) const
{
    std::vector<std::uint8_t> rgb;
    rgb.reserve(frame_.size() * 3);
    for (const std::uint16_t p : frame_) {
        const unsigned r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
        // The top bits are repeated at the bottom so that full scale stays full: 31 becomes 248 |
        // 7 = 255, where a plain shift would stop at 248.
        rgb.push_back(static_cast<std::uint8_t>((r << 3) | (r >> 2)));
        rgb.push_back(static_cast<std::uint8_t>((g << 2) | (g >> 4)));
        rgb.push_back(static_cast<std::uint8_t>((b << 3) | (b >> 2)));
    }
    return WriteRgbPng(path, width_, height_, rgb);
}

}  // namespace sim
