#include "platform.h"
#include "source.h"

#include <cstdio>

namespace {

int run(int argc, char** argv) {
    source_options options;
    std::string error;
    if (!parse_source_options(argc, argv, options, error)) {
        std::fprintf(stderr, "tolvex-source: %s\nTry '%s --help'.\n", error.c_str(),
                     SOURCE_COMMAND);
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

} // namespace

int main(int argc, char** argv) {
    int status = run(argc, argv);
    // A window of its own (double-clicked) waits for Enter, so its last words can be read.
    platform_finish();
    return status;
}
