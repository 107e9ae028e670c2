// exe_walk_bench [WALK [ZEMTEST.COM]]: the standard walk through the main grid on the DOS build,
// ZEMTEST.COM on the PC's processor core, one "name: value unit" a line.
//
//   exe_walk_speed          virtual seconds per wall second, the median of the runs (goal >= 100)
//   exe_walk_virtual_time   virtual time the walk takes
//   exe_walk_wall_time      wall time of the median run
//
// The walk runs in-process through the player on a Session that runs the executable, so the
// figure is the core, the emulated PC and the program alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "clock.h"
#include "pc_config.h"
#include "player.h"
#include "script.h"
#include "session.h"

namespace {

using WallClock = std::chrono::steady_clock;
constexpr int kRuns = 5;

struct Run {
  bool ok = false;
  double virtual_s = 0;
  double wall_s = 0;
};

Run replay(const std::vector<ScriptCommand>& commands, const std::vector<uint8_t>& image, const std::string& name) {
  Run run;
  std::ostringstream out, err;
  auto t0 = WallClock::now();
  {
    Session session{PcConfig{}, image, {}};  // the default PC: PS/2 mode, the walk's machine
    int status = play_script(session, commands, name, out, err);
    run.virtual_s = static_cast<double>(session.now()) / kMicrosPerSecond;
    run.ok = status == kPlayPassed;
  }
  run.wall_s = std::chrono::duration<double>(WallClock::now() - t0).count();
  if (!run.ok) std::fprintf(stderr, "exe_walk_bench: the walk failed: %s", err.str().c_str());
  return run;
}

bool read_file(const std::string& path, std::string& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::string walk = argc > 1 ? argv[1] : ZEM_BENCH_WALK;
  std::string com = argc > 2 ? argv[2] : ZEM_BENCH_COM;
  std::string text, image;
  if (!read_file(walk, text)) {
    std::fprintf(stderr, "exe_walk_bench: cannot read the walk %s\n", walk.c_str());
    return 2;
  }
  if (!read_file(com, image) || image.empty()) {
    std::fprintf(stderr, "exe_walk_bench: cannot read the executable %s\n", com.c_str());
    return 2;
  }
  ScriptParse parsed = parse_script(text);
  if (!parsed.ok) {
    std::fprintf(stderr, "exe_walk_bench: %s:%d: %s\n", walk.c_str(), parsed.error_line, parsed.error.c_str());
    return 2;
  }
  const std::vector<uint8_t> bytes(image.begin(), image.end());
  std::vector<Run> runs;
  for (int i = 0; i < kRuns; ++i) {
    Run run = replay(parsed.commands, bytes, walk);
    if (!run.ok) return 1;
    runs.push_back(run);
  }
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.wall_s < b.wall_s; });
  const Run& median = runs[runs.size() / 2];
  std::printf("exe_walk_speed: %.0f x\n", median.virtual_s / median.wall_s);
  std::printf("exe_walk_virtual_time: %.2f s\n", median.virtual_s);
  std::printf("exe_walk_wall_time: %.1f ms\n", median.wall_s * 1000.0);
  return 0;
}
