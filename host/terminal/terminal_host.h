// The interactive host: the PC on the user's terminal. It takes the terminal when the program
// first touches the video (before that, DOS standard output goes to standard output as UTF-8
// and the terminal is left alone), keeps virtual time on the wall clock, turns keys and the
// pointer into the PC's keyboard and the hand on its mouse, draws each frame that changed, and
// gives the terminal back as it found it on every way out: the program's end, the power-off
// key, SIGINT, SIGTERM, SIGHUP, SIGQUIT, suspension (SIGTSTP, then SIGCONT redraws) and the
// fatal signals of a crash (an async-signal-safe restore, then the signal's own action).
//
// Host keys: Ctrl-] powers the PC off; Ctrl-Z suspends (as SIGTSTP does); Ctrl-\ is Ctrl-Break.
//
// A terminal that cannot be driven (standard output not a terminal, TERM unset, empty or dumb)
// is refused before anything is sent to it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>
#include <termios.h>

#include "console_text.h"
#include "host.h"
#include "program_runner.h"
#include "terminal_input.h"
#include "terminal_output.h"
#include "terminal_pointer.h"

class EvdevMouse;

// "zemtest 8.0": the name and version, for --version.
std::string zemtest_version();

// Why the terminal TERM names cannot be used, or "" when it can: without a TERM, or with TERM=dumb
// (an editor's shell buffer, a serial console), nothing says the terminal understands xterm's
// sequences, and the screen would be garbage.
std::string terminal_type_refusal(const char* term);

// The window as TIOCGWINSZ gives it (pixels 0 where the terminal does not say).
struct WindowSize {
  int cols = 0, rows = 0;
  int xpixel = 0, ypixel = 0;
};

// Whether to ask for the pointer's reports in pixels (SGR-pixel, mode 1016), given whether the
// terminal has them and the cell size it answered to CSI 16 t (0 when it did not). Only with that
// answer: the window's size in pixels takes in the terminal's inner border and padding (xterm's
// -b, a tiling window's slack), so divided by the cells it overestimates the cell and the cursor
// drifts from the pointer toward the bottom right. An answer that the window's pixels (where
// given) cannot hold is not believed either. Without pixels the reports are in cells, which is
// all a text-mode driver shows anyway (it reports whole cells).
bool pixel_reports_usable(bool terminal_has_pixels, int cell_w, int cell_h, const WindowSize& window);

class TerminalHost : public Host {
 public:
  // Writes the screen to out_fd (standard output) and reads keys from in_fd (standard input, or
  // the controlling terminal when standard input is not one). Installs the signal handlers.
  TerminalHost(int in_fd = 0, int out_fd = 1);
  ~TerminalHost() override;  // gives the terminal back if it still holds it
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  void frame(Pc& pc) override;
  Micros pace(Pc& pc, Micros target) override;
  void console_out(Pc& pc, const uint8_t* bytes, size_t n) override;
  void beep(Pc& pc) override;

  // After the run: gives the terminal back; when the program ended itself, and not after the
  // user's Ctrl-C or Ctrl-Break, what it left on the screen (the driver refusal's title box and
  // message) is printed to the normal screen, as DOS would leave it. A run the user ended (the
  // EXIT button, a key, a break, the power-off key, a signal) leaves a clean prompt.
  void finish(const Pc& pc, const ProgramEnd& end);

  // The run could not have the terminal (standard output is not one): the one-line reason.
  bool refused() const { return !refusal_.empty(); }
  const std::string& refusal() const { return refusal_; }
  int end_signal() const { return end_signal_; }  // the signal that ended the run, or 0

  // The hand is read from a real mouse (ZEM_INPUT): its frames are taken at every callback, and
  // the terminal's mouse reports count only once the device has gone.
  void use_mouse(EvdevMouse* mouse) { mouse_ = mouse; }

 private:
  bool take(Pc& pc);
  void refuse(Pc& pc, const std::string& why);
  bool enter_raw();
  void leave_terminal();
  void resume_terminal();
  void suspend(Pc& pc);
  void service(Pc& pc);  // signals and pending work, at every callback
  void query_size();
  void draw(Pc& pc);
  bool read_input(Pc& pc);
  bool handle_events(Pc& pc);
  void handle_mouse(const InputEvent& e);
  void maybe_enable_pixels();
  void note_input_hold();  // sets the deadline of what the parser holds
  void pump_pointer(Pc& pc);
  void pump_keys(Pc& pc);
  bool send(const std::string& bytes);
  Micros wall_virtual() const;  // the virtual time the wall clock stands at
  void wait_io(Micros timeout_us, bool& input_ready, bool& signal_ready);

  int in_fd_, out_fd_;
  bool own_in_fd_ = false;
  bool taken_ = false, ever_taken_ = false;
  bool output_dead_ = false;
  std::string refusal_;
  int end_signal_ = 0;
  termios saved_{};

  TermRenderer renderer_;
  TermLayout layout_;
  bool size_changed_ = true;
  bool notice_shown_ = false;
  bool force_draw_ = true;
  uint8_t last_text_[kTextBytes] = {};
  TextCursor last_cursor_;
  bool last_blink_visible_ = true;
  bool screen_blinks_ = false;
  int still_frames_ = 0;  // frames in a row that changed nothing on the screen

  InputParser parser_;
  std::vector<InputEvent> events_;
  InputHold hold_ = InputHold::None;
  Micros hold_deadline_wall_ = 0;

  PointerQueue pointer_;
  uint8_t term_buttons_ = 0;  // buttons down as the terminal reported them
  DriverPoint last_point_;
  bool pixels_supported_ = false, pixels_on_ = false;
  int reply_cell_w_ = 0, reply_cell_h_ = 0;  // from CSI 16 t
  // Every xterm-compatible terminal answers the DA1 probe; one that has answered nothing when
  // the wall clock passes the deadline is refused.
  bool terminal_answered_ = false;
  Micros answer_deadline_ = 0;
  WindowSize window_;
  bool no_color_ = false;  // NO_COLOR is set and not empty
  bool user_broke_ = false;  // the user's Ctrl-C or Ctrl-Break went to the PC

  struct QueuedKey {
    PcKey key;
    bool pasted = false;  // typed at a person's pace
  };
  std::deque<QueuedKey> keys_;  // keys not yet handed to the keyboard, oldest first
  Micros next_key_at_ = 0;

  bool anchored_ = false;
  Micros anchor_wall_ = 0, anchor_virt_ = 0;
  Micros last_poll_wall_ = 0;  // the input was last looked at
  Micros last_beep_wall_ = -kMicrosPerSecond;
  ConsoleText console_;  // DOS standard output as the host's text
  EvdevMouse* mouse_ = nullptr;
};
