// Stand-ins for a release that cannot start, packaged as version 0.3.0 by the
// road of a failed update: one that exits at once, one that crashes with
// SIGSEGV, one that hangs before it opens any window. BREAK_HOW picks which.
#include <csignal>
#include <unistd.h>

// The package-kind marker that packaging sets, as the real application carries it.
[[gnu::used]] volatile const char kPackageKindMarker[] = "KORVEL-PACKAGE-KIND-v1::APP";

int main() {
    const char* how = BREAK_HOW;
    switch (how[0]) {
        case 'e': return 1;
        case 's': std::raise(SIGSEGV); return 1;
        default: for (;;) ::pause();
    }
}
