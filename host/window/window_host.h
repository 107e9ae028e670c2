// The window host (zemtest --window): the PC in a window of its own on the desktop, through SDL2.
// The same PC, settings and ends as on the terminal; only the screen, the keyboard and the mouse
// are the window's.
//
// Screen: the VGA's 720 x 400 pixels of 80 x 25 cells of 9 x 16 (host/picture/cell_raster.h, the
// drawing the player's png command uses too), blinking at the adapter's rate, the hardware text
// cursor, the monochrome adapter's look; scaled by a whole number to the window (ZEM_ASPECT=4:3:
// stretched to 4:3), centred on black. Only the cells that changed are drawn again, into a
// 720 x 400 surface, and only their rectangle goes to the window; a frame that changes nothing
// costs a comparison of the text memory and nothing else.
//
// Mouse: a click in the window captures the mouse (relative mode, no warping: the desktop's own
// unaccelerated counts); captured, the desktop mouse's counts, ZEM_DESKTOP_COUNTS of them to one
// count, are the hand's relative motion (hand_move), the remainders kept, so that Resolution,
// Tracking Speed and Report Rate measure the user's own motion, and its buttons are the PC
// mouse's. Ctrl+Alt (the host key) lets the capture go, as does losing the focus; the title says
// so while the mouse is captured. Not captured, the pointer over the window drives the PC's mouse
// as a terminal's pointer does (PointerQueue, hand_track_pointer): the cursor follows it; with
// ZEM_CAPTURE=never nothing is ever captured and the pointer's buttons are the mouse's too.
// Every button change is held at least as long as the configured mouse takes between two reports
// at its slowest (a PS/2 mouse at 10 reports a second: 100 ms) and until the driver shows it, so
// that no press is lost between two samples. A real mouse (ZEM_INPUT) feeds the hand as on the
// terminal.
//
// Keyboard: every key by its position (SDL scancodes, whatever the layout) as the AT keyboard's
// set 1 make and break codes at the moment it goes down and up (scancodes.h); keys held when the
// window loses the focus are let go.
//
// Time: pace() holds virtual time to the wall clock, sleeping in SDL_WaitEventTimeout until the
// deadline and returning early on input. Closing the window powers the PC off.
//
// Tests: ZEM_WINDOW_DUMP=PATH writes each frame the window shows, once it is shown: PATH.png,
// the 720 x 400 picture as the png command writes one, then PATH, a text of "name value" lines
// (frame, captured, the title, blink and cursor phases, the driver's position and buttons,
// whether the hand is still moving, the text cursor, the window's layout) followed by "screen" and the 25 rows of the screen as UTF-8, then "attrs" and the 25
// rows of attributes, two hex digits a cell.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cell_raster.h"
#include "config.h"
#include "console_text.h"
#include "host.h"
#include "png_font.h"
#include "program_runner.h"
#include "terminal_pointer.h"

class EvdevMouse;
struct SDL_Window;
struct SDL_Surface;
union SDL_Event;

// The longest a mouse of that kind takes from one report to the next at its slowest setting: a
// button change held this long is sampled whatever the rate.
Micros slowest_report_interval(MouseType mouse);

// The desktop's counts to the PC mouse's, ZEM_DESKTOP_COUNTS desktop counts (in thousandths) to
// one, the remainder kept for the next motion so that none is lost.
class CountScaler {
 public:
  explicit CountScaler(int desktop_counts_milli = 1000) : milli_(desktop_counts_milli > 0 ? desktop_counts_milli : 1000) {}
  // The PC mouse's counts for this much desktop motion on one axis (0: x, 1: y).
  int take(int axis, int desktop_counts);

 private:
  int milli_;
  int64_t rest_[2] = {0, 0};  // thousandths of a desktop count not yet made a count
};

// Button changes of the captured mouse, handed to the hand in order, each held at least
// min_hold and until the driver shows it (at most max_hold).
class ButtonHold {
 public:
  ButtonHold(Micros min_hold, Micros max_hold) : min_hold_(min_hold), max_hold_(max_hold) {}
  void change(uint8_t buttons);
  bool empty() const { return queue_.empty(); }
  // The buttons to hand over now, if it is time for the next change.
  bool next(Micros now, uint8_t driver_buttons, uint8_t& buttons);
  uint8_t applied() const { return applied_; }

 private:
  Micros min_hold_, max_hold_;
  std::deque<uint8_t> queue_;
  uint8_t applied_ = 0;
  Micros applied_at_ = -kMicrosPerSecond * 10;
};

