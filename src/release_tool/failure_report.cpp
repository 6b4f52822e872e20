/*
 * Prints a failure's text to stderr, then its class name, where every class besides signature and
 * reachability is written as "other".
 */
#include "release_tool/commands.h"

#include <iostream>

namespace korvel::release_tool {

void report_failure(const Failure& failure) {
    const char* name = failure.failure_class == FailureClass::Signature      ? "signature"
                       : failure.failure_class == FailureClass::Reachability ? "reachability"
                                                                              : "other";
    std::cerr << failure.text << "\nfailure class: " << name << "\n";
}

}  // namespace korvel::release_tool
