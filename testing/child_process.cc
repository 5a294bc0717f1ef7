/*
 * Supplies the constructor that takes just an output file by passing the other one a ChildSetup
 * with its remaining fields at their defaults.
 */
#include "testing/child_process.h"

namespace fotoloom::testing {

ChildProcess::ChildProcess(const std::vector<std::string> &arguments,
                           const std::filesystem::path &output)
    : ChildProcess(arguments, [&output] {
        ChildSetup setup;
        setup.output = output;
        return setup;
      }()) {}

} // namespace fotoloom::testing
