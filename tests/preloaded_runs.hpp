// SPDX-License-Identifier: MIT
// Runs of the dynamically linked twin with one of the tests' preloaded libraries
// (tests/failing_malloc.cpp, tests/failing_io.cpp), for the failure-point and heap tests.
#pragma once

#include <string>
#include <vector>

#include "program_runner.hpp"

// The library's path, or "" in builds where it cannot work (the sanitizers' run-time must
// come first among a program's libraries).
inline bool preloadable(const char* library) {
  return *library != '\0';
}

// The settings of a run of the twin with the library preloaded and the extra NAME=VALUE
// entries: the statically linked program loads no preloaded library.
inline RunSettings preloaded(const char* library, const std::vector<std::string>& environment) {
  RunSettings settings;
  settings.dynamic_twin = true;
  settings.environment = {std::string("LD_PRELOAD=") + library};
  settings.environment.insert(settings.environment.end(), environment.begin(), environment.end());
  return settings;
}
