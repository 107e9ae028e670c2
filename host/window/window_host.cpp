#include "window_host.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include "cp437.h"
#include "evdev.h"
#include "hand.h"
#include "keyboard.h"
#include "machine.h"
#include "mouse_driver.h"
#include "scancodes.h"
#include "screen_png.h"
#include "terminal_output.h"
#include "video.h"

namespace {

// The pacing of the terminal host, for the same reasons (see terminal_host.cpp): virtual time
// that fell this far behind is not caught up; the PC may run this far ahead of the wall clock
// before it sleeps, further while the screen stands still.
constexpr Micros kMaxLagMicros = 100 * kMicrosPerMs;
constexpr Micros kAheadSlackMicros = 12 * kMicrosPerMs;
constexpr Micros kStillAheadSlackMicros = 40 * kMicrosPerMs;
constexpr int kStillFrames = 2;
constexpr Micros kInputCheckMicros = 1 * kMicrosPerMs;
constexpr Micros kBeepIntervalMicros = 100 * kMicrosPerMs;
// A button change waits at most this long for the driver to show it (a device that does not
// report: remote mode, disabled).
constexpr Micros kMaxButtonHoldMicros = 250 * kMicrosPerMs;
// Room the desktop takes around a window (its title bar, a panel) when the scale is chosen.
constexpr int kDesktopMargin = 64;

constexpr const char* kTitle = "zemtest";
constexpr const char* kTitleFree = "zemtest - click to capture the mouse";
constexpr const char* kTitleCaptured = "zemtest - mouse captured: Ctrl+Alt releases it";

// --- signals: the ones that end a program power the PC off; its exit then dies of the signal --

volatile sig_atomic_t g_stop_signal = 0;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous_fatal[sizeof kFatalSignals / sizeof kFatalSignals[0]];

void on_stop_signal(int sig) {
  if (!g_stop_signal) g_stop_signal = sig;
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
  evdev_release_on_signal();  // the desktop has its mouse back before the core dump
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
    if (kFatalSignals[i] == sig) sigaction(sig, &g_previous_fatal[i], nullptr);
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

void install_signal_handlers() {
  for (int sig : kStopSignals) {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
    struct sigaction sa {};
    sa.sa_sigaction = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO;
    sigaction(kFatalSignals[i], &sa, &g_previous_fatal[i]);
  }
}

void remove_signal_handlers() {
  for (int sig : kStopSignals) signal(sig, SIG_DFL);
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
    sigaction(kFatalSignals[i], &g_previous_fatal[i], nullptr);
}

// --- small helpers ----------------------------------------------------------------------------

Micros wall_now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Micros>(ts.tv_sec) * kMicrosPerSecond + ts.tv_nsec / 1000;
}

void write_out(const std::string& text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}


bool write_file_atomically(const std::string& path, const std::string& bytes) {
  std::string temp = path + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wbe");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  return ok && std::rename(temp.c_str(), path.c_str()) == 0;
}

uint8_t hand_bit_for_sdl_button(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return hand_button::kLeft;
    case SDL_BUTTON_RIGHT: return hand_button::kRight;
    case SDL_BUTTON_MIDDLE: return hand_button::kMiddle;
    default: return 0;
  }
}

// The picture's height in the window for a width: 400 of 720, or 3/4 of it.
int picture_height_for(int width, bool aspect_4_3) {
  return aspect_4_3 ? width * 3 / 4 : width * kPictureHeight / kPictureWidth;
}

}  // namespace

// --- the pieces ---------------------------------------------------------------------------------

Micros slowest_report_interval(MouseType mouse) {
  switch (mouse) {
    case MouseType::Ps2: return 100 * kMicrosPerMs;  // 10 reports a second, the lowest sample rate
    case MouseType::Serial: return 25 * kMicrosPerMs;  // 3 bytes of 10 bits at 1200 baud
    case MouseType::PcMouse: return 42 * kMicrosPerMs;  // 5 bytes of 10 bits at 1200 baud
  }
  return 100 * kMicrosPerMs;
}

int CountScaler::take(int axis, int desktop_counts) {
  int64_t& rest = rest_[axis & 1];
  rest += static_cast<int64_t>(desktop_counts) * 1000;
  int64_t counts = rest / milli_;  // toward zero: what is left keeps its sign
  rest -= counts * milli_;
  return static_cast<int>(counts);
}

