#include "release_tool/commands.h"

#include <iostream>

namespace korvel::release_tool {

void report_failure(const updater::UpdaterError& error) {
    const char* name = error.failure_class() == updater::FailureClass::Signature      ? "signature"
                       : error.failure_class() == updater::FailureClass::Reachability ? "reachability"
                                                                                       : "other";
    std::cerr << error.what() << "\nfailure class: " << name << "\n";
}

}  // namespace korvel::release_tool
