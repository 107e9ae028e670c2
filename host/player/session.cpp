#include "session.h"

#include <cstdio>
#include <exception>

#include "console_text.h"
#include "dos_process.h"
#include "cp437.h"
#include "hand.h"
#include "kbc.h"
#include "machine.h"
#include "mouse_driver.h"
#include "program_runner.h"
#include "ps2_mouse.h"
#include "runtime_host.h"
#include "serial_mouse.h"
#include "video.h"

namespace {

constexpr int kKeyIntervalMs = 50;
constexpr int kButtonSettleMs = 100;
constexpr int kBriskCountsPerSample = 24;
// How long a motion the hand has finished may take to reach the driver: a PS/2 report held back
// for a sample period (100 ms at 10 reports a second) and its three bytes, or a 5-byte serial
// report, with room to spare. A pipeline that takes longer has stalled (nothing reads the port).
constexpr int kDeliveryLimitMs = 200;
constexpr int kHandLimitMs = 2000;

// Motion the mouse has taken from the hand that is still on its way to whoever reads the mouse
// (the driver, or the BIOS for it): counts in the PS/2 mouse that its stream will send, a packet
// in the mouse or in the 8042's output buffer, a serial report still on the line or unread in
// the UART, an interrupt routine under way that may be passing it on. Only a path that can
// deliver counts: with the 8042's IRQ 12 or the UART's receive interrupt switched off nothing
// comes through on its own.
bool motion_in_transit(const Pc& pc) {
  if (pc.interrupt_depth > 0) return true;
  if (kbc_aux_interrupts_on(pc) && (ps2_mouse_motion_pending(pc) || kbc_aux_byte_waiting(pc))) return true;
  return serial_mouse_motion_pending(pc);
}

// The DOS prompt after the program is gone, or before any: the machine idles with interrupts on.
void idle_at_prompt(Pc& pc) {
  for (;;) machine_wait(pc);
}

}  // namespace

Session::Session(const PcConfig& config, std::vector<std::string> args, SessionProgram program)
    : pc_(std::make_unique<Pc>()) {
  machine_boot(*pc_, config, this);
  start(std::move(args), program);
}

Session::Session(const PcConfig& config, std::vector<uint8_t> executable, std::vector<std::string> args)
    : Session(config, std::vector<Executable>{Executable{kDefaultProgramPath, std::move(executable)}}, std::move(args)) {}

Session::Session(const PcConfig& config, std::vector<Executable> programs, std::vector<std::string> args)
    : pc_(std::make_unique<Pc>()), executables_(std::move(programs)) {
  machine_boot(*pc_, config, this);
  start(std::move(args), SessionProgram::Executable);
}

void Session::start(std::vector<std::string> args, SessionProgram program) {
  thread_ = std::thread([this, args = std::move(args), program]() mutable { thread_main(std::move(args), program); });
}

Session::~Session() {
  pc_->power_off = true;
  resume();
  if (thread_.joinable()) thread_.join();
}

void Session::thread_main(std::vector<std::string> args, SessionProgram program) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return turn_ == Turn::Machine; });
  }
  try {
    if (program == SessionProgram::TestProgram) {
      ProgramEnd end = run_program(*pc_, args);
      exit_status_ = end.status;
    } else if (program == SessionProgram::Executable) {
      ProgramEnd end = run_executables(*pc_, executables_, args);
      exit_status_ = end.status;
    } else {
      runtime_attach(pc_.get());
      try {
        idle_at_prompt(*pc_);
      } catch (const PowerOff&) {
      }
      runtime_attach(nullptr);
    }
  } catch (const std::exception& e) {
    crash_ = e.what();
  } catch (...) {
    crash_ = "an unknown exception left the program";
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  turn_ = Turn::Caller;
  cv_.notify_all();
}

void Session::resume() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (ended_) return;
  turn_ = Turn::Machine;
  cv_.notify_all();
  cv_.wait(lock, [this] { return turn_ == Turn::Caller; });
}

void Session::check_goal() {
  // Powering off: the machine runs on to its next boundary, which unwinds the program.
  if (pc_->power_off) return;
  bool met = pc_->clock.now >= deadline_ || (done_ && done_());
  if (!met) return;
  std::unique_lock<std::mutex> lock(mutex_);
  turn_ = Turn::Caller;
  cv_.notify_all();
  cv_.wait(lock, [this] { return turn_ == Turn::Machine; });
}

void Session::frame(Pc&) { check_goal(); }
void Session::wake(Pc&) { check_goal(); }

void Session::console_out(Pc&, const uint8_t* bytes, size_t n) { console_.append(reinterpret_cast<const char*>(bytes), n); }

bool Session::run_to(Micros deadline, const std::function<bool()>& done) {
  if (done && done()) return true;
  if (ended_ || deadline <= pc_->clock.now) return done ? done() : true;
  deadline_ = deadline;
  done_ = done;
  timer_arm(*pc_, TimerId::Host, deadline);
  resume();
  timer_disarm(*pc_, TimerId::Host);
  done_ = nullptr;
  return done ? done() : true;
}

void Session::run_for(int ms) { run_to(pc_->clock.now + static_cast<Micros>(ms) * kMicrosPerMs, nullptr); }

