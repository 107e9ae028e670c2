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
//   int NN [AX=hhhh] [BX=hhhh] [CX=hhhh] [DX=hhhh] [SI=hhhh] [DI=hhhh] [DS=hhhh] [ES=hhhh]
//   in PP                          out PP VV                peek SSSS:OOOO N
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
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "keyboard.h"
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
