/*
 * Checks how environment strings of the form NAME=value become a HostConfig: the defaults, the
 * accepted spellings, and the refusals with their messages. Most tests go through parse, which
 * gives each environment a fresh configuration and hands back the result, the configuration and
 * the error text together. Tests that need their own output object, or the overload that takes a
 * lookup function, call config_from_environment directly. No state passes from one test to
 * another, so they can run in any order.
 */
#include "config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Outcome of one parse. When ok is false, error holds the message and config is still as it was
// constructed, so read its settings only after checking ok.
struct Parsed {
  bool ok;
  HostConfig config;
  std::string error;
};

// Starts from a newly constructed HostConfig on each call, so a value seen in the result is either
// a default or came from this environment alone.
Parsed parse(const std::vector<std::string>& environment) {
  Parsed p;
  p.ok = config_from_environment(environment, p.config, p.error);
  return p;
}

// HOME and TERM lack the ZEM_ prefix, so they are passed over without an error and change nothing.
TEST(Config, EmptyEnvironmentGivesEveryDefault) {
  Parsed p = parse({"HOME=/root", "TERM=xterm"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.config.pc.mouse, MouseType::Ps2);
  EXPECT_EQ(p.config.pc.display, DisplayType::Color);
  EXPECT_EQ(p.config.pc.driver, DriverKind::Vendor);
  EXPECT_EQ(p.config.pc.model, MachineModel::At);
  EXPECT_EQ(p.config.pc.dos_major, 6);
  EXPECT_EQ(p.config.pc.dos_minor, 22);
  EXPECT_EQ(p.config.pc.fault, Fault::None);
  EXPECT_EQ(p.config.input, "terminal");
  EXPECT_FALSE(p.config.grab);
}

// Each good value lands in its field; set but empty is the default.
TEST(Config, GoodValues) {
  struct Case {
    std::string entry;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    bool (*check)(const HostConfig&);
  };
  // Each entry is parsed as a whole environment of its own. The DOS version splits at the dot into
  // two decimal numbers, so 10.05 gives major 10 and minor 5, and 4.00 gives minor 0. Entries that
  // spell out a default, such as ps2 or at, show only that the word is accepted.
  const Case cases[] = {
      {"ZEM_MOUSE=ps2", [](const HostConfig& c) { return c.pc.mouse == MouseType::Ps2; }},
      {"ZEM_MOUSE=serial", [](const HostConfig& c) { return c.pc.mouse == MouseType::Serial; }},
      {"ZEM_MOUSE=pcmouse", [](const HostConfig& c) { return c.pc.mouse == MouseType::PcMouse; }},
      {"ZEM_MOUSE=", [](const HostConfig& c) { return c.pc.mouse == MouseType::Ps2; }},
      {"ZEM_DISPLAY=color", [](const HostConfig& c) { return c.pc.display == DisplayType::Color; }},
      {"ZEM_DISPLAY=colour", [](const HostConfig& c) { return c.pc.display == DisplayType::Color; }},
      {"ZEM_DISPLAY=mono", [](const HostConfig& c) { return c.pc.display == DisplayType::Mono; }},
      {"ZEM_DISPLAY=", [](const HostConfig& c) { return c.pc.display == DisplayType::Color; }},
      {"ZEM_DRIVER=vendor", [](const HostConfig& c) { return c.pc.driver == DriverKind::Vendor; }},
      {"ZEM_DRIVER=old", [](const HostConfig& c) { return c.pc.driver == DriverKind::Old; }},
      {"ZEM_DRIVER=other", [](const HostConfig& c) { return c.pc.driver == DriverKind::Other; }},
      {"ZEM_DRIVER=none", [](const HostConfig& c) { return c.pc.driver == DriverKind::None; }},
      {"ZEM_MODEL=at", [](const HostConfig& c) { return c.pc.model == MachineModel::At; }},
      {"ZEM_MODEL=xt", [](const HostConfig& c) { return c.pc.model == MachineModel::Xt; }},
      {"ZEM_DOS=6.22", [](const HostConfig& c) { return c.pc.dos_major == 6 && c.pc.dos_minor == 22; }},
      {"ZEM_DOS=3.30", [](const HostConfig& c) { return c.pc.dos_major == 3 && c.pc.dos_minor == 30; }},
      {"ZEM_DOS=4.00", [](const HostConfig& c) { return c.pc.dos_major == 4 && c.pc.dos_minor == 0; }},
      {"ZEM_DOS=2.11", [](const HostConfig& c) { return c.pc.dos_major == 2 && c.pc.dos_minor == 11; }},
      {"ZEM_DOS=99.99", [](const HostConfig& c) { return c.pc.dos_major == 99 && c.pc.dos_minor == 99; }},
      {"ZEM_DOS=10.05", [](const HostConfig& c) { return c.pc.dos_major == 10 && c.pc.dos_minor == 5; }},
      {"ZEM_DOS=", [](const HostConfig& c) { return c.pc.dos_major == 6 && c.pc.dos_minor == 22; }},
      {"ZEM_INPUT=/dev/input/event3", [](const HostConfig& c) { return c.input == "/dev/input/event3"; }},
      {"ZEM_INPUT=terminal", [](const HostConfig& c) { return c.input == "terminal"; }},
      {"ZEM_INPUT=", [](const HostConfig& c) { return c.input == "terminal"; }},
      {"ZEM_FAULT=ps2-silent", [](const HostConfig& c) { return c.pc.fault == Fault::Ps2Silent; }},
      {"ZEM_FAULT=ps2-resend", [](const HostConfig& c) { return c.pc.fault == Fault::Ps2Resend; }},
      {"ZEM_FAULT=rtc-alarm", [](const HostConfig& c) { return c.pc.fault == Fault::RtcAlarm; }},
      {"ZEM_FAULT=rtc-no-alarm", [](const HostConfig& c) { return c.pc.fault == Fault::RtcNoAlarm; }},
      {"ZEM_FAULT=", [](const HostConfig& c) { return c.pc.fault == Fault::None; }},
      {"ZEM_GRAB=1", [](const HostConfig& c) { return c.grab; }},
      {"ZEM_GRAB=0", [](const HostConfig& c) { return !c.grab; }},
      {"ZEM_GRAB=", [](const HostConfig& c) { return !c.grab; }},
  };
  for (const Case& c : cases) {
    Parsed p = parse({c.entry});
    // Stops the test at a refused entry, because its configuration would hold nothing worth
    // checking; a wrong value below only records a failure and the loop goes on.
    ASSERT_TRUE(p.ok) << c.entry << ": " << p.error;
    EXPECT_TRUE(c.check(p.config)) << c.entry;
  }
}

TEST(Config, BadValuesNameTheVariableTheValueAndWhatIsAccepted) {
  struct Case {
    std::string entry;
    std::string accepted;  // part of the message
  };
  // Values are matched whole, with no trimming or folding of case. The DOS entries sit around the
  // accepted form: one or three minor digits, a leading zero, a missing major, a sign, a comma,
  // and majors 1 and 100, where 2.11 and 99.99 pass. The word none is refused for ZEM_FAULT
  // although ZEM_DRIVER takes it; no fault is asked for with an empty value.
  const Case cases[] = {
      {"ZEM_MOUSE=usb", "ps2, serial or pcmouse"},
      {"ZEM_MOUSE=PS2", "ps2, serial or pcmouse"},  // values are case-sensitive
      {"ZEM_MOUSE= ps2", "ps2, serial or pcmouse"},
      {"ZEM_DISPLAY=colors", "color"},
      {"ZEM_DRIVER=vendors", "vendor, old, other or none"},
      {"ZEM_MODEL=386", "at or xt"},
      {"ZEM_DOS=6", "M.mm"},
      {"ZEM_DOS=6.2", "M.mm"},
      {"ZEM_DOS=6.222", "M.mm"},
      {"ZEM_DOS=1.10", "M.mm"},
      {"ZEM_DOS=100.00", "M.mm"},
      {"ZEM_DOS=06.22", "M.mm"},
      {"ZEM_DOS=.22", "M.mm"},
      {"ZEM_DOS=6.2x", "M.mm"},
      {"ZEM_DOS=-6.22", "M.mm"},
      {"ZEM_DOS=6,22", "M.mm"},
      {"ZEM_FAULT=none", "ps2-silent, ps2-resend, rtc-alarm or rtc-no-alarm, or leave it empty"},
      {"ZEM_FAULT=rtc-noalarm", "rtc-no-alarm"},
      {"ZEM_GRAB=yes", "0 or 1"},
      {"ZEM_GRAB=2", "0 or 1"},
  };
  for (const Case& c : cases) {
    Parsed p = parse({c.entry});
    EXPECT_FALSE(p.ok) << c.entry;
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // message begins with the entry exactly as given.
    EXPECT_EQ(p.error.rfind(c.entry + " is not valid; use ", 0), 0u) << p.error;
    EXPECT_NE(p.error.find(c.accepted), std::string::npos) << p.error;
  }
  // The loop checks the beginning and a fragment; this pins one complete message, including how it
  // ends.
  EXPECT_EQ(parse({"ZEM_MOUSE=usb"}).error, "ZEM_MOUSE=usb is not valid; use ps2, serial or pcmouse");
}

// The good mouse setting comes before the bad model on purpose: if settings were stored as they
// were read, mouse would already be Serial when the model is refused.
TEST(Config, BadValueLeavesTheOutputAlone) {
  HostConfig out;
  out.input = "kept";
  std::string error;
  EXPECT_FALSE(config_from_environment(std::vector<std::string>{"ZEM_MOUSE=serial", "ZEM_MODEL=z"}, out, error));
  EXPECT_EQ(out.input, "kept");
  EXPECT_EQ(out.pc.mouse, MouseType::Ps2);
}

TEST(Config, NoColorSetAndNotEmptyMakesMonoTheDefault) {
  EXPECT_EQ(parse({"NO_COLOR=1"}).config.pc.display, DisplayType::Mono);
  EXPECT_EQ(parse({"NO_COLOR=0"}).config.pc.display, DisplayType::Mono);  // any non-empty value
  EXPECT_EQ(parse({"NO_COLOR="}).config.pc.display, DisplayType::Color);
  // An empty ZEM_DISPLAY means the default, which NO_COLOR has already turned to mono; an explicit
  // color in the next check overrides it.
  EXPECT_EQ(parse({"NO_COLOR=1", "ZEM_DISPLAY="}).config.pc.display, DisplayType::Mono);
  EXPECT_EQ(parse({"NO_COLOR=1", "ZEM_DISPLAY=color"}).config.pc.display, DisplayType::Color);
}

TEST(Config, UnknownZemNameIsAnErrorThatListsTheKnownOnes) {
  Parsed p = parse({"PATH=/bin", "ZEM_MOSUE=serial"});
  EXPECT_FALSE(p.ok);
  // The whole text is compared, so adding, renaming or reordering a setting means changing this
  // list too.
  EXPECT_EQ(p.error,
            "ZEM_MOSUE is not a known setting; the known ones are ZEM_MOUSE, ZEM_DISPLAY, ZEM_DRIVER, ZEM_MODEL, "
            "ZEM_DOS, ZEM_INPUT, ZEM_FAULT, ZEM_GRAB, ZEM_ASPECT, ZEM_CAPTURE, ZEM_DESKTOP_COUNTS, "
            "ZEM_WINDOW_DUMP and ZEM_CPU_MHZ");
  EXPECT_FALSE(parse({"ZEM_=1"}).ok);
  EXPECT_FALSE(parse({"ZEM_mouse=ps2"}).ok);     // names are case-sensitive too
  // ZEMX has no underscore after the prefix letters, and XZEM_A contains ZEM_ but does not start
  // with it, so both are ignored.
  EXPECT_TRUE(parse({"ZEMX=1", "XZEM_A=1"}).ok);  // only the ZEM_ prefix is ours
}

TEST(Config, LookupOverloadReadsThroughTheGivenFunction) {
  // A null pointer stands for a variable that is not set. The return type is written out because
  // the string literals and nullptr would otherwise deduce different types.
  auto lookup = [](const char* name) -> const char* {
    if (std::string(name) == "ZEM_MOUSE") return "pcmouse";
    if (std::string(name) == "ZEM_DOS") return "3.30";
    return nullptr;
  };
  HostConfig out;
  std::string error;
  ASSERT_TRUE(config_from_environment(lookup, out, error)) << error;
  EXPECT_EQ(out.pc.mouse, MouseType::PcMouse);
  EXPECT_EQ(out.pc.dos_major, 3);
  EXPECT_EQ(out.pc.dos_minor, 30);
}

TEST(Config, UsageListsEveryVariable) {
  std::string usage = config_usage();
  // Only the presence of each name is checked, so the wording and order of the usage text can
  // change freely.
  for (const char* name : {"ZEM_MOUSE", "ZEM_DISPLAY", "ZEM_DRIVER", "ZEM_MODEL", "ZEM_DOS", "ZEM_INPUT", "ZEM_FAULT",
                           "ZEM_GRAB", "NO_COLOR"})
    EXPECT_NE(usage.find(name), std::string::npos) << name;
}

}  // namespace

