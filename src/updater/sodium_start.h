#pragma once

namespace korvel::updater {

// Starts the cryptography library once for the whole process (any thread may
// ask first); false when it could not be started.
bool sodium_started();

}  // namespace korvel::updater
