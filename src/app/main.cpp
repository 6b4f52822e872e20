#include "app/application.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv) {
    int code;
    try {
        code = korvel::app::run_application(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error while running the application: %s\n", error.what());
        code = 1;
    }
    // Update commands may still run on worker threads; everything that must
    // reach the disk has been written by now, so end without tearing them down.
    std::fflush(nullptr);
    std::_Exit(code);
}
