#pragma once

#include <string>

namespace stress {

// The program's threads as Wine's debugger shows them (every thread of every process, cut down
// to the program's own): where a program that does not end is waiting. Empty when the debugger
// could not be run.
std::string programBacktraces();

} // namespace stress