void ButtonHold::change(uint8_t buttons) {
  uint8_t last = queue_.empty() ? applied_ : queue_.back();
  if (buttons == last) return;
  if (queue_.size() >= 64) queue_.pop_back();
  queue_.push_back(buttons);
}

bool ButtonHold::next(Micros now, uint8_t driver_buttons, uint8_t& buttons) {
  if (queue_.empty()) return false;
  Micros held = now - applied_at_;
  if (held < min_hold_) return false;
  if (driver_buttons != applied_ && held < max_hold_) return false;
  applied_ = queue_.front();
  queue_.pop_front();
  applied_at_ = now;
  buttons = applied_;
  return true;
}

WindowLayout window_layout(int window_w, int window_h, bool aspect_4_3) {
  WindowLayout l;
  int base_h = picture_height_for(kPictureWidth, aspect_4_3);
  int scale = std::min(window_w / kPictureWidth, window_h / base_h);
  if (scale >= 1) {
    l.scale = aspect_4_3 ? 0 : scale;
    l.w = kPictureWidth * scale;
    l.h = base_h * scale;
  } else {
    l.scale = 0;
    l.w = window_w;
    l.h = picture_height_for(window_w, aspect_4_3);
    if (l.h > window_h) {
      l.h = window_h;
      l.w = aspect_4_3 ? window_h * 4 / 3 : window_h * kPictureWidth / kPictureHeight;
    }
    if (l.w < 1) l.w = 1;
    if (l.h < 1) l.h = 1;
  }
  l.x = (window_w - l.w) / 2;
  l.y = (window_h - l.h) / 2;
  return l;
}

DriverPoint window_point(const WindowLayout& l, int x, int y) {
  // The window's pixel as a pixel of the 720 x 400 picture, then 9 of those to 8 driver pixels
  // across and 2 to one down.
  long px = (static_cast<long>(x) - l.x) * kPictureWidth;
  long py = (static_cast<long>(y) - l.y) * kPictureHeight;
  px = px < 0 ? -1 : px / l.w;
  py = py < 0 ? -1 : py / l.h;
  DriverPoint p;
  p.x = static_cast<int>(std::clamp(px * kDriverCell / kCellPixelsWide, 0L, static_cast<long>(kDriverWidth - 1)));
  p.y = static_cast<int>(std::clamp(py * kDriverCell / kCellPixelsHigh, 0L, static_cast<long>(kDriverHeight - 1)));
  return p;
}

// --- the host -----------------------------------------------------------------------------------

WindowHost::WindowHost(const HostConfig& config, const std::string& font_path)
    : config_(config),
      font_path_(font_path),
      pixels_(static_cast<size_t>(kPictureWidth) * kPictureHeight, 0),
      scaler_(config.desktop_counts_milli),
      hold_(slowest_report_interval(config.pc.mouse), std::max(kMaxButtonHoldMicros, slowest_report_interval(config.pc.mouse) * 2)) {
  g_stop_signal = 0;
  install_signal_handlers();
}

WindowHost::~WindowHost() {
  stop_mouse_waker();
  close_window();
  if (video_ready_) SDL_Quit();
  remove_signal_handlers();
}

