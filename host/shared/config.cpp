/*
 * Turns the ZEM_ environment variables into a HostConfig, or into one line of error text. The
 * three config_from_environment overloads form a chain: the process one copies environ into
 * strings, the one taking strings wraps them in a lookup, and the one taking a lookup parses the
 * values. Settings chosen from fixed words go through one table, while versions, numbers and paths
 * have code of their own. Names can only be checked where the whole environment is at hand, so the
 * overload taking strings does that after the values have passed.
 */
#include "config.h"

#include <cstdlib>
#include <string_view>

// POSIX leaves the declaration of environ to the program. It stands outside the unnamed namespace
// so that it names the C library's variable and not a new one private to this file.
extern char** environ;

namespace {

// Compared with case, so a name such as zem_mouse is not seen as one of these settings and passes
// without an error.
constexpr std::string_view kPrefix = "ZEM_";

struct Word {
  const char* text;
  // A plain function pointer is enough because the lambdas in the table capture nothing; each
  // writes one field of the HostConfig it is given.
  void (*apply)(HostConfig&);
};

// One variable whose value is one word of a fixed list (the empty value is the default, which
// the caller has already set).
struct WordSetting {
  const char* name;
  const char* accepted;  // the list as a sentence, for the error message
  std::vector<Word> words;
};

// Built on the first call and shared by the parser and is_known_name, so a row added here is both
// read and accepted as a name. The error text in kKnownNames and the table in config_usage are
// written by hand and must be extended along with it.
const std::vector<WordSetting>& word_settings() {
  static const std::vector<WordSetting> settings = {
      {"ZEM_MOUSE",
       "ps2, serial or pcmouse",
       {{"ps2", [](HostConfig& c) { c.pc.mouse = MouseType::Ps2; }},
        {"serial", [](HostConfig& c) { c.pc.mouse = MouseType::Serial; }},
        {"pcmouse", [](HostConfig& c) { c.pc.mouse = MouseType::PcMouse; }}}},
      {"ZEM_DISPLAY",
       "color (or colour) or mono",
       {{"color", [](HostConfig& c) { c.pc.display = DisplayType::Color; }},
        {"colour", [](HostConfig& c) { c.pc.display = DisplayType::Color; }},
        {"mono", [](HostConfig& c) { c.pc.display = DisplayType::Mono; }}}},
      {"ZEM_DRIVER",
       "vendor, old, other or none",
       {{"vendor", [](HostConfig& c) { c.pc.driver = DriverKind::Vendor; }},
        {"old", [](HostConfig& c) { c.pc.driver = DriverKind::Old; }},
        {"other", [](HostConfig& c) { c.pc.driver = DriverKind::Other; }},
        {"none", [](HostConfig& c) { c.pc.driver = DriverKind::None; }}}},
      {"ZEM_MODEL",
       "at or xt",
       {{"at", [](HostConfig& c) { c.pc.model = MachineModel::At; }},
        {"xt", [](HostConfig& c) { c.pc.model = MachineModel::Xt; }}}},
      {"ZEM_FAULT",
       "ps2-silent, ps2-resend, rtc-alarm or rtc-no-alarm, or leave it empty",
       {{"ps2-silent", [](HostConfig& c) { c.pc.fault = Fault::Ps2Silent; }},
        {"ps2-resend", [](HostConfig& c) { c.pc.fault = Fault::Ps2Resend; }},
        {"rtc-alarm", [](HostConfig& c) { c.pc.fault = Fault::RtcAlarm; }},
        {"rtc-no-alarm", [](HostConfig& c) { c.pc.fault = Fault::RtcNoAlarm; }}}},
      {"ZEM_GRAB",
       "0 or 1",
       {{"0", [](HostConfig& c) { c.grab = false; }}, {"1", [](HostConfig& c) { c.grab = true; }}}},
      {"ZEM_ASPECT",
       "off or 4:3",
       {{"off", [](HostConfig& c) { c.aspect_4_3 = false; }}, {"4:3", [](HostConfig& c) { c.aspect_4_3 = true; }}}},
      {"ZEM_CAPTURE",
       "click or never",
       {{"click", [](HostConfig& c) { c.capture_on_click = true; }},
        {"never", [](HostConfig& c) { c.capture_on_click = false; }}}},
  };
  return settings;
}

// These settings take free text or numbers, so they are not in the word table. Each name here must
// also be compared in is_known_name, or the overload that sees the whole environment would refuse
// the variable after parsing it.
constexpr const char* kDosName = "ZEM_DOS";
constexpr const char* kInputName = "ZEM_INPUT";
constexpr const char* kDesktopCountsName = "ZEM_DESKTOP_COUNTS";
constexpr const char* kWindowDumpName = "ZEM_WINDOW_DUMP";
constexpr const char* kCpuMhzName = "ZEM_CPU_MHZ";
constexpr const char* kKnownNames =
    "ZEM_MOUSE, ZEM_DISPLAY, ZEM_DRIVER, ZEM_MODEL, ZEM_DOS, ZEM_INPUT, ZEM_FAULT, ZEM_GRAB, ZEM_ASPECT, "
    "ZEM_CAPTURE, ZEM_DESKTOP_COUNTS, ZEM_WINDOW_DUMP and ZEM_CPU_MHZ";
// ZEM_DESKTOP_COUNTS: from 0.01 to 100, in thousandths.
constexpr int kDesktopCountsMin = 10, kDesktopCountsMax = 100000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "M.mm": major 2 to 99 written without a leading zero, a point, exactly two digits of minor.
bool parse_dos_version(std::string_view text, uint8_t& major, uint8_t& minor) {
  size_t point = text.find('.');
  // Limits the major part to one or two characters, which is what lets the code below index
  // maj[0], and maj[1] when there are two, without further checks.
  if (point == std::string_view::npos || point < 1 || point > 2) return false;
  std::string_view maj = text.substr(0, point);
  std::string_view min = text.substr(point + 1);
  // Only the first point splits the text, so a second one lands in the minor part and fails here:
  // "6.2.2" leaves "2.2", three characters long. "3.3" fails too, since a single digit could be
  // read as 3.03 or 3.30.
  if (min.size() != 2 || !is_digit(min[0]) || !is_digit(min[1])) return false;
  for (char c : maj)
    if (!is_digit(c)) return false;
  if (maj[0] == '0') return false;
  int major_value = maj.size() == 1 ? maj[0] - '0' : (maj[0] - '0') * 10 + (maj[1] - '0');
  if (major_value < 2) return false;
  // The outputs are written only once the whole text has passed, so a refused version leaves the
  // caller's defaults alone. "6.22" gives 6 and 22, "4.00" gives 4 and 0.
  major = static_cast<uint8_t>(major_value);
  minor = static_cast<uint8_t>((min[0] - '0') * 10 + (min[1] - '0'));
  return true;
}

// A decimal number of at most three decimals ("2", "0.5", "1.25") in thousandths.
bool parse_thousandths(std::string_view text, int& out) {
  size_t point = text.find('.');
  // Without a point, find returns npos and substr takes the whole text, so "25" is all whole part
  // and no fraction.
  std::string_view whole = text.substr(0, point);
  std::string_view frac = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() && frac.empty()) return false;
  // A point must be followed by a digit: "2." is refused, while ".5" is accepted with an empty
  // whole part and gives 500.
  if (point != std::string_view::npos && frac.empty()) return false;
  // The length limits keep the arithmetic in range before any digit is read: the largest result is
  // 999999 * 1000 + 999 = 999999999, which fits a 32-bit long and an int.
  if (whole.size() > 6 || frac.size() > 3) return false;
  long value = 0;
  for (char c : whole) {
    // Signs, blanks and exponents are refused here as well, since only digits pass.
    if (!is_digit(c)) return false;
    value = value * 10 + (c - '0');
  }
  long milli = 0;
  int digits = 0;
  for (char c : frac) {
    if (!is_digit(c)) return false;
    milli = milli * 10 + (c - '0');
    ++digits;
  }
  // Scales the fraction to three places by the digits it had: in "1.25" the 25 becomes 250 and the
  // result 1250, in "0.5" the 5 becomes 500. Without this step "0.5" and "0.005" would be equal.
  for (; digits < 3; ++digits) milli *= 10;
  value = value * 1000 + milli;
  if (value > 1000000000L) return false;
  out = static_cast<int>(value);
  return true;
}

