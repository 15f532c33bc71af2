// The test card put in a slot when nothing else is: a UICC with a GSM directory and a USIM
// application, PIN 1234 enabled, PUK 12345678, the Milenage key of a published test set and
// one pending proactive command (DISPLAY TEXT "Hi!"); the USIM carries five free message
// records and one SMS parameter set.
#include "sim/models/sim_card.h"

namespace sim {

// Hands out the built-in card profile as JSON text: PINs, key material, queued proactive commands
// and a file tree nested by hexadecimal identifier, with access conditions beside each file's
// contents. The text is built on the first call and every later call returns the same object, so
// callers share one read-only string. Nothing here parses or checks it: a malformed edit still
// compiles and shows up only when the JSON is read.
const std::string& DefaultSimCardJson()
{
    // The raw literal starts at the brace and ends at the first parenthesis followed by a quote,
    // so that pair must not occur inside, and neither can C++ comments. Length bytes are kept by
    // hand: in the proactive command 0F counts the 15 bytes after it, and 8D 04 covers one coding
    // byte plus 48 69 21, "Hi!", so a longer text changes both. The 2F00 record repeats the
    // 16-byte aid of 7FF0, and selection by the listed identifier needs them equal. 6F07 and 6FAD
    // match under 7F20 and 7FF0; change them together. The sfi values within 7FF0 are distinct and
    // must stay so.
    static const std::string json = R"({
  "atr": "3B 9F 96 80 1F C7 80 31 E0 73 FE 21 1B 63 3A 20 4E 83 00 90 00 93",
  "supplies": "BC",
  "fileCharacteristics": 49,
  "uiccCharacteristics": 113,
  "pin1": {"code": "1234", "attempts": 3},
  "puk1": {"code": "12345678", "attempts": 10},
  "pin2": {"code": "5678", "attempts": 3},
  "puk2": {"code": "87654321", "attempts": 10},
  "ki": "465B5CE8B199B49FAA5F0A2EE238A6BC",
  "opc": "CD63CB71954A9F4E48A5994E37A02BAF",
  "sqn": "000000000000",
  "proactive": ["D0 0F 81 03 01 21 80 82 02 81 02 8D 04 04 48 69 21"],
  "files": {
    "3F00": {
      "2FE2": {"data": "98 10 32 54 76 98 10 32 54 F6", "read": "always", "update": "never"},
      "2F05": {"data": "65 6E FF FF", "read": "always", "update": "pin1"},
      "2F00": {"recordLength": 32, "read": "always", "update": "adm",
               "records": ["61 18 4F 10 A0 00 00 00 87 10 02 FF 33 FF 01 89 06 00 00 FF 50 04 55 53 49 4D"]},
      "7F10": {
        "6F3A": {"recordLength": 28, "records": ["", "", "", "", ""], "read": "pin1"},
        "6F3B": {"recordLength": 28, "records": ["", ""], "read": "pin1", "update": "pin2"},
        "6F3C": {"recordLength": 176, "records": ["00", "00", "00"], "read": "pin1"},
        "6F40": {"recordLength": 28, "records": [""], "read": "pin1"},
        "6F42": {"recordLength": 40, "records": [""], "read": "pin1"}
      },
      "7F20": {
        "6F05": {"data": "01 FF FF FF", "read": "always"},
        "6F07": {"data": "08 09 10 10 10 32 54 76 98", "read": "pin1", "update": "adm"},
        "6F20": {"data": "FF FF FF FF FF FF FF FF 07", "read": "pin1"},
        "6F30": {"data": "", "size": 24, "read": "pin1"},
        "6F31": {"data": "0A", "read": "pin1", "update": "adm"},
        "6F38": {"data": "FF 3F FF 0F 00 0F 00 00", "read": "pin1", "update": "adm"},
        "6F46": {"data": "00 48 58 34 31", "size": 17, "read": "always", "update": "adm"},
        "6F74": {"data": "", "size": 16, "read": "pin1"},
        "6F78": {"data": "00 01", "read": "pin1", "update": "adm"},
        "6F7B": {"data": "", "size": 12, "read": "pin1"},
        "6F7E": {"data": "FF FF FF FF 00 F1 10 00 00 FF 01", "read": "pin1"},
        "6FAD": {"data": "00 00 00 02", "read": "always", "update": "adm"},
        "6FAE": {"data": "03", "read": "always", "update": "adm"}
      },
      "7FF0": {
        "aid": "A0 00 00 00 87 10 02 FF 33 FF 01 89 06 00 00 FF",
        "6F05": {"data": "65 6E FF FF", "read": "always", "sfi": 2},
        "6F07": {"data": "08 09 10 10 10 32 54 76 98", "read": "pin1", "update": "adm", "sfi": 7},
        "6F08": {"data": "07", "size": 33, "read": "pin1", "sfi": 8},
        "6F09": {"data": "07", "size": 33, "read": "pin1", "sfi": 9},
        "6F31": {"data": "0A", "read": "pin1", "update": "adm", "sfi": 18},
        "6F38": {"data": "9E 33 1C 00 00 00 00 00", "read": "pin1", "update": "adm", "sfi": 4},
        "6F56": {"data": "00", "read": "pin1", "sfi": 5},
        "6F73": {"data": "FF FF FF FF FF FF FF 00 F1 10 00 00 FF 01", "read": "pin1", "sfi": 12},
        "6F78": {"data": "00 01", "read": "pin1", "update": "adm", "sfi": 6},
        "6F7B": {"data": "", "size": 12, "read": "pin1", "sfi": 13},
        "6F3C": {"recordLength": 176, "records": ["00", "00", "00", "00", "00"], "read": "pin1"},
        "6F42": {"recordLength": 40, "read": "pin1", "records":
                 ["FF FF FF FF FF FF FF FF FF FF FF FF FD FF FF FF FF FF FF FF FF FF FF FF FF 07 91 44 77 58 10 06 50 FF FF FF FF 00 00 AA"]},
        "6F7E": {"data": "FF FF FF FF 00 F1 10 00 00 FF 01", "read": "pin1", "sfi": 11},
        "6FAD": {"data": "00 00 00 02", "read": "always", "update": "adm", "sfi": 3},
        "5F3A": {
          "4F30": {"recordLength": 32, "records": ["A8 0A C0 03 4F 3A 01 C4 03 4F 15 02"], "read": "pin1"},
          "4F3A": {"recordLength": 28, "records": ["", "", "", "", ""], "read": "pin1"},
          "4F15": {"recordLength": 15, "records": ["", "", "", "", ""], "read": "pin1"}
        }
      }
    }
  }
})";
    // Returning a reference is sound because the string has static storage: it outlives the call
    // and lasts until static destruction at program exit. Initialisation happens once even if
    // several threads make the first call together. A caller that wants a modified profile has to
    // copy the string first.
    return json;
}

}  // namespace sim
