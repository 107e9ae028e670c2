// What the benchmark programs share.
#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

// The executable a benchmark measures: $env_var when set, else `name` in the build folder this
// benchmark's own folder (bench/) sits in.
inline std::string sibling_executable(const char* name, const char* env_var, const char* argv0) {
  if (const char* env = std::getenv(env_var)) return env;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv0);
  dir = dir.substr(0, dir.rfind('/'));
  return dir.substr(0, dir.rfind('/')) + "/" + name;
}
