// What an element of the network on loopback logged, for the network tests to look for.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// The whole log of `element` ("bsc", "msc", "pcu", ...) in the network's run directory.
inline std::string NetworkLog(const std::string& element)
{
    const char* run = std::getenv("HX_NET_RUN");
    std::ifstream in(std::string(run != nullptr ? run : "/tmp/hx-net") + "/logs/" + element + ".log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
