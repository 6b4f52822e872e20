/*
 * Replaces this process with `file`, giving it `arguments` as argv.
 */
#include "platform/relaunch.h"

#include <unistd.h>

#include <cstdio>

namespace korvel::platform {

void relaunch(const std::filesystem::path& file, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Pending stdio output is flushed first, since exec discards unwritten buffers.
    std::fflush(nullptr);
    ::execv(file.c_str(), argv.data());
}

}  // namespace korvel::platform
