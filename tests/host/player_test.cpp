#include "player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_text.h"
#include "machine.h"
#include "play_fixture.h"
#include "session.h"
#include "video.h"

namespace {

const std::string kUsageLine =
    "usage: zemtest-play SCRIPT [WORD]  or  zemtest-play --bare SCRIPT   (zemtest-play --help for more)\n";

const std::string kUnknown = "zemtest-play: unknown option ";
const std::string kDashes = " (-- before a SCRIPT or WORD that starts with a dash)\n";

int count_lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

TEST(Player, WrongUsageConfigurationOrScriptExitsTwoBeforeAnythingRuns) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string script;
    std::string err;
  };
  const Case cases[] = {
      {{}, {}, "", kUsageLine},
      {{"-", "a", "b"}, {}, "", kUsageLine},
      {{"--verbose"}, {}, "", kUnknown + "--verbose" + kDashes + kUsageLine},
      {{"-", "-x"}, {}, "", kUnknown + "-x" + kDashes + kUsageLine},  // options anywhere, as GNU tools take them
      {{"--bare=1", "-"}, {}, "", kUnknown + "--bare=1" + kDashes + kUsageLine},
      {{"--bare"}, {}, "", kUsageLine},
      {{"--"}, {}, "", kUsageLine},
      {{"--bare", "--bare", "-"}, {}, "", "zemtest-play: --bare is given twice\n" + kUsageLine},
      // after --, words that start with a dash are a SCRIPT and a WORD
      {{"--bare", "--", "-x.txt"}, {}, "", "zemtest-play: cannot read the script -x.txt: No such file or directory\n"},
      {{"-", "--", "--help"}, {}, "wait x\n",
       "zemtest-play: <stdin>:1: expected a number of milliseconds after wait, found 'x'\n"},
      {{"--bare", "-", "WORD"}, {}, "", "zemtest-play: --bare runs no program, so it takes no WORD\n" + kUsageLine},
      // the configuration comes first, so its error shows even when the script is missing
      {{"/nonexistent/x.txt"}, {"ZEM_MOUSE=usb"}, "",
       "zemtest-play: ZEM_MOUSE=usb is not valid; use ps2, serial or pcmouse\n"},
      {{"/nonexistent/x.txt"}, {}, "", "zemtest-play: cannot read the script /nonexistent/x.txt: No such file or directory\n"},
      {{"/"}, {}, "", "zemtest-play: cannot read the script /: Is a directory\n"},
      // the whole script is parsed first: the banner of line 1 never prints
      {{"-", "zorozizazi"}, {}, "expect-exit 0\nscreen\nwait x\n",
       "zemtest-play: <stdin>:3: expected a number of milliseconds after wait, found 'x'\n"},
  };
  for (const Case& c : cases) {
    PlayRun r = play(c.args, c.script, c.env);
    EXPECT_EQ(r.status, kPlayBadInput) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << c.err;
  }
}

TEST(Player, HelpAndVersionGoToStandardOutputWhereverTheyStand) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"--bare", "x.txt", "--help"}, {"--help", "--nonsense"}}) {
    PlayRun r = play(args, "");
    EXPECT_EQ(r.status, 0) << args.back();
    EXPECT_EQ(r.out, player_usage());
    EXPECT_EQ(r.err, "");
  }
  PlayRun v = play({"--version"}, "");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "zemtest-play 8.0\n");
  EXPECT_EQ(v.err, "");
  EXPECT_EQ(play({"--nonsense", "--version"}, "").status, kPlayBadInput);  // the first option decides
}