std::string not_valid(const char* name, std::string_view value, const char* accepted) {
  return std::string(name) + "=" + std::string(value) + " is not valid; use " + accepted;
}

// The value of a variable, empty when it is unset.
std::string_view value_of(const EnvLookup& getenv, const char* name) {
  // A string_view must not be built from a null pointer, and an unset variable is meant to act
  // like an empty one. The view points into the lookup's own storage, so that text must outlive
  // its use.
  const char* v = getenv(name);
  return v ? std::string_view(v) : std::string_view();
}

bool apply_word_setting(const WordSetting& setting, std::string_view value, HostConfig& cfg, std::string& error) {
  // Empty leaves cfg as it stands, not reset to a fixed default; a display already set to mono by
  // NO_COLOR therefore stays mono.
  if (value.empty()) return true;
  for (const Word& w : setting.words) {
    if (value == w.text) {
      w.apply(cfg);
      return true;
    }
  }
  error = not_valid(setting.name, value, setting.accepted);
  return false;
}

bool is_known_name(std::string_view name) {
  if (name == kDosName || name == kInputName || name == kDesktopCountsName || name == kWindowDumpName) return true;
  if (name == kCpuMhzName) return true;
  for (const WordSetting& s : word_settings())
    if (name == s.name) return true;
  return false;
}

}  // namespace

