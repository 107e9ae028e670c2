/*
 * Runs the player in-process on string streams, so a test gets its status, output and errors as
 * plain values.
 */
#include "play_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

#include "player.h"
#include "script.h"

PlayRun play(const std::vector<std::string>& args, const std::string& script, const std::vector<std::string>& env,
             bool terminal) {
  std::istringstream in(script);
  std::ostringstream out, err;
  PlayRun r;
  r.status = player_main(args, env, in, out, err, terminal);
  r.out = out.str();
  r.err = err.str();
  return r;
}

PlayRun play_on(Session& session, const std::string& script) {
  ScriptParse p = parse_script(script);
  // Not fatal: a parse error fails the test, but play_script still runs with p.commands.
  EXPECT_TRUE(p.ok) << p.error;
  std::ostringstream out, err;
  PlayRun r;
  // Failure messages begin with this name and the line, as in "t.txt:2:".
  r.status = play_script(session, p.commands, "t.txt", out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}
