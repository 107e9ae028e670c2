// The headless player's C++ interface: boot a PC from a configuration, run the program on it in
// virtual time, act as a person would (keys, mouse motion, buttons) and read back the screen and
// the devices. The script player (zemtest-play) and the program's tests are built on it.
//
// The program runs on a thread of its own, but never at the same time as the caller: each call
// that lets the PC run hands the machine to the program until the call's goal is met (checked
// at every frame and at the call's deadline), then takes it back. Between calls the PC stands
// still at an instruction boundary and may be inspected or acted on freely.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host.h"
#include "keyboard.h"
#include "pc_config.h"
#include "program_runner.h"

struct Pc;

enum class SessionProgram : uint8_t {
  TestProgram,  // the program, started with the session's command line
  Bare,         // no program: the PC idles at the DOS prompt, for direct interrupts and ports
  Executable,   // DOS executables on the processor core, the last with the session's command line
};

class Session : public Host {
 public:
  explicit Session(const PcConfig& config, std::vector<std::string> args = {},
                   SessionProgram program = SessionProgram::TestProgram);
  // The .COM image on the processor core (SessionProgram::Executable), as C:\PROGRAM.COM.
  Session(const PcConfig& config, std::vector<uint8_t> executable, std::vector<std::string> args);
  // DOS executables run one after another in one boot (see run_executables): a resident program
  // first, say, then the program; the last gets args.
  Session(const PcConfig& config, std::vector<Executable> programs, std::vector<std::string> args);
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // --- letting time pass (virtual milliseconds) ---
  void run_for(int ms);
  // Runs until done() holds (checked at every frame) or limit_ms passed; returns done().
  bool run_until(const std::function<bool()>& done, int limit_ms);
  bool run_until_text(std::string_view utf8, int limit_ms = 10000);
  bool run_until_exit(int limit_ms = 10000);

  // --- a person's hands ---
  void type(std::string_view utf8);  // one key every 50 ms, the first 50 ms from now
  void key(PcKey key);               // 50 ms, then the key
  // Counts, +Y down, spread over ms. Returns once the motion is done: the mouse has taken the
  // last count from the hand and its report has been read from the mouse's port (by the driver,
  // in the way the driver is fed), or 200 ms after the last count when nothing reads it.
  void move(int dx, int dy, int ms = 0);
  // Until the driver's cursor is on the cell; returns, as move does, once the last report has
  // been read, and says whether the cursor is on the cell then.
  bool goto_cell(int col, int row, int limit_ms = 5000);
  void press(uint8_t buttons);    // hand_button bits; then 100 ms
  void release(uint8_t buttons);  // then 100 ms
  void click(uint8_t buttons);    // press, hold 100 ms, release, 100 ms

  // --- the board ---
  // Switches a device fault on (Fault::None: off) as ZEM_FAULT would have at power-on. No time
  // passes; each device reads its fault when it is next used (a byte sent to the PS/2 mouse,
  // its next sample, the next INT 1Ah AH=06h), so what is on its way already arrives.
  void set_fault(Fault fault);

  // --- reading back ---
  std::string screen_text() const;              // 25 lines of 80 glyphs (UTF-8), each ending "\n"
  std::string row_text(int row) const;          // one line, 80 glyphs
  std::string text_at(int col, int row, int length) const;
  bool screen_contains(std::string_view utf8) const;
  uint8_t char_at(int col, int row) const;
  uint8_t attr_at(int col, int row) const;
  std::string attrs_text() const;               // 25 lines of 80 two-digit hex attributes
  std::string state() const;                    // machine_state
  // DOS standard output that went to the host: the bytes as the program wrote them, and as host
  // text (CR LF as one line end, other codes as their glyphs, UTF-8).
  const std::string& console_bytes() const { return console_; }
  std::string console_output() const;
  int beeps() const { return beeps_; }
  int cursor_col() const;                       // the driver's cursor cell
  int cursor_row() const;

  bool ended() const { return ended_; }         // the program has exited
  int exit_status() const { return exit_status_; }
  const std::string& crash() const { return crash_; }  // what escaped the program thread, if anything
  Micros now() const;
  Pc& pc() { return *pc_; }
  const Pc& pc() const { return *pc_; }

  // --- Host ---
  void frame(Pc&) override;
  void wake(Pc&) override;
  void console_out(Pc&, const uint8_t* bytes, size_t n) override;
  void beep(Pc&) override { ++beeps_; }

 private:
  enum class Turn : uint8_t { Caller, Machine };
  void start(std::vector<std::string> args, SessionProgram program);
  void thread_main(std::vector<std::string> args, SessionProgram program);
  void resume();            // caller: hand the machine over until the goal is met
  void check_goal();        // machine: hand back when the goal is met
  bool run_to(Micros deadline, const std::function<bool()>& done);
  void settle_motion();  // runs until no motion is on its way from the mouse to the driver
  bool screen_contains_codes(std::string_view codes) const;  // code page 437

  std::unique_ptr<Pc> pc_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  Turn turn_ = Turn::Caller;
  bool started_ = false;
  bool ended_ = false;
  int exit_status_ = 0;
  std::string crash_;
  Micros deadline_ = 0;
  std::function<bool()> done_;
  std::string console_;
  int beeps_ = 0;
  std::vector<Executable> executables_;
};
