// tolvex-source: sends telemetry datagrams to tolvex, from a scenario, at a steady rate.
#pragma once

#include "scenario.h"

#include <cstdint>
#include <optional>
#include <string>

struct source_options {
    scenario kind = scenario::lap;
    double rate = TICKS_PER_SECOND;     // datagrams per second
    std::optional<std::uint64_t> ticks; // how many to send; none: until interrupted
    std::string address = "127.0.0.1";
    std::uint16_t port = 4321;
    bool help = false;
};

// Fills options from the command line; false with error set when the arguments are wrong.
bool parse_source_options(int argc, const char* const* argv, source_options& options,
                          std::string& error);

std::string source_usage();

// Sends until done or interrupted; returns the exit status.
int run_source(const source_options& options);