// The setting is in MHz but is stored in whole kHz, so 4.77 becomes 4770. Both limits are tight:
// 1000 is accepted as 1000000 kHz, while 1000.001, a single kHz more, is refused, as is 0.5 below
// the minimum. A trailing dot with no digits is also an error. With nothing set the clock is 25
// MHz.
TEST(Config, CpuClockIsMegahertzFromOneToAThousand) {
  EXPECT_EQ(parse({}).config.pc.cpu_khz, 25000u);
  EXPECT_EQ(parse({"ZEM_CPU_MHZ=33"}).config.pc.cpu_khz, 33000u);
  EXPECT_EQ(parse({"ZEM_CPU_MHZ=4.77"}).config.pc.cpu_khz, 4770u);
  EXPECT_EQ(parse({"ZEM_CPU_MHZ=1000"}).config.pc.cpu_khz, 1000000u);
  for (const char* bad : {"ZEM_CPU_MHZ=0.5", "ZEM_CPU_MHZ=1000.001", "ZEM_CPU_MHZ=fast", "ZEM_CPU_MHZ=-25", "ZEM_CPU_MHZ=25."}) {
    Parsed p = parse({bad});
    EXPECT_FALSE(p.ok) << bad;
    EXPECT_NE(p.error.find("use the processor's clock in MHz from 1 to 1000"), std::string::npos) << p.error;
  }
}
