// The script language of zemtest-play: pure functions from text to commands or to the first
// error, so that no script, however broken, can crash or hang them. A script file is parsed
// whole before anything runs; standard input in --bare mode is parsed a line at a time.
//
//   one command a line; '#' outside double quotes starts a comment; blank lines are ignored
//   wait MS                        move DX DY [MS]          goto COL ROW
//   press B | release B | click B  (B: left, right, middle)
//   type "TEXT"                    key NAME                 until "TEXT" [MS]   (MS 10000)
//   expect COL ROW "TEXT"          expect-attr COL ROW COUNT HH
//   expect-exit STATUS [MS]        (MS 10000)               screen | attrs | state
//   int NN [AX=hhhh] [BX=hhhh] [CX=hhhh] [DX=hhhh] [SI=hhhh] [DI=hhhh] [DS=hhhh] [ES=hhhh] [-> CHECK...]
//   in PP [-> VV]                  out PP VV                peek SSSS:OOOO N [-> BB...]
//   fault NAME                     (none, ps2-silent, ps2-resend, rtc-alarm, rtc-no-alarm)
//   png FILE                       (FILE: a word, or a text in double quotes)
//
// Numbers are decimal (DX and DY may carry a sign); HH is two hex digits; COL 0-79, ROW 0-24;
// the cells of expect and expect-attr fit the screen (they run on into the next row); MS 0 to
// 3600000 (an hour); STATUS 0-255. TEXT is UTF-8 between double quotes, with \" and \\ for a
// quote and a backslash; every character must exist in code page 437 and be printable (no raw
// control characters). A typed TEXT holds only printable ASCII: other keys go through `key`.
//
// The console commands take hex without a prefix or suffix: NN and VV one or two digits, PP,
// SSSS, OOOO and each register one to four; register names in either case, each at most once,
// in any order. N is decimal, 1 to 256.
//
// "->" (a word of its own) turns a console command into an expectation on its answer, which is
// then checked instead of printed. After int, each CHECK is a register of the answer as
// NAME=value: AX, BX, CX, DX, SI, DI or ES with one to four hex digits, a half AH, AL, BH, BL,
// CH, CL, DH or DL with one or two, or CF=0 or CF=1; each at most once (a half not beside its
// whole register), in any order; the registers not named are not checked. After in, the one
// byte. After peek, exactly N bytes, each one or two hex digits or ?? for a byte not checked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "keyboard.h"
#include "pc_config.h"
#include "regs.h"

enum class ScriptOp : uint8_t {
  Wait,
  Move,
  Goto,
  Press,
  Release,
  Click,
  Type,
  Key,
  Until,
  Expect,
  ExpectAttr,
  ExpectExit,
  Screen,
  Attrs,
  State,
  Int,
  In,
  Out,
  Peek,
  Png,
  Fault,
};

// A register of an int's answer that an expectation names.
enum class ScriptRegister : uint8_t { AX, BX, CX, DX, SI, DI, ES, AH, AL, BH, BL, CH, CL, DH, DL, CF };

struct ScriptRegisterCheck {
  ScriptRegister reg = ScriptRegister::AX;
  uint16_t value = 0;
};

// A byte a peek expects; any = "??", not checked.
struct ScriptByteCheck {
  bool any = false;
  uint8_t value = 0;
};

struct ScriptCommand {
  ScriptOp op = ScriptOp::Wait;
  int line = 0;          // 1-based line of the script
  int ms = 0;            // wait, move, until, expect-exit: virtual milliseconds
  int dx = 0, dy = 0;    // move: counts, +Y down
  int col = 0, row = 0;  // goto, expect, expect-attr
  int count = 0;         // expect: the text's characters (cells); expect-attr: cells; peek: bytes
  uint8_t attr = 0;      // expect-attr
  int status = 0;        // expect-exit
  uint8_t buttons = 0;   // press, release, click: hand_button bits
  PcKey key;             // key
  std::string key_name;  // key: as written
  std::string text;      // type, until, expect: UTF-8, escapes resolved; png: the file name
  uint8_t vector = 0;    // int: the interrupt number
  Regs regs;             // int: the registers given; every other one zero
  uint16_t port = 0;     // in, out
  uint8_t value = 0;     // out
  FarAddr address;       // peek; its count of bytes is in count
  bool checked = false;  // int, in, peek: "->" was given; the answer is checked, not printed
  std::vector<ScriptRegisterCheck> expect_registers;  // int, in the order written
  std::vector<ScriptByteCheck> expect_bytes;          // in: one; peek: count
  Fault fault = Fault::None;  // fault
};

struct ScriptParse {
  bool ok = false;
  std::vector<ScriptCommand> commands;  // when ok
  int error_line = 0;                   // when not ok: 1-based line
  std::string error;                    // what was expected there, and what was found
};

ScriptParse parse_script(std::string_view text);
// One line of a script read as it comes (standard input at a prompt): no command for a blank
// or comment line, one otherwise; line_number is the line the messages and the command carry.
ScriptParse parse_script_line(std::string_view line, int line_number);

// "CX=0140", "AH=00", "CF=1": a register and its value as an int's answer shows them.
std::string script_register_text(ScriptRegister reg, uint16_t value);
uint16_t script_register_value(const Regs& regs, ScriptRegister reg);
// What follows "->" on an int, in or peek that checks its answer, as a script writes it (empty
// for a command that checks nothing): " -> CX=0140 DX=0060", " -> FA", " -> 00 ?? 3C".
std::string script_checks_text(const ScriptCommand& c);

// The names of the fault command, in the order the language lists them ("none" first).
struct ScriptFaultName {
  const char* name;
  Fault fault;
};
const std::vector<ScriptFaultName>& script_fault_names();

// A text as a script writes it: in double quotes, with \" and \\ for a quote and a backslash.
std::string script_quoted(const std::string& text);

constexpr int kScriptDefaultLimitMs = 10000;
constexpr int kScriptMaxMs = 3600000;
constexpr int kScriptMaxPeekBytes = 256;

// The key names of the `key` command, in the order the language lists them.
struct ScriptKeyName {
  const char* name;
  PcKey key;
};
const std::vector<ScriptKeyName>& script_key_names();
