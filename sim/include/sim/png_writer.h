// A PNG file of 8-bit RGB pixels, uncompressed (deflate's stored blocks): enough for a person
// or a script to look at what a panel shows, without a compression library in the simulator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// `rgb` holds width * height * 3 bytes, row by row. False when the file cannot be written.
bool WriteRgbPng(const std::string& path, unsigned width, unsigned height, const std::vector<std::uint8_t>& rgb);

}  // namespace sim
