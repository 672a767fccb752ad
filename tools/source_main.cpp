#include "source.h"

#include <cstdio>

int main(int argc, char** argv) {
    source_options options;
    std::string error;
    if (!parse_source_options(argc, argv, options, error)) {
        std::fprintf(stderr, "tolvex-source: %s\nTry 'tolvex-source --help'.\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(source_usage().c_str(), stdout);
        return 0;
    }
    datagram_stream stream;
    if (!prepare_stream(options, stream, error)) {
        std::fprintf(stderr, "tolvex-source: %s\n", error.c_str());
        return 2;
    }
    return run_source(options, stream);
}
