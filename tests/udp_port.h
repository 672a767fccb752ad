// What the kernel says of UDP 127.0.0.1:4321, for the end-to-end tests and the benchmark: its own
// table covers every process, Wine's server included.
#pragma once

#include <fstream>
#include <string>

// The line of /proc/net/udp for the port, or an empty string while nothing holds it.
inline std::string udp_port_4321_entry() {
    std::ifstream table("/proc/net/udp");
    for (std::string line; std::getline(table, line);)
        if (line.find(" 0100007F:10E1 ") != std::string::npos) return line;
    return "";
}

inline bool port_bound() { return !udp_port_4321_entry().empty(); }
