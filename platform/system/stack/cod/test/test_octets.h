// Octets from hex text, for tables of captured or constructed messages.
#pragma once

#include "cs_types.h"

#include <string_view>
#include <vector>

inline std::vector<UINT8> Octets(std::string_view hex)
{
    std::vector<UINT8> out;
    int high = -1;
    for (char c : hex) {
        int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (v < 0) {
            continue;
        }
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<UINT8>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

inline long BitsOf(const std::vector<UINT8>& octets)
{
    return static_cast<long>(octets.size() * 8);
}

// Fills an octet-string record {value, usedBits} or a fixed array from hex text.
template <typename String>
void SetString(String& string, std::string_view hex)
{
    const auto octets = Octets(hex);
    for (size_t i = 0; i < octets.size() && i < sizeof string.value; ++i) string.value[i] = octets[i];
    string.usedBits = static_cast<INT32>(8 * octets.size());
}
template <size_t N>
void SetArray(UINT8 (&array)[N], std::string_view hex)
{
    const auto octets = Octets(hex);
    for (size_t i = 0; i < N && i < octets.size(); ++i) array[i] = octets[i];
}
