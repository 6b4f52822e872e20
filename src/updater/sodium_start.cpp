/*
 * Caches libsodium's initialisation result once per process, so later calls never retry it.
 */
#include "updater/sodium_start.h"

#include <sodium.h>

namespace korvel::updater {

bool sodium_started() {
    static const bool started = sodium_init() >= 0;
    return started;
}

}  // namespace korvel::updater
