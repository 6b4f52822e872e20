// The subcommands of korvel-release, the publisher's tool on the application's
// own update libraries. Each returns the process exit code and throws
// UsageError for bad arguments (caught in main, the tool's one boundary).
#pragma once

#include "result/result.h"

#include <string>
#include <vector>

namespace korvel::release_tool {

// Exit codes shared by the subcommands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitUpToDate = 3;

int run_check(const std::vector<std::string>& args);
int run_verify(const std::vector<std::string>& args);
int run_manifest(const std::vector<std::string>& args);

extern const char* const kCheckUsage;
extern const char* const kVerifyUsage;
extern const char* const kManifestUsage;

// Writes the failure's exact text on one line of stderr, then its class
// ("failure class: signature", "reachability" or "other").
void report_failure(const Failure& failure);

}  // namespace korvel::release_tool
