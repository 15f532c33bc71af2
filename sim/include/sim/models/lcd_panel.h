// A small LCD panel behind the LCD controller's chip select 0 (or its serial link), with a
// DCS-style command set: column address (0x2A) and page address (0x2B), four parameter bytes
// each (start high, start low, end high, end low); memory write (0x2C), after which each data
// word is an RGB565 pixel written into the window, left to right, top to bottom; read display
// identity (0x04), whose reads give the identity bytes. Parameters take a data word's low byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class LcdPanel {
public:
    static constexpr std::uint8_t kColumnAddress = 0x2A;
    static constexpr std::uint8_t kPageAddress = 0x2B;
    static constexpr std::uint8_t kMemoryWrite = 0x2C;
    static constexpr std::uint8_t kReadId = 0x04;
    static constexpr std::array<std::uint8_t, 3> kId {0x54, 0x80, 0x66};

    LcdPanel(unsigned width = 240, unsigned height = 320) { Resize(width, height); }
    void Resize(unsigned width, unsigned height);
    unsigned Width() const { return width_; }
    unsigned Height() const { return height_; }

    void Command(std::uint16_t value);
    void Data(std::uint16_t value);
    std::uint8_t Read();      // the next byte of the last read command's answer, else 0
    void Reset();             // the reset line pulsed: window back to the whole panel

    std::uint16_t Pixel(unsigned x, unsigned y) const { return frame_.at(y * width_ + x); }
    const std::vector<std::uint16_t>& Frame() const { return frame_; }
    std::uint32_t Commands() const { return commands_; }
    // The frame as an 8-bit RGB PNG (each RGB565 channel widened by repeating its high bits).
    bool WritePng(const std::string& path) const;

private:
    unsigned width_ = 0, height_ = 0;
    std::vector<std::uint16_t> frame_;
    std::uint8_t command_ = 0;
    unsigned params_ = 0;
    std::array<std::uint8_t, 4> param_ {};
    unsigned x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;   // window, inclusive
    unsigned x_ = 0, y_ = 0;                       // next pixel
    unsigned readIndex_ = 0;
    std::uint32_t commands_ = 0;
};

}  // namespace sim
