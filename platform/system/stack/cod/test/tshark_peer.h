// Debian's tshark as an independent reader of our octets: the packets are written as GSMTAP
// into a temporary pcap, tshark reads it once and prints the fields asked for.
#pragma once

#include "cs_types.h"

#include <map>
#include <string>
#include <vector>

// Sim: one APDU with its status word; SdcchUplink: a LAPDm frame the mobile sends on SDCCH/4;
// Cbch: one CBCH block (tshark joins a message's blocks, as TsharkFieldsOfEach reads them in one run).
enum class Gsmtap { Agch, Pch, Dtap, DtapUplink, Pacch, Sim, SdcchUplink, Cbch };

bool TsharkAvailable();

// Field name -> its values in the order tshark shows them, joined by ','; fields tshark did
// not show are missing from the map.
using TsharkReading = std::map<std::string, std::string>;

struct TsharkPacket {
    Gsmtap encap;
    std::vector<UINT8> payload;
};

// One reading per packet, in order (stateless dissectors only: DTAP, CCCH).
std::vector<TsharkReading> TsharkFieldsOfEach(const std::vector<TsharkPacket>& packets,
                                              const std::vector<std::string>& fields);

// tshark's full text (-V) of each packet, in order.
std::vector<std::string> TsharkTextOfEach(const std::vector<TsharkPacket>& packets);

TsharkReading TsharkFields(Gsmtap encap, const std::vector<UINT8>& payload, const std::vector<std::string>& fields);

// A payload handed straight to the named dissector (an exported-PDU record, sent by the mobile),
// alone in its pcap: the fields asked for, or with TsharkTextOfPdu tshark's whole text reading.
TsharkReading TsharkFieldsOfPdu(const std::string& dissector, const std::vector<UINT8>& payload,
                                const std::vector<std::string>& fields);
std::string TsharkTextOfPdu(const std::string& dissector, const std::vector<UINT8>& payload);

// The same for many payloads, all in one pcap read by one tshark run (a start costs more than
// reading dozens of frames): one reading (or text) per payload, in order. Each frame's own
// header fields read as they would alone; a dissector that joins frames (SNDCP's segments)
// adds what it joined to the frame that completes it.
std::vector<TsharkReading> TsharkFieldsOfEachPdu(const std::string& dissector,
                                                 const std::vector<std::vector<UINT8>>& payloads,
                                                 const std::vector<std::string>& fields);
std::vector<std::string> TsharkTextOfEachPdu(const std::string& dissector,
                                             const std::vector<std::vector<UINT8>>& payloads);

// Our reading of a message as (tshark field name, value as tshark prints it) pairs.
using Fields = std::vector<std::pair<std::string, std::string>>;

struct PeerCheck {
    std::string what;
    Gsmtap encap;
    std::vector<UINT8> octets;
    Fields ours;
};

// tshark reads all packets in one run; each of our fields must be among tshark's with the
// same value (skipped where tshark is not installed).
void ExpectTsharkReadsTheSame(const std::vector<PeerCheck>& checks);
