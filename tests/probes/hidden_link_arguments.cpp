// Hides its own link arguments as the application does at start, says "ready", and waits for its
// standard input to close, so that a test can read what other programs see of its command line.
#include <cstdio>

#include "platform/process_arguments.hpp"

int main(int argc, char** argv) {
    vistrel::hide_link_arguments(argc, argv);
    std::puts("ready");
    std::fflush(stdout);
    while (std::getchar() != EOF) {}
    return 0;
}
