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
    // Only a failed start gets here: a running application ends from its event loop.
    std::fflush(nullptr);
    std::_Exit(code);
}