bool WindowHost::open(std::string& error) {
  if (!load_psf_font(font_path_, font_, error)) return false;
  if (!raster_font_usable(font_, error)) {
    error = "the font " + font_path_ + ": " + error;
    return false;
  }
  // The desktop's names for the window (its launcher's StartupWMClass).
  setenv("SDL_VIDEO_X11_WMCLASS", "zemtest", 0);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", "zemtest", 0);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");        // the signals are ours, as on the terminal
  SDL_SetHint(SDL_HINT_MOUSE_RELATIVE_MODE_WARP, "0");  // captured: raw counts, no warping
  SDL_SetHint(SDL_HINT_MOUSE_RELATIVE_SCALING, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");  // the click that focuses the window counts
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // The window's surface as the display's own shared-memory image, not a texture of a 3D
  // renderer: a few changed cells cost a few rows, and no renderer's threads idle beside us.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // A desktop's display only: X or Wayland, as the environment names them (SDL would otherwise
  // go on to a console's frame buffer, or to nothing visible at all). SDL_VIDEODRIVER, where the
  // user set it, is theirs.
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  bool has_x = x && *x, has_wayland = wl && *wl;
  if (!(chosen && *chosen)) {
    if (!has_x && !has_wayland) {
      error = "cannot open a window (neither DISPLAY nor WAYLAND_DISPLAY is set): there is no desktop to show it on";
      return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, has_wayland && has_x ? "wayland,x11" : has_wayland ? "wayland" : "x11");
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::string failure = SDL_GetError();
    SDL_Quit();
    std::string where = has_x && !has_wayland ? std::string(" on the display ") + x
                        : has_wayland         ? std::string(" on the Wayland display ") + wl
                                              : std::string(" with SDL_VIDEODRIVER=") + chosen;
    error = "cannot open a window" + where + ": " + failure;
    return false;
  }
  video_ready_ = true;
  waker_event_ = SDL_RegisterEvents(1);
  return true;
}

void WindowHost::use_mouse(EvdevMouse* mouse) {
  stop_mouse_waker();
  mouse_ = mouse;
  if (mouse_ && video_ready_) start_mouse_waker();
}

