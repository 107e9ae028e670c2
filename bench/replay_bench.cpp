// replay_bench [WALK [ZEMTEST_PLAY]]: headless replay speed of the standard walk through the
// main grid, and the player's peak memory, one "name: value unit" a line.
//
//   replay_speed          virtual seconds per wall second, the median of the runs (goal >= 200)
//   replay_virtual_time   virtual time the walk takes
//   replay_wall_time      wall time of the median run
//   replay_runs           how many runs the median is taken over
//   peak_rss_player       peak resident memory of zemtest-play running the walk (goal <= 16 MB)
//
// The walk runs in-process through the player (play_script on a Session), so the figure is the
// emulation and the program alone: no process start, no script reading. The peak memory is of
// the real executable, started as a child. WALK defaults to bench/walk.txt beside this source;
// ZEMTEST_PLAY to $ZEMTEST_PLAY_BINARY, else the zemtest-play beside this program's folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench_util.h"
#include "clock.h"
#include "pc_config.h"
#include "player.h"
#include "script.h"
#include "session.h"

namespace {

using WallClock = std::chrono::steady_clock;
constexpr int kRuns = 11;

struct Run {
  bool ok = false;
  double virtual_s = 0;
  double wall_s = 0;
};

// One replay of the walk on a fresh PC in PS/2 mode, the configuration the walk is written for.
Run replay(const std::vector<ScriptCommand>& commands, const std::string& name) {
  Run run;
  std::ostringstream out, err;
  auto t0 = WallClock::now();
  {
    Session session{PcConfig{}};
    int status = play_script(session, commands, name, out, err);
    run.virtual_s = static_cast<double>(session.now()) / kMicrosPerSecond;
    run.ok = status == kPlayPassed;
  }  // the session's teardown (power-off, thread join) is part of the replay
  run.wall_s = std::chrono::duration<double>(WallClock::now() - t0).count();
  if (!run.ok) std::fprintf(stderr, "replay_bench: the walk failed: %s", err.str().c_str());
  return run;
}

// Peak resident set of zemtest-play running the walk, in kilobytes; -1 when it did not pass.
long player_peak_rss_kb(const std::string& player, const std::string& walk) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    // The machine the walk is written for, whatever this shell's settings say.
    setenv("ZEM_MOUSE", "ps2", 1);
    setenv("ZEM_DRIVER", "vendor", 1);
    setenv("ZEM_FAULT", "", 1);
    execl(player.c_str(), player.c_str(), walk.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "replay_bench: %s %s did not pass (status %d)\n", player.c_str(), walk.c_str(), status);
    return -1;
  }
  return usage.ru_maxrss;  // Linux: kilobytes
}

}  // namespace

int main(int argc, char* argv[]) {
  std::string walk = argc > 1 ? argv[1] : ZEM_BENCH_WALK;
  std::string player = argc > 2 ? argv[2] : sibling_executable("zemtest-play", "ZEMTEST_PLAY_BINARY", argv[0]);
  std::ifstream file(walk, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "replay_bench: cannot read the walk %s\n", walk.c_str());
    return 2;
  }
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ScriptParse parsed = parse_script(text);
  if (!parsed.ok) {
    std::fprintf(stderr, "replay_bench: %s:%d: %s\n", walk.c_str(), parsed.error_line, parsed.error.c_str());
    return 2;
  }

  std::vector<Run> runs;
  for (int i = 0; i < kRuns; ++i) {
    Run run = replay(parsed.commands, walk);
    if (!run.ok) return 1;
    runs.push_back(run);
  }
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.wall_s < b.wall_s; });
  const Run& median = runs[runs.size() / 2];
  std::printf("replay_speed: %.0f x\n", median.virtual_s / median.wall_s);
  std::printf("replay_virtual_time: %.2f s\n", median.virtual_s);
  std::printf("replay_wall_time: %.1f ms\n", median.wall_s * 1000.0);
  std::printf("replay_runs: %d runs\n", kRuns);
  std::fflush(stdout);

  if (access(player.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "replay_bench: no zemtest-play at %s (give its path)\n", player.c_str());
    return 1;
  }
  long rss_kb = player_peak_rss_kb(player, walk);
  if (rss_kb < 0) return 1;
  std::printf("peak_rss_player: %.1f MB\n", static_cast<double>(rss_kb) / 1024.0);
  return 0;
}