// Where the 720 x 400 picture sits in a window of w x h: a whole-number scale when one fits (at
// least 1), else scaled down to fit; with aspect_4_3 the height is 3/4 of the width.
struct WindowLayout {
  int x = 0, y = 0, w = kPictureWidth, h = kPictureHeight;
  int scale = 1;  // 0: not a whole number (scaled down)
};
WindowLayout window_layout(int window_w, int window_h, bool aspect_4_3);
// The driver pixel (640 x 200) under a window position, clamped to the screen.
DriverPoint window_point(const WindowLayout& layout, int x, int y);

class WindowHost : public Host {
 public:
  explicit WindowHost(const HostConfig& config, const std::string& font_path = kScreenFontPath);
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // Connects to the display and loads the font; false and the one-line reason when it cannot.
  // The window itself opens when the program first touches the video.
  bool open(std::string& error);

  void frame(Pc& pc) override;
  Micros pace(Pc& pc, Micros target) override;
  void console_out(Pc& pc, const uint8_t* bytes, size_t n) override;
  void beep(Pc& pc) override;

  // After the run: closes the window; when the program ended itself (not after the user's
  // Ctrl-C or Ctrl-Break), prints what it left on the screen to standard output, as the terminal
  // leaves it on its normal screen.
  void finish(const Pc& pc, const ProgramEnd& end);

  bool refused() const { return !refusal_.empty(); }
  const std::string& refusal() const { return refusal_; }
  int end_signal() const { return end_signal_; }

  void use_mouse(EvdevMouse* mouse);

  bool captured() const { return captured_; }

 private:
  void service(Pc& pc);
  bool take_window(Pc& pc);
  void close_window();
  bool handle_event(Pc& pc, const SDL_Event& e);
  bool poll_events(Pc& pc);
  bool wait_event(Pc& pc, Micros timeout_us);
  void key_event(Pc& pc, int usage, bool down, bool repeat);
  void release_keys(Pc& pc);
  void capture(bool on);
  void set_title();
  void pump_mouse(Pc& pc);
  void draw(Pc& pc);
  void present(bool whole);
  void relayout();
  void write_dump(const Pc& pc);
  Micros wall_virtual() const;
  void start_mouse_waker();
  void stop_mouse_waker();

  HostConfig config_;
  std::string font_path_;
  BitmapFont font_;
  bool video_ready_ = false;   // SDL's video is initialised
  SDL_Window* window_ = nullptr;
  SDL_Surface* picture_ = nullptr;  // 720 x 400, 32-bit, what the window shows unscaled
  bool ever_opened_ = false;
  std::string refusal_;
  int end_signal_ = 0;
  bool user_broke_ = false;

  std::vector<uint8_t> pixels_;  // 720 x 400 colour numbers
  CellRaster raster_;
  uint32_t palette_[16] = {};
  WindowLayout layout_;
  bool surface_stale_ = true;  // the window's surface must be drawn whole
  bool dirty_ = false;         // the picture changed since the last present
  int still_frames_ = 0;
  uint64_t presented_ = 0;
  std::string dump_state_;  // what the last dump told

  // The mouse.
  bool captured_ = false;
  uint8_t swallow_buttons_ = 0;  // the click that captured: its release is not the PC's
  uint8_t desktop_buttons_ = 0;  // as the desktop reports them (SDL button bits as hand bits)
  CountScaler scaler_;
  int pending_dx_ = 0, pending_dy_ = 0;  // counts for the hand, not yet handed over
  ButtonHold hold_;
  PointerQueue pointer_;
  DriverPoint last_point_;
  bool pointer_inside_ = false;

  // The keyboard: keys down, by USB usage.
  bool keys_down_[256] = {};

  bool anchored_ = false;
  Micros anchor_wall_ = 0, anchor_virt_ = 0;
  Micros last_poll_wall_ = 0;
  Micros last_beep_wall_ = -kMicrosPerSecond;
  ConsoleText console_;
  EvdevMouse* mouse_ = nullptr;

  // A thread that turns the real mouse's wake_fd into an SDL event, so that the sleep in
  // SDL_WaitEventTimeout ends when it has frames.
  std::thread waker_;
  int waker_stop_fd_ = -1, waker_ack_fd_ = -1;
  std::atomic<bool> waker_posted_{false};
  uint32_t waker_event_ = 0;
};