// The real mouse's frames end the sleep in SDL_WaitEventTimeout: this thread waits on its wake_fd
// and posts an SDL event, then waits for the PC's thread to have taken the frames (the ack).
void WindowHost::start_mouse_waker() {
  if (!mouse_ || mouse_->wake_fd() < 0 || waker_event_ == static_cast<uint32_t>(-1)) return;
  waker_stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  waker_ack_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (waker_stop_fd_ < 0 || waker_ack_fd_ < 0) return;
  int wake_fd = mouse_->wake_fd();
  uint32_t type = waker_event_;
  waker_ = std::thread([this, wake_fd, type] {
    for (;;) {
      bool posted = waker_posted_.load();
      pollfd fds[2] = {{waker_stop_fd_, POLLIN, 0}, {posted ? waker_ack_fd_ : wake_fd, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[0].revents) return;
      if (!fds[1].revents) continue;
      if (posted) {
        uint64_t v;
        ssize_t r = read(waker_ack_fd_, &v, sizeof v);
        (void)r;
        continue;
      }
      waker_posted_ = true;
      SDL_Event e{};
      e.type = type;
      SDL_PushEvent(&e);
    }
  });
}

void WindowHost::stop_mouse_waker() {
  if (waker_.joinable()) {
    uint64_t one = 1;
    ssize_t r = write(waker_stop_fd_, &one, sizeof one);
    (void)r;
    waker_.join();
  }
  for (int* fd : {&waker_stop_fd_, &waker_ack_fd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

bool WindowHost::take_window(Pc& pc) {
  ever_opened_ = true;
  int scale = 1;
  int base_h = picture_height_for(kPictureWidth, config_.aspect_4_3);
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    int fit = std::min(usable.w / kPictureWidth, (usable.h - kDesktopMargin) / base_h);
    if (fit > scale) scale = fit;
  }
  window_ = SDL_CreateWindow(config_.capture_on_click ? kTitleFree : kTitle, SDL_WINDOWPOS_CENTERED,
                             SDL_WINDOWPOS_CENTERED, kPictureWidth * scale, base_h * scale, SDL_WINDOW_RESIZABLE);
  if (!window_) {
    refusal_ = std::string("cannot open a window: ") + SDL_GetError();
    pc.power_off = true;
    return false;
  }
  SDL_SetWindowMinimumSize(window_, kPictureWidth / 4, base_h / 4);
  picture_ = SDL_CreateRGBSurfaceWithFormat(0, kPictureWidth, kPictureHeight, 32, SDL_PIXELFORMAT_RGB888);
  if (!picture_) {
    refusal_ = std::string("cannot make the window's picture: ") + SDL_GetError();
    pc.power_off = true;
    return false;
  }
  SDL_SetSurfaceBlendMode(picture_, SDL_BLENDMODE_NONE);
  for (uint8_t c = 0; c < 16; ++c) {
    uint32_t rgb = vga_rgb(c);
    palette_[c] = SDL_MapRGB(picture_->format, static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                             static_cast<uint8_t>(rgb));
  }
  raster_.invalidate();
  relayout();
  surface_stale_ = true;
  if (mouse_ && !waker_.joinable()) start_mouse_waker();
  return true;
}

void WindowHost::close_window() {
  if (captured_) capture(false);
  if (picture_) SDL_FreeSurface(picture_);
  picture_ = nullptr;
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
}

void WindowHost::relayout() {
  int w = kPictureWidth, h = kPictureHeight;
  if (window_) SDL_GetWindowSize(window_, &w, &h);
  layout_ = window_layout(w, h, config_.aspect_4_3);
}

void WindowHost::finish(const Pc& pc, const ProgramEnd& end) {
  std::string left_on_screen;
  if (ever_opened_ && window_ && end.exited && !user_broke_) left_on_screen = screen_as_text(video_text(pc));
  stop_mouse_waker();
  close_window();
  if (video_ready_) {
    SDL_Quit();
    video_ready_ = false;
  }
  write_out(console_.finish());
  write_out(left_on_screen);
}

// --- callbacks --------------------------------------------------------------------------------

void WindowHost::service(Pc& pc) {
  if (g_stop_signal && !end_signal_) {
    end_signal_ = g_stop_signal;
    pc.power_off = true;
  }
}

void WindowHost::frame(Pc& pc) {
  service(pc);
  if (!window_) {
    if (!pc.video.touched || ever_opened_ || !video_ready_) return;
    if (!take_window(pc)) return;
  }
  // The input comes in pace(), which sleeps on it (and looks at it now and then while the PC is
  // busy): asking the display for events at every frame would cost more than the frame.
  if (mouse_) mouse_->pump(pc);
  pump_mouse(pc);
  draw(pc);
}

void WindowHost::console_out(Pc&, const uint8_t* bytes, size_t n) { write_out(console_.feed(bytes, n)); }

void WindowHost::beep(Pc&) {
  // No sound device: the bell of the terminal zemtest was started from, if any.
  Micros now = wall_now();
  if (now - last_beep_wall_ < kBeepIntervalMicros) return;
  last_beep_wall_ = now;
  if (isatty(1)) write_out("\a");
}

// --- the screen -------------------------------------------------------------------------------

void WindowHost::draw(Pc& pc) {
  if (!window_ || !picture_) return;
  uint64_t frames = pc.video.frames;
  RasterPhase phase{vga_blink_phase_visible(frames), vga_cursor_phase_visible(frames)};
  int drawn = raster_.update(video_text(pc), pc.video.mono, video_cursor(pc), phase, font_, pixels_.data(), kPictureWidth);
  if (drawn > 0) {
    // The changed cells' rectangle into the 32-bit picture.
    int x0 = raster_.dirty_left() * kCellPixelsWide, x1 = (raster_.dirty_right() + 1) * kCellPixelsWide;
    int y0 = raster_.dirty_top() * kCellPixelsHigh, y1 = (raster_.dirty_bottom() + 1) * kCellPixelsHigh;
    for (int y = y0; y < y1; ++y) {
      const uint8_t* in = &pixels_[static_cast<size_t>(y) * kPictureWidth];
      uint32_t* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(picture_->pixels) + static_cast<size_t>(y) * picture_->pitch);
      for (int x = x0; x < x1; ++x) out[x] = palette_[in[x] & 0x0F];
    }
    dirty_ = true;
    // A blink's phase changes the picture as the clock says, not as the program does: the screen
    // still stands still.
    if (!raster_.phase_only()) still_frames_ = 0;
  } else if (!surface_stale_) {
    if (still_frames_ < kStillFrames) ++still_frames_;
    write_dump(pc);
    return;
  }
  present(surface_stale_);
  write_dump(pc);
}

void WindowHost::present(bool whole) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return;
  bool exact = layout_.scale == 1;
  SDL_Rect src{0, 0, kPictureWidth, kPictureHeight};
  SDL_Rect dst{layout_.x, layout_.y, layout_.w, layout_.h};
  if (!whole && layout_.scale >= 1) {
    // Whole-number scales map each cell to its own pixels: only the changed rectangle goes out.
    int s = layout_.scale;
    src = SDL_Rect{raster_.dirty_left() * kCellPixelsWide, raster_.dirty_top() * kCellPixelsHigh,
                   (raster_.dirty_right() - raster_.dirty_left() + 1) * kCellPixelsWide,
                   (raster_.dirty_bottom() - raster_.dirty_top() + 1) * kCellPixelsHigh};
    dst = SDL_Rect{layout_.x + src.x * s, layout_.y + src.y * s, src.w * s, src.h * s};
  }
  if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  if (exact)
    SDL_BlitSurface(picture_, &src, surface, &dst);
  else
    SDL_BlitScaled(picture_, &src, surface, &dst);
  if (whole)
    SDL_UpdateWindowSurface(window_);
  else
    SDL_UpdateWindowSurfaceRects(window_, &dst, 1);
  surface_stale_ = false;
  dirty_ = false;
  ++presented_;
}

void WindowHost::write_dump(const Pc& pc) {
  if (config_.window_dump.empty()) return;
  // Written when what it tells changed: a frame shown, the driver's position or buttons, the
  // hand's motion ending, the capture.
  PointerInfo eyes = mouse_driver_pointer(pc);
  TextCursor text_cursor = video_cursor(pc);
  std::string state = std::to_string(presented_) + " " + std::to_string(eyes.x) + " " + std::to_string(eyes.y) + " " +
                      std::to_string(pc.mouse_driver.buttons) + " " + std::to_string(hand_busy(pc)) + " " +
                      std::to_string(captured_) + " " + std::to_string(eyes.ratio_x) + " " + std::to_string(eyes.ratio_y) +
                      " " + std::to_string(text_cursor.col) + " " + std::to_string(text_cursor.row) + " " +
                      std::to_string(cursor_shown(text_cursor));
  if (state == dump_state_) return;
  bool shown = dump_state_.substr(0, dump_state_.find(' ')) != std::to_string(presented_);
  dump_state_ = state;
  if (shown) {
    ScreenPicture picture;
    picture.pixels = pixels_;
    write_file_atomically(config_.window_dump + ".png", encode_png(picture));
  }
  const uint8_t* text = video_text(pc);
  std::string out;
  char line[160];
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  std::snprintf(line, sizeof line,
                "frame %llu\ncaptured %d\nblink %d\ncursor_phase %d\ndriver %d %d\nratio %d %d\nbuttons %d\n"
                "hand_busy %d\ntext_cursor %d %d %d\nwindow %d %d\nlayout %d %d %d %d %d\n",
                static_cast<unsigned long long>(presented_), captured_ ? 1 : 0,
                vga_blink_phase_visible(pc.video.frames) ? 1 : 0, vga_cursor_phase_visible(pc.video.frames) ? 1 : 0,
                eyes.x, eyes.y, eyes.ratio_x, eyes.ratio_y, pc.mouse_driver.buttons, hand_busy(pc) ? 1 : 0, text_cursor.col, text_cursor.row,
                cursor_shown(text_cursor) ? 1 : 0, w, h, layout_.x, layout_.y,
                layout_.w, layout_.h, layout_.scale);
  out += line;
  out += std::string("title ") + SDL_GetWindowTitle(window_) + "\nscreen\n";
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextColumns; ++col) cp437_append_utf8(out, text[(row * kTextColumns + col) * 2]);
    out += "\n";
  }
  out += "attrs\n";
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextColumns; ++col) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", text[(row * kTextColumns + col) * 2 + 1]);
      out += hex;
    }
    out += "\n";
  }
  write_file_atomically(config_.window_dump, out);
}

