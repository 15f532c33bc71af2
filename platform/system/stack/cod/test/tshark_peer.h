// Debian's tshark as an independent reader of our octets: a one-packet GSMTAP pcap is
// written to a temporary file and tshark prints the fields asked for.
#pragma once

#include "cs_types.h"

#include <map>
#include <string>
#include <vector>

enum class Gsmtap { Agch, Pch, Dtap, Pacch };

bool TsharkAvailable();

// Field name -> its values in the order tshark shows them, joined by ','; fields tshark did
// not show are missing from the map.
std::map<std::string, std::string> TsharkFields(Gsmtap encap, const std::vector<UINT8>& payload,
                                                const std::vector<std::string>& fields);
