// What RR stored from system information, named as tshark's gsm_a_ccch reading names the fields,
// for the tests that compare the two.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "rr_cell.h"

namespace rr_test {

// Each field of SI1 to SI4 and SI13 that the cell's records keep, with its stored value as tshark
// prints it (the access classes, "gsm_a.rr.acc", are hexadecimal and left to the caller).
std::vector<std::pair<std::string, int>> SiFieldsStored(const rr_ServPar_t& s, const rr_ReselPar_t& r);

}  // namespace rr_test
