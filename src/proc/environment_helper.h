#pragma once

#include <string>

#include "platform/processes.h"

namespace tar {

// Reads the one environment variable the program uses: the command interpreter that runs
// Python scripts.
class EnvironmentHelper {
  public:
    explicit EnvironmentHelper(Processes& processes) : processes_(processes) {}

    // COMSPEC, or empty text when it is unset or too long for a path (256 characters or more).
    std::string readComspec();

  private:
    Processes& processes_;
};

} // namespace tar