bool Session::run_until(const std::function<bool()>& done, int limit_ms) {
  return run_to(pc_->clock.now + static_cast<Micros>(limit_ms) * kMicrosPerMs, done);
}

bool Session::run_until_text(std::string_view utf8, int limit_ms) {
  std::string codes;
  if (!utf8_to_cp437(utf8, codes)) return run_until([] { return false; }, limit_ms);
  return run_until([this, codes] { return screen_contains_codes(codes); }, limit_ms);
}

bool Session::run_until_exit(int limit_ms) {
  return run_until([this] { return ended_; }, limit_ms) || ended_;
}

void Session::type(std::string_view utf8) {
  std::string codes;
  if (!utf8_to_cp437(utf8, codes)) codes = std::string(utf8);
  for (char c : codes) {
    PcKey k = keyboard_key_for_char(static_cast<uint8_t>(c));
    run_for(kKeyIntervalMs);
    if (k.scan != 0) keyboard_press(*pc_, k);
  }
  run_until([this] { return keyboard_idle(*pc_); }, kKeyIntervalMs);
}

void Session::key(PcKey k) {
  run_for(kKeyIntervalMs);
  keyboard_press(*pc_, k);
  run_until([this] { return keyboard_idle(*pc_); }, kKeyIntervalMs);
}

void Session::move(int dx, int dy, int ms) {
  hand_move(*pc_, dx, dy, static_cast<Micros>(ms) * kMicrosPerMs);
  run_for(ms);
  run_until([this] { return !hand_busy(*pc_); }, kHandLimitMs);
  settle_motion();
}

bool Session::goto_cell(int col, int row, int limit_ms) {
  hand_point_at(*pc_, col * 8 + 4, row * 8 + 4, kBriskCountsPerSample);
  auto on_cell = [this, col, row] { return cursor_col() == col && cursor_row() == row; };
  bool ok = run_until(on_cell, limit_ms);
  hand_stop_pointing(*pc_);
  // A report on its way when the cursor came onto the cell still moves it (toward the cell's
  // middle, never out of it: the hand does not overshoot).
  settle_motion();
  return ok && on_cell();
}

void Session::settle_motion() {
  run_until([this] { return !motion_in_transit(*pc_); }, kDeliveryLimitMs);
}

void Session::press(uint8_t buttons) {
  hand_buttons(*pc_, static_cast<uint8_t>(pc_->hand.buttons | buttons));
  run_for(kButtonSettleMs);
}

void Session::release(uint8_t buttons) {
  hand_buttons(*pc_, static_cast<uint8_t>(pc_->hand.buttons & ~buttons));
  run_for(kButtonSettleMs);
}

void Session::click(uint8_t buttons) {
  press(buttons);
  release(buttons);
}

void Session::set_fault(Fault fault) { pc_->config.fault = fault; }

std::string Session::row_text(int row) const { return text_at(0, row, kTextColumns); }

std::string Session::text_at(int col, int row, int length) const {
  const uint8_t* text = video_text(*pc_);
  std::string out;
  for (int i = 0; i < length; ++i) {
    int cell = row * kTextColumns + col + i;
    if (cell < 0 || cell >= kTextColumns * kTextRows) break;
    cp437_append_utf8(out, text[cell * 2]);
  }
  return out;
}

std::string Session::screen_text() const {
  std::string out;
  for (int row = 0; row < kTextRows; ++row) out += row_text(row) + "\n";
  return out;
}

bool Session::screen_contains(std::string_view utf8) const {
  std::string codes;
  return utf8_to_cp437(utf8, codes) && screen_contains_codes(codes);
}

// Searched in text memory itself, a row at a time; 00h shows as a blank, as 20h does.
bool Session::screen_contains_codes(std::string_view codes) const {
  if (codes.empty()) return true;
  const uint8_t* text = video_text(*pc_);
  char row[kTextColumns];
  for (int r = 0; r < kTextRows; ++r) {
    for (int c = 0; c < kTextColumns; ++c) {
      uint8_t code = text[(r * kTextColumns + c) * 2];
      row[c] = static_cast<char>(code == 0x00 ? 0x20 : code);
    }
    if (std::string_view(row, kTextColumns).find(codes) != std::string_view::npos) return true;
  }
  return false;
}

uint8_t Session::char_at(int col, int row) const { return video_text(*pc_)[(row * kTextColumns + col) * 2]; }

uint8_t Session::attr_at(int col, int row) const { return video_text(*pc_)[(row * kTextColumns + col) * 2 + 1]; }

std::string Session::attrs_text() const {
  std::string out;
  char hex[4];
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextColumns; ++col) {
      std::snprintf(hex, sizeof hex, "%02X", attr_at(col, row));
      out += hex;
    }
    out += "\n";
  }
  return out;
}

std::string Session::state() const { return machine_state(*pc_); }

std::string Session::console_output() const {
  ConsoleText text;
  return text.feed(reinterpret_cast<const uint8_t*>(console_.data()), console_.size()) + text.finish();
}

int Session::cursor_col() const { return mouse_driver_pointer(*pc_).x / 8; }
int Session::cursor_row() const { return mouse_driver_pointer(*pc_).y / 8; }

Micros Session::now() const { return pc_->clock.now; }