// --- input ----------------------------------------------------------------------------------------

void WindowHost::set_title() {
  if (!window_) return;
  SDL_SetWindowTitle(window_, captured_ ? kTitleCaptured : config_.capture_on_click ? kTitleFree : kTitle);
}

void WindowHost::capture(bool on) {
  if (on == captured_ || !window_) return;
  if (on) {
    if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0) return;
    captured_ = true;
    pointer_ = PointerQueue{};  // the relative motion is the hand now
    CountScaler fresh(config_.desktop_counts_milli);
    scaler_ = fresh;
  } else {
    SDL_SetRelativeMouseMode(SDL_FALSE);
    captured_ = false;
  }
  set_title();
  surface_stale_ = true;  // redrawn, and a dump written with the new state
}

void WindowHost::release_keys(Pc& pc) {
  for (int usage = 0; usage < 256; ++usage) {
    if (!keys_down_[usage]) continue;
    keys_down_[usage] = false;
    uint8_t bytes[kMaxScanBytes];
    int n = set1_bytes(usage, false, KeyModifiers{}, bytes);
    if (n > 0) keyboard_scan_codes(pc, bytes, n);
  }
}

void WindowHost::key_event(Pc& pc, int usage, bool down, bool repeat) {
  if (usage <= 0 || usage >= 256) return;
  KeyModifiers held;
  held.shift = keys_down_[usb_key::kLeftShift] || keys_down_[usb_key::kRightShift];
  held.ctrl = keys_down_[usb_key::kLeftCtrl] || keys_down_[usb_key::kRightCtrl];
  held.alt = keys_down_[usb_key::kLeftAlt] || keys_down_[usb_key::kRightAlt];
  bool is_ctrl = usage == usb_key::kLeftCtrl || usage == usb_key::kRightCtrl;
  bool is_alt = usage == usb_key::kLeftAlt || usage == usb_key::kRightAlt;
  // The host key: Ctrl and Alt together let the captured mouse go (the PC gets them too: a DOS
  // program takes Ctrl and Alt as shift keys and does nothing on them alone).
  if (down && !repeat && captured_ && ((is_ctrl && held.alt) || (is_alt && held.ctrl))) capture(false);
  if (!down && !keys_down_[usage]) return;  // a key that went down before the window had the focus
  if (down && repeat && usage == usb_key::kPause) return;
  if (down && held.ctrl && (usage == usb_key::kC || usage == usb_key::kPause || usage == usb_key::kScrollLock))
    user_broke_ = true;  // Ctrl-C or Ctrl-Break: a run the user ended leaves a clean prompt
  keys_down_[usage] = down;
  uint8_t bytes[kMaxScanBytes];
  int n = set1_bytes(usage, down, held, bytes);
  if (n > 0) keyboard_scan_codes(pc, bytes, n);
}

