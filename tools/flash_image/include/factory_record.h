// The factory record of a module's flash, as production writes it: the IMEI of SIM slot 0.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace flash_image {

// A test unit's IMEI: the type allocation code and serial number the simulator's units share,
// and its check digit.
constexpr std::string_view kDefaultImei = "352099001761481";

// 15 decimal digits whose last is the Luhn check digit of the other 14.
[[nodiscard]] bool ValidImei(std::string_view imei);

// Writes `imei` as SIM slot 0's identity into the factory area of a whole flash, in a record
// that keeps every other field of the newest record there. With `onlyIfNone` an area that
// already holds a record is left as it is. False for an invalid IMEI or a buffer that is not
// the flash's size.
[[nodiscard]] bool WriteFactoryImei(std::span<std::uint8_t> flash, std::string_view imei, bool onlyIfNone);

}  // namespace flash_image