bool config_from_environment(const EnvLookup& getenv, HostConfig& out, std::string& error) {
  // Everything is gathered in a local copy, so that each early return below leaves out untouched.
  HostConfig cfg;
  // NO_COLOR (no-color.org): set to a non-empty value, it asks for no colour by default.
  if (!value_of(getenv, "NO_COLOR").empty()) cfg.pc.display = DisplayType::Mono;
  // Runs after the NO_COLOR test so that an explicit ZEM_DISPLAY=color overrides it. The first bad
  // value in table order ends the parse, so only one error is reported at a time.
  for (const WordSetting& s : word_settings())
    if (!apply_word_setting(s, value_of(getenv, s.name), cfg, error)) return false;

  std::string_view dos = value_of(getenv, kDosName);
  if (!dos.empty() && !parse_dos_version(dos, cfg.pc.dos_major, cfg.pc.dos_minor)) {
    error = not_valid(kDosName, dos, "a version M.mm such as 6.22, 3.30 or 4.00 (major 2 to 99, two digits of minor)");
    return false;
  }
  std::string_view input = value_of(getenv, kInputName);
  // The path is not opened or checked here; an empty value keeps the "terminal" default.
  if (!input.empty()) cfg.input = std::string(input);
  std::string_view counts = value_of(getenv, kDesktopCountsName);
  if (!counts.empty()) {
    int milli = 0;
    // The range is tested in thousandths, after parsing: "0.01" is 10 and passes, "0.001" is 1 and
    // is refused with the same message as malformed text.
    if (!parse_thousandths(counts, milli) || milli < kDesktopCountsMin || milli > kDesktopCountsMax) {
      error = not_valid(kDesktopCountsName, counts,
                        "a number of desktop counts per count of the PC's mouse from 0.01 to 100, such as 1, 2 or "
                        "0.5 (at most three decimals)");
      return false;
    }
    cfg.desktop_counts_milli = milli;
  }
  // No test for empty is needed, as the empty string is this field's default.
  cfg.window_dump = std::string(value_of(getenv, kWindowDumpName));

  // The processor core's clock: MHz with at most three decimals, held in kHz.
  std::string_view mhz = value_of(getenv, kCpuMhzName);
  if (!mhz.empty()) {
    int khz = 0;
    // Thousandths of a megahertz are kilohertz, so the parsed number needs no scaling: "4.77"
    // gives 4770.
    if (!parse_thousandths(mhz, khz) || khz < static_cast<int>(PcConfig::kMinCpuKhz) ||
        khz > static_cast<int>(PcConfig::kMaxCpuKhz)) {
      error = not_valid(kCpuMhzName, mhz,
                        "the processor's clock in MHz from 1 to 1000, such as 25, 33 or 4.77 (at most three "
                        "decimals)");
      return false;
    }
    cfg.pc.cpu_khz = static_cast<uint32_t>(khz);
  }

  out = cfg;
  return true;
}