bool WindowHost::handle_event(Pc& pc, const SDL_Event& e) {
  bool real_mouse = mouse_ && mouse_->live();
  switch (e.type) {
    case SDL_QUIT:
      pc.power_off = true;
      return true;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          pc.power_off = true;  // closing the window powers the PC off
          return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
          relayout();
          surface_stale_ = true;
          return false;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
          surface_stale_ = true;
          return false;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // Nothing stays held or captured while another window has the keyboard.
          capture(false);
          release_keys(pc);
          if (desktop_buttons_) {
            desktop_buttons_ = 0;
            hold_.change(0);
            if (!config_.capture_on_click) pointer_.buttons(0, last_point_);
          }
          swallow_buttons_ = 0;
          return true;
        default:
          return false;
      }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      key_event(pc, static_cast<int>(e.key.keysym.scancode), e.type == SDL_KEYDOWN, e.key.repeat != 0);
      return true;
    case SDL_MOUSEMOTION:
      if (real_mouse || e.motion.which == SDL_TOUCH_MOUSEID) return false;
      if (captured_) {
        pending_dx_ += scaler_.take(0, e.motion.xrel);
        pending_dy_ += scaler_.take(1, e.motion.yrel);
      } else {
        last_point_ = window_point(layout_, e.motion.x, e.motion.y);
        pointer_.move(last_point_);
      }
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (real_mouse || e.button.which == SDL_TOUCH_MOUSEID) return false;
      uint8_t bit = hand_bit_for_sdl_button(e.button.button);
      if (!bit) return false;
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      if (down && !captured_ && config_.capture_on_click) {
        capture(true);
        if (captured_) swallow_buttons_ |= bit;  // the click that captures is not the PC's
        return true;
      }
      if (!down && (swallow_buttons_ & bit)) {
        swallow_buttons_ = static_cast<uint8_t>(swallow_buttons_ & ~bit);
        return true;
      }
      desktop_buttons_ = static_cast<uint8_t>(down ? desktop_buttons_ | bit : desktop_buttons_ & ~bit);
      if (captured_) {
        hold_.change(desktop_buttons_);
      } else if (!config_.capture_on_click) {
        last_point_ = window_point(layout_, e.button.x, e.button.y);
        pointer_.buttons(desktop_buttons_, last_point_);
      } else {
        hold_.change(desktop_buttons_);  // a release after the capture was let go
      }
      return true;
    }
    default:
      if (e.type == waker_event_ && waker_event_ != 0) {
        bool acted = mouse_ && mouse_->pump(pc);
        waker_posted_ = false;
        if (waker_ack_fd_ >= 0) {
          uint64_t one = 1;
          ssize_t r = write(waker_ack_fd_, &one, sizeof one);
          (void)r;
        }
        if (mouse_ && !mouse_->live()) stop_mouse_waker();
        return acted;
      }
      return false;
  }
}