TEST(Player, HelpDocumentsTheLanguageTheExitStatusesAndTheEnvironment) {
  PlayRun r = play({"--help"}, "");
  EXPECT_EQ(r.status, 0);
  for (const char* part : {"usage: zemtest-play SCRIPT [WORD]", "--bare", "--version", "expect-attr COL ROW COUNT HH",
                           "ctrl-break", "int NN [AX=hhhh]", "-> CHECK", "peek SSSS:OOOO N", "fault NAME", "rtc-no-alarm",
                           "Exit status: 0", "ZEM_MOUSE", "NO_COLOR", "history"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
}

// The hidden word: the banner goes to standard output as the host's text, and the program ends.
TEST(Player, HiddenWordPrintsTheBannerAndEndsWithZero) {
  PlayRun r = play({"-", "ZoroZizaZi"}, "expect-exit 0\n");
  EXPECT_EQ(r.status, kPlayPassed) << r.err;
  EXPECT_EQ(r.out.rfind("╔═══════════════════════════════════════════╗\n"
                        "║     ZEM Mouse Test Program  V8.00         ║\n",
                        0),
            0u)
      << r.out;
  EXPECT_EQ(count_lines(r.out), 6) << r.out;
  EXPECT_NE(r.out.find("║                                           ║\n"
                       "╚═══════════════════════════════════════════╝\n"),
            std::string::npos)
      << r.out;
}

// A script that asks nothing still lets a program that ends at once say what it says.
TEST(Player, EmptyScriptStillShowsTheBanner) {
  PlayRun r = play({"-", "zorozizazi"}, "");
  EXPECT_EQ(r.status, kPlayPassed) << r.err;
  EXPECT_EQ(count_lines(r.out), 6) << r.out;
}

TEST(Player, ExpectExitWithAnotherStatusFailsNamingTheLine) {
  PlayRun r = play({"-", "zorozizazi"}, "# ends at once\nexpect-exit 3\nscreen\n");
  EXPECT_EQ(r.status, kPlayFailed);
  EXPECT_EQ(r.err, "zemtest-play: <stdin>:2: expected the program to end with status 3, found it ended with status 0\n");
}

// The main screen through the whole player: wait for it, check a cell and its attribute, click
// EXIT with the mouse.
TEST(Player, ClickingExitOnTheMainScreenEndsTheProgram) {
  PlayRun r = play(
      {"-"},
      "until \"Press any key to EXIT.\"\n"
      "expect 40 16 \"EXIT\"          # the middle line of button 17\n"
      "expect-attr 38 15 19 07       # the unlit button\n"
      "goto 45 16\n"
      "click left\n"
      "expect-exit 0 3000\n");
  EXPECT_EQ(r.status, kPlayPassed) << r.err;
  EXPECT_EQ(r.out, "");  // the program touched the video at once: nothing on standard output
}

// A session with no program, its screen filled by hand: the expectations run on what is there.
class PlayerOnBarePc : public ::testing::Test {
 protected:
  Session session{PcConfig{}, {}, SessionProgram::Bare};

  void put(int col, int row, const std::string& ascii, uint8_t attr) {
    Pc& pc = session.pc();
    for (size_t i = 0; i < ascii.size(); ++i) {
      uint16_t off = static_cast<uint16_t>((row * kTextColumns + col + static_cast<int>(i)) * 2);
      mem_write8(pc, video_segment(pc), off, static_cast<uint8_t>(ascii[i]));
      mem_write8(pc, video_segment(pc), off + 1, attr);
    }
  }

  PlayRun run(const std::string& script) { return play_on(session, script); }
};

TEST_F(PlayerOnBarePc, ExpectationsThatHold) {
  put(78, 3, "ab", 0x1E);
  put(0, 4, "cd", 0x1E);  // a text and a run of cells go on into the next row
  PlayRun r = run("expect 78 3 \"abcd\"\nexpect-attr 78 3 4 1e\nuntil \"cd\" 0\nwait 20\n");
  EXPECT_EQ(r.status, kPlayPassed) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_F(PlayerOnBarePc, FailuresSayWhatWasExpectedAndWhatWasFoundAndStopTheScript) {
  put(10, 5, "EXIT", 0x70);
  struct Case {
    std::string script;
    std::string err;
  };
  const Case cases[] = {
      {"wait 1\nexpect 10 5 \"EXIT \\\"\"\nscreen\n",
       "zemtest-play: t.txt:2: expected \"EXIT \\\"\" at column 10, row 5, found \"EXIT  \"\n"},
      {"expect-attr 9 5 5 70\nscreen\n",
       "zemtest-play: t.txt:1: expected attribute 70 on 5 cells from column 9, row 5, found 07 at column 9, row 5\n"},
      {"expect-attr 10 5 5 70\nscreen\n",
       "zemtest-play: t.txt:1: expected attribute 70 on 5 cells from column 10, row 5, found 07 at column 14, row 5\n"},
      {"until \"QUIT\" 100\nscreen\n", "zemtest-play: t.txt:1: expected \"QUIT\" on the screen, found it nowhere after 100 ms\n"},
      {"expect-exit 0 50\nscreen\n",
       "zemtest-play: t.txt:1: expected the program to end with status 0 within 50 ms, found it still running\n"},
  };
  for (const Case& c : cases) {
    PlayRun r = run(c.script);
    EXPECT_EQ(r.status, kPlayFailed) << c.script;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << c.script;  // the screen command after the failure never ran
  }
}

TEST_F(PlayerOnBarePc, ScreenAttrsAndStatePrintWhatTheSessionReads) {
  put(0, 0, "Hi", 0x4F);
  PlayRun r = run("wait 1\nscreen\nattrs\nstate\n");
  ASSERT_EQ(r.status, kPlayPassed) << r.err;
  std::string expected = session.screen_text() + session.attrs_text();
  ASSERT_EQ(r.out.substr(0, expected.size()), expected);
  EXPECT_EQ(r.out.substr(0, 2), "Hi");
  EXPECT_EQ(r.out.substr(25 * 81, 4), "4F4F");
  EXPECT_NE(r.out.find("time_us="), std::string::npos);
  EXPECT_EQ(r.out.back(), '\n');
}

// DOS standard output reaches the host as text: CR LF is a line end, the other codes glyphs.
TEST_F(PlayerOnBarePc, ConsoleOutputIsWrittenAsHostText) {
  const uint8_t bytes[] = {'H', 'i', 0x0D, 0x0A, 0x01, 0x0D};
  session.console_out(session.pc(), bytes, sizeof bytes);
  PlayRun r = run("wait 1\n");
  EXPECT_EQ(r.status, kPlayPassed) << r.err;
  EXPECT_EQ(r.out, "Hi\n\u263A\r");
}

TEST(ConsoleText, TeletypeControlCodesAndGlyphs) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string text;
  };
  const Case cases[] = {
      {{'a', 0x0D, 0x0A, 'b'}, "a\nb"},
      {{'a', 0x0A}, "a\n"},
      {{'a', 0x0D, 'b'}, "a\rb"},
      {{0x07, 0x07, 'x', 0x08}, "\a\ax\b"},
      {{0x01, 0x1B, 0x09, 0x00, 0xC9, 0xCD}, "☺←○ ╔═"},
  };
  for (const Case& c : cases) {
    ConsoleText t;
    std::string text = t.feed(c.bytes.data(), c.bytes.size());
    text += t.finish();
    EXPECT_EQ(text, c.text);
  }
  ConsoleText split;
  const uint8_t cr = 0x0D, lf = 0x0A;
  EXPECT_EQ(split.feed(&cr, 1), "");
  EXPECT_EQ(split.feed(&lf, 1), "\n");
  EXPECT_EQ(split.feed(&cr, 1), "");
  EXPECT_EQ(split.finish(), "\r");
}

}  // namespace