bool config_from_environment(const std::vector<std::string>& environment, HostConfig& out, std::string& error) {
  // The pointers returned lead into the strings of environment, which stay unchanged for the whole
  // call, so the views made from them remain valid.
  auto lookup = [&environment](const char* name) -> const char* {
    std::string_view wanted(name);
    // The first definition wins, as getenv finds it.
    for (const std::string& entry : environment) {
      // The size test comes first so that reading the character after the name stays inside the
      // entry. Requiring '=' there keeps ZEM_DOS from matching a longer name that begins the same
      // way. For "ZEM_DOS=6.22" the name has 7 characters and the value starts at index 8.
      if (entry.size() > wanted.size() && entry.compare(0, wanted.size(), wanted) == 0 && entry[wanted.size()] == '=')
        return entry.c_str() + wanted.size() + 1;
    }
    return nullptr;
  };
  // Values are checked before names, so with both a bad value and an unknown name the message is
  // about the value.
  if (!config_from_environment(lookup, out, error)) return false;
  for (const std::string& entry : environment) {
    // An entry without '=' counts as a name in full, because find then returns npos.
    std::string_view name = std::string_view(entry).substr(0, entry.find('='));
    if (name.substr(0, kPrefix.size()) == kPrefix && !is_known_name(name)) {
      error = std::string(name) + " is not a known setting; the known ones are " + kKnownNames;
      return false;
    }
  }
  return true;
}

bool config_from_environment(HostConfig& out, std::string& error) {
  std::vector<std::string> environment;
  // The array ends with a null pointer; the test of e itself covers an environ that is null.
  for (char** e = environ; e && *e; ++e) environment.emplace_back(*e);
  return config_from_environment(environment, out, error);
}

// Adjacent literals join into one string. The defaults named here are repeated by hand from
// HostConfig and the parser, so a change there has to be made here too.
std::string config_usage() {
  return "Environment (values are lower case; the first is the default; set but empty means the default):\n"
         "  ZEM_MOUSE=ps2|serial|pcmouse      PS/2 mouse (driver mode 4), 2-button serial mouse (mode 2)\n"
         "                                    or 3-button serial mouse (mode 3)\n"
         "  ZEM_DISPLAY=color|mono            colour or monochrome adapter (\"colour\" too); mono is the\n"
         "                                    default when NO_COLOR is set and not empty\n"
         "  ZEM_DRIVER=vendor|old|other|none  the vendor's mouse driver; the same at an old version; a\n"
         "                                    compatible driver without its identification; no driver\n"
         "  ZEM_MODEL=at|xt                   machine model byte FCh (AT) or FEh (XT)\n"
         "  ZEM_DOS=6.22|M.mm                 DOS version the program is told (major 2-99, minor 00-99)\n"
         "  ZEM_INPUT=terminal|PATH           where the mouse is read: the terminal, or a Linux input\n"
         "                                    device such as /dev/input/event3\n"
         "  ZEM_GRAB=0|1                      1: take the input device for this program alone\n"
         "  ZEM_ASPECT=off|4:3                the window (--window): its 720 x 400 pixels as they are, or\n"
         "                                    stretched to 4:3 as a monitor showed them\n"
         "  ZEM_CAPTURE=click|never           the window: a click captures the mouse (Ctrl+Alt lets it\n"
         "                                    go), or never, the desktop's pointer driving the PC's mouse\n"
         "  ZEM_DESKTOP_COUNTS=1|N            the window, mouse captured: desktop mouse counts that make\n"
         "                                    one count of the PC's mouse (0.01 to 100, such as 2 or 0.5)\n"
         "  ZEM_WINDOW_DUMP=|PATH             the window, for tests: each frame it shows is written to\n"
         "                                    PATH (its text and state) and PATH.png (its picture)\n"
         "  ZEM_CPU_MHZ=25|N                  the clock of the processor that runs a DOS executable\n"
         "                                    (--exe), in MHz from 1 to 1000: a 386 at 25 MHz runs five\n"
         "                                    instructions a microsecond\n"
         "  ZEM_FAULT=|ps2-silent|ps2-resend|rtc-alarm|rtc-no-alarm\n"
         "                                    none, or a device fault to try the error paths: a PS/2\n"
         "                                    mouse that never answers, one that answers every byte\n"
         "                                    with FEh, a real-time clock that refuses the alarm, a\n"
         "                                    BIOS that ignores the alarm call and never raises it\n"
         "Any other variable that starts with ZEM_ is an error.\n";
}
