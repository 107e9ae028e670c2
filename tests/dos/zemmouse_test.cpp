// ZEMMOUSE.COM, the driver as a resident DOS program, on the PC's processor core with no built-in
// driver: the program's main screen on it is the built-in driver's, its answers to fixed
// sequences of INT 33h calls (INT33.COM) are the built-in driver's, and each of its own ends
// (loaded, unloaded, help, refusals) is one line and its exit status, with nothing left hooked
// where it does not stay and nothing unhooked where it refuses.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "machine.h"
#include "pc_config.h"
#include "program_runner.h"
#include "session.h"

namespace {

#if defined(ZEM_HAVE_CPU) && defined(ZEM_DOS_PROGRAMS)

Executable dos_program(const std::string& name, std::optional<std::string> tail = {}) {
  std::ifstream in(std::string(ZEM_DOS_PROGRAMS) + "/" + name, std::ios::binary);
  Executable e{"C:\\" + name, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
               std::move(tail)};
  EXPECT_FALSE(e.image.empty()) << "no " << name << " in " << ZEM_DOS_PROGRAMS;
  return e;
}

PcConfig config(MouseType mouse, DriverKind driver) {
  PcConfig c;
  c.mouse = mouse;
  c.driver = driver;
  return c;
}

// The main screen is up once its footer is painted and the main loop has shown the position.
bool wait_main_screen(Session& s) {
  return s.run_until(
      [&] {
        return s.text_at(2, 23, 22) == "Press any key to EXIT." &&
               s.text_at(43, 19, 11).find_first_of("0123456789") != std::string::npos;
      },
      15000);
}

// The vectors a driver hooks or leaves alone: the timer, both serial lines' IRQs, the video BIOS,
// the system services, INT 33h and IRQ 12's.
constexpr uint8_t kWatchedVectors[] = {0x08, 0x0B, 0x0C, 0x10, 0x15, 0x33, 0x74};

std::vector<FarAddr> vectors(const Pc& pc) {
  std::vector<FarAddr> v;
  for (uint8_t n : kWatchedVectors) v.push_back(machine_vector(pc, n));
  return v;
}

std::string describe(const std::vector<FarAddr>& v) {
  std::string text;
  char one[24];
  for (size_t i = 0; i < v.size(); ++i) {
    std::snprintf(one, sizeof one, " %02Xh=%04X:%04X", kWatchedVectors[i], v[i].seg, v[i].off);
    text += one;
  }
  return text;
}

// Besides the vectors, what else a driver takes over and must give back: the serial IRQs' mask
// bits, the serial line's interrupt enable, the pointing-device BIOS's far handler (INT 15h
// C207h) and whether the PS/2 mouse reports. Not IRQ 12's mask bit: the BIOS clears it when the
// device is initialised (C205h), and no call of its interface sets it again.
constexpr const char* kWatchedState[] = {"pic.master_mask", "serial.ier", "bios_mouse.handler", "ps2.reporting"};

std::string hooks(const Session& s) {
  std::string text = describe(vectors(s.pc()));
  const std::string state = "\n" + s.state();
  for (const char* key : kWatchedState) {
    size_t at = state.find("\n" + std::string(key) + "=");
    text += " " + (at == std::string::npos ? std::string(key) + " missing" : state.substr(at + 1, state.find('\n', at + 1) - at - 1));
  }
  return text;
}

void fail_on_faults(const Session& s) {
  for (const std::string& fault : s.pc().faults) ADD_FAILURE() << "PC fault: " << fault;
  EXPECT_EQ(s.crash(), "");
}

// --- the program on the driver -----------------------------------------------------------------

enum class Search : uint8_t { Quiet, HandMoves };

struct MouseCase {
  const char* name;
  MouseType mouse;
  const char* loaded;            // ZEMMOUSE's line
  const char* options = "";      // ZEMMOUSE's command tail
  Search search = Search::Quiet;  // whether the hand moves the mouse while the driver looks for it
};

class ZemmouseMainScreenTest : public ::testing::TestWithParam<MouseCase> {};

// ZEMMOUSE.COM, then ZEMTEST.COM: the driver is accepted, and the main screen (its mode label
// included) is the one the program shows on the built-in driver, cursor and all. The 5-byte
// mouse says nothing at power-on: without /PC it is found by its reports only, so the hand moves
// it while the driver looks (the program's reset centres the cursor afterwards).
TEST_P(ZemmouseMainScreenTest, IsTheBuiltInDriversMainScreen) {
  const MouseCase& c = GetParam();
  Session built_in(config(c.mouse, DriverKind::Vendor), {dos_program("ZEMTEST.COM")}, {});
  ASSERT_TRUE(wait_main_screen(built_in)) << built_in.screen_text() << built_in.crash();

  Session s(config(c.mouse, DriverKind::None), {dos_program("ZEMMOUSE.COM", c.options), dos_program("ZEMTEST.COM")}, {});
  if (c.search == Search::HandMoves) s.move(60, 0, 1500);
  ASSERT_TRUE(wait_main_screen(s)) << s.console_output() << s.screen_text() << s.crash();
  EXPECT_EQ(s.console_output().substr(0, s.console_output().find('\n') + 1), std::string(c.loaded) + "\n");
  EXPECT_EQ(s.screen_text(), built_in.screen_text());
  EXPECT_EQ(s.attrs_text(), built_in.attrs_text());

  // A click on EXIT ends the program there as on the built-in driver. The hand moves by counts:
  // the host cannot see where the guest's driver keeps its cursor, so there is no aiming at a
  // cell. From the centre (40, 12) to (45, 16) at the reset's ratios: 40 and 64 mickeys.
  s.move(40, 64, 300);
  s.click(hand_button::kLeft);
  ASSERT_TRUE(s.run_until_exit()) << s.screen_text();
  EXPECT_EQ(s.exit_status(), 0);
  fail_on_faults(s);
}

INSTANTIATE_TEST_SUITE_P(Mice, ZemmouseMainScreenTest,
                         ::testing::Values(MouseCase{"Ps2", MouseType::Ps2, "ZEMMOUSE 8.00: driver loaded for a PS/2 mouse."},
                                           MouseCase{"Serial", MouseType::Serial, "ZEMMOUSE 8.00: driver loaded for a 2-button serial mouse."},
                                           MouseCase{"PcMouse", MouseType::PcMouse, "ZEMMOUSE 8.00: driver loaded for a 3-button PC Mouse.", "/PC"},
                                           MouseCase{"PcMouseFoundByItsReports", MouseType::PcMouse,
                                                     "ZEMMOUSE 8.00: driver loaded for a 3-button PC Mouse.", "", Search::HandMoves}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CallsCase {
  const char* name;
  MouseType mouse;
  const char* sequence;  // INT33.COM's word
};

class ZemmouseCallsTest : public ::testing::TestWithParam<CallsCase> {};

// INT33.COM's answers, and the screen its calls leave (the text cursor, and the later answers,
// which DOS writes there once a call has used the video), on ZEMMOUSE.COM and on the built-in
// driver. Each sequence fits on the screen, so every answer is compared.
TEST_P(ZemmouseCallsTest, AnswerAsTheBuiltInDriver) {
  const CallsCase& c = GetParam();
  Session built_in(config(c.mouse, DriverKind::Vendor), {dos_program("INT33.COM")}, {c.sequence});
  ASSERT_TRUE(built_in.run_until_exit()) << built_in.crash();
  EXPECT_EQ(built_in.exit_status(), 0) << built_in.console_output();
  Session s(config(c.mouse, DriverKind::None), {dos_program("ZEMMOUSE.COM"), dos_program("INT33.COM")}, {c.sequence});
  ASSERT_TRUE(s.run_until_exit()) << s.crash();
  EXPECT_EQ(s.exit_status(), 0);
  std::string answers = s.console_output();
  answers.erase(0, answers.find('\n') + 1);  // ZEMMOUSE's line
  EXPECT_EQ(answers, built_in.console_output());
  // The screen's last row is still free: no answer written there has scrolled away.
  EXPECT_EQ(built_in.row_text(24), std::string(80, ' ')) << built_in.screen_text();
  EXPECT_EQ(s.screen_text(), built_in.screen_text());
  EXPECT_EQ(s.attrs_text(), built_in.attrs_text());
  fail_on_faults(s);
}

constexpr const char* kSequences[] = {"motion", "cursor", "state", "settings", "handlers"};

std::vector<CallsCase> calls_cases() {
  std::vector<CallsCase> cases;
  for (const char* sequence : kSequences) {
    cases.push_back(CallsCase{"Ps2", MouseType::Ps2, sequence});
    cases.push_back(CallsCase{"Serial", MouseType::Serial, sequence});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Sequences, ZemmouseCallsTest, ::testing::ValuesIn(calls_cases()),
                         [](const auto& info) { return std::string(info.param.name) + "_" + info.param.sequence; });

// --- the program's own ends ----------------------------------------------------------------------

// What was loaded before the ZEMMOUSE.COM under test: nothing, a copy of it, or a copy and then
// HOOK.COM hooking one of the copy's vectors, as a later resident program may.
enum class Before : uint8_t { Nothing, Zemmouse, ZemmouseThenHook33, ZemmouseThenHook10 };
// The watched vectors and hooks afterwards: as the PC booted, as the programs before left them,
// or with INT 33h hooked (by this copy).
enum class Hooked : uint8_t { AsBooted, AsBefore, Driver };

std::vector<Executable> loaded_before(Before before) {
  switch (before) {
    case Before::Nothing: return {};
    case Before::Zemmouse: return {dos_program("ZEMMOUSE.COM")};
    case Before::ZemmouseThenHook33: return {dos_program("ZEMMOUSE.COM"), dos_program("HOOK.COM", "33")};
    case Before::ZemmouseThenHook10: return {dos_program("ZEMMOUSE.COM"), dos_program("HOOK.COM", "10")};
  }
  return {};
}

struct EndCase {
  const char* name;
  MouseType mouse;
  DriverKind driver;
  Before before;
  std::vector<std::string> args;
  const char* first_line;       // what it prints (its first line)
  int status;
  Hooked after;
};

class ZemmouseEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(ZemmouseEndTest, OneLineAndItsStatus) {
  const EndCase& c = GetParam();
  Session booted(config(c.mouse, c.driver), {}, SessionProgram::Bare);
  const FarAddr booted_int33 = machine_vector(booted.pc(), 0x33);
  const std::string as_booted = hooks(booted);
  std::vector<Executable> programs = loaded_before(c.before);
  std::string as_before = as_booted;
  if (!programs.empty()) {
    Session earlier(config(c.mouse, c.driver), programs, {});
    ASSERT_TRUE(earlier.run_until_exit(20000)) << earlier.console_output() << earlier.crash();
    ASSERT_EQ(earlier.exit_status(), 0) << earlier.console_output();
    as_before = hooks(earlier);
  }

  const size_t earlier_lines = programs.size();  // one line each
  programs.push_back(dos_program("ZEMMOUSE.COM"));
  Session s(config(c.mouse, c.driver), programs, c.args);
  ASSERT_TRUE(s.run_until_exit(20000)) << s.console_output() << s.crash();
  std::string out = s.console_output();
  for (size_t i = 0; i < earlier_lines; ++i) out.erase(0, out.find('\n') + 1);
  EXPECT_EQ(out.substr(0, out.find('\n')), c.first_line) << out;
  EXPECT_EQ(s.exit_status(), c.status);
  if (c.after == Hooked::AsBooted)
    EXPECT_EQ(hooks(s), as_booted);
  else if (c.after == Hooked::AsBefore)
    EXPECT_EQ(hooks(s), as_before);
  else
    EXPECT_NE(machine_vector(s.pc(), 0x33), booted_int33) << "INT 33h is not hooked";
  fail_on_faults(s);
}

const char kBadOptionLine[] = "ZEMMOUSE: unknown option /X; the options are /PS2, /COM1, /COM2, /PC, /U or /?.";
const char kCannotUnloadLine[] =
    "ZEMMOUSE: cannot unload: a program loaded later has hooked an interrupt the driver uses; unload it first.";

INSTANTIATE_TEST_SUITE_P(
    Ends, ZemmouseEndTest,
    ::testing::Values(
        EndCase{"Help", MouseType::Ps2, DriverKind::None, Before::Nothing, {"/?"}, "ZEMMOUSE: the mouse driver, resident.", 0, Hooked::AsBooted},
        EndCase{"BadOption", MouseType::Ps2, DriverKind::None, Before::Nothing, {"/x"}, kBadOptionLine, 2, Hooked::AsBooted},
        EndCase{"BadOptionAfterGoodOne", MouseType::Ps2, DriverKind::None, Before::Nothing, {"/PS2/X"}, kBadOptionLine, 2, Hooked::AsBooted},
        EndCase{"NotAnOption", MouseType::Ps2, DriverKind::None, Before::Nothing, {"COM1"},
                "ZEMMOUSE: COM1 is not an option; the options are /PS2, /COM1, /COM2, /PC, /U or /?.", 2, Hooked::AsBooted},
        EndCase{"EmptyOption", MouseType::Ps2, DriverKind::None, Before::Nothing, {"/"},
                "ZEMMOUSE: an option has no name after its / or -; the options are /PS2, /COM1, /COM2, /PC, /U or /?.", 2, Hooked::AsBooted},
        EndCase{"TwoMice", MouseType::Ps2, DriverKind::None, Before::Nothing, {"-ps2", "/com1"},
                "ZEMMOUSE: options /PS2 and /COM1 cannot be given together.", 2, Hooked::AsBooted},
        EndCase{"NoSerialMouse", MouseType::Ps2, DriverKind::None, Before::Nothing, {"/COM1"},
                "ZEMMOUSE: no mouse found (looked for a serial mouse on COM1); the driver is not loaded.", 1, Hooked::AsBooted},
        EndCase{"NoPs2Mouse", MouseType::Serial, DriverKind::None, Before::Nothing, {"/COM2"},
                "ZEMMOUSE: no mouse found (looked for a serial mouse on COM2); the driver is not loaded.", 1, Hooked::AsBooted},
        EndCase{"PcMouseByOption", MouseType::PcMouse, DriverKind::None, Before::Nothing, {"/pc"},
                "ZEMMOUSE 8.00: driver loaded for a 3-button PC Mouse.", 0, Hooked::Driver},
        EndCase{"LoadedTwice", MouseType::Ps2, DriverKind::None, Before::Zemmouse, {},
                "ZEMMOUSE: the driver is already loaded.", 3, Hooked::AsBefore},
        EndCase{"BuiltInDriverIsTheSameDriver", MouseType::Ps2, DriverKind::Vendor, Before::Nothing, {},
                "ZEMMOUSE: the driver is already loaded.", 3, Hooked::AsBooted},
        EndCase{"OtherDriverTakenOver", MouseType::Ps2, DriverKind::Other, Before::Nothing, {},
                "ZEMMOUSE 8.00: driver loaded for a PS/2 mouse.", 0, Hooked::Driver},
        EndCase{"Unload", MouseType::Ps2, DriverKind::None, Before::Zemmouse, {"/U"}, "ZEMMOUSE: the driver is unloaded.", 0, Hooked::AsBooted},
        EndCase{"UnloadSerial", MouseType::Serial, DriverKind::None, Before::Zemmouse, {"-u"}, "ZEMMOUSE: the driver is unloaded.", 0, Hooked::AsBooted},
        // A later program's hook on a vector the driver would give back: giving it back would cut
        // that program off, so the driver stays, every vector as it was.
        EndCase{"UnloadUnderLaterInt33Hook", MouseType::Ps2, DriverKind::None, Before::ZemmouseThenHook33, {"/U"}, kCannotUnloadLine, 3,
                Hooked::AsBefore},
        EndCase{"UnloadUnderLaterInt10Hook", MouseType::Ps2, DriverKind::None, Before::ZemmouseThenHook10, {"/U"}, kCannotUnloadLine, 3,
                Hooked::AsBefore},
        EndCase{"UnloadNotLoaded", MouseType::Ps2, DriverKind::None, Before::Nothing, {"/U"},
                "ZEMMOUSE: the driver is not loaded; there is nothing to unload.", 3, Hooked::AsBooted},
        EndCase{"UnloadOtherCopy", MouseType::Ps2, DriverKind::Vendor, Before::Nothing, {"/U"},
                "ZEMMOUSE: the driver in memory is not this ZEMMOUSE; unload it with its own program.", 3, Hooked::AsBooted}),
    [](const auto& info) { return std::string(info.param.name); });

#else

TEST(ZemmouseTest, NeedsTheProcessorCoreAndTheDosBuild) { GTEST_SKIP() << "no processor core or no DOS build"; }

#endif

}  // namespace