bool WindowHost::poll_events(Pc& pc) {
  if (!video_ready_) return false;
  bool acted = false;
  SDL_Event e;
  while (SDL_PollEvent(&e)) acted |= handle_event(pc, e);
  last_poll_wall_ = wall_now();
  return acted;
}

bool WindowHost::wait_event(Pc& pc, Micros timeout_us) {
  if (!video_ready_) {
    usleep(static_cast<useconds_t>(timeout_us > 0 ? timeout_us : 0));
    return false;
  }
  int ms = static_cast<int>((timeout_us + kMicrosPerMs - 1) / kMicrosPerMs);
  SDL_Event e;
  bool acted = false;
  if (SDL_WaitEventTimeout(&e, ms > 0 ? ms : 1)) {
    acted = handle_event(pc, e);
    // The rest of what came with it, without asking the display again.
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) acted |= handle_event(pc, e);
  }
  last_poll_wall_ = wall_now();
  return acted;
}

void WindowHost::pump_mouse(Pc& pc) {
  if (pending_dx_ || pending_dy_) {
    hand_move(pc, pending_dx_, pending_dy_, 0);
    pending_dx_ = pending_dy_ = 0;
  }
  uint8_t buttons = 0;
  if (hold_.next(pc.clock.now, pc.mouse_driver.buttons, buttons)) hand_buttons(pc, buttons);
  if (captured_) return;
  for (int guard = 0; guard < 4 && !pointer_.empty(); ++guard) {
    PointerQueue::Step s = pointer_.next(pc.clock.now, hand_busy(pc), pc.mouse_driver.buttons);
    if (s.point) hand_track_pointer(pc, s.target.x, s.target.y);
    if (s.set_buttons) hand_buttons(pc, s.buttons);
    if (!s.point && !s.set_buttons) break;
  }
}

// --- time ------------------------------------------------------------------------------------------

Micros WindowHost::wall_virtual() const { return anchor_virt_ + (wall_now() - anchor_wall_); }

Micros WindowHost::pace(Pc& pc, Micros target) {
  service(pc);
  if (!anchored_) {
    anchor_wall_ = wall_now();
    anchor_virt_ = pc.clock.now;
    anchored_ = true;
  }
  for (;;) {
    if (mouse_) mouse_->pump(pc);
    pump_mouse(pc);
    if (pc.power_off) return target;
    Micros wall = wall_now();
    Micros virt = anchor_virt_ + (wall - anchor_wall_);
    Micros slack = still_frames_ >= kStillFrames ? kStillAheadSlackMicros : kAheadSlackMicros;
    if (virt < target && virt + slack >= target) return target;
    if (virt >= target) {
      if (virt - target > kMaxLagMicros) {
        anchor_wall_ = wall;
        anchor_virt_ = target;
      }
      // Behind the wall clock (a busy program): look at the input now and then without waiting.
      if (window_ && wall - last_poll_wall_ >= kInputCheckMicros) {
        poll_events(pc);
        service(pc);
      }
      return target;
    }
    bool acted = wait_event(pc, target - virt);
    service(pc);
    if (acted || pc.power_off) {
      if (mouse_) mouse_->pump(pc);
      pump_mouse(pc);
      Micros now = wall_virtual();
      if (now < pc.clock.now) now = pc.clock.now;
      return now < target ? now : target;
    }
  }
}
