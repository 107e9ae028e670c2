#include "terminal_host.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "console_text.h"
#include "cp437.h"
#include "evdev.h"
#include "hand.h"
#include "keyboard.h"
#include "machine.h"
#include "mouse_driver.h"
#include "video.h"

namespace {

// Virtual time that has fallen this far behind the wall clock (a slow host, a suspension) is not
// caught up: the clock is set back on the wall instead.
constexpr Micros kMaxLagMicros = 100 * kMicrosPerMs;
// The PC may run this far ahead of the wall clock (under one frame) before it sleeps: the
// many short steps of a frame (the end of the sync pulse, a mouse sample, the program's own
// pacing) then cost one wake-up together instead of one each. Input still wakes a sleep at once,
// and a frame is never shown later for it.
constexpr Micros kAheadSlackMicros = 12 * kMicrosPerMs;
// While the screen stands still (the program idling on a screen), the PC runs up to three frames
// ahead before it sleeps: a wake-up costs far more than the frames' emulation, and nobody sees a
// frame that changes nothing. The first frame that changes something brings the short slack
// back; input wakes the sleep at once either way, and a frame is still never shown late.
constexpr Micros kStillAheadSlackMicros = 40 * kMicrosPerMs;
constexpr int kStillFrames = 2;
constexpr Micros kInputCheckMicros = 1 * kMicrosPerMs;  // input latency while the PC is busy
constexpr Micros kPastedKeyMicros = 50 * kMicrosPerMs;  // a pasted text is typed at a person's pace
constexpr size_t kMaxQueuedKeys = 256;
// The wall time a terminal has to answer the start-up probes (DA1 last) before it is refused.
constexpr Micros kAnswerLimit = 3000 * kMicrosPerMs;
constexpr Micros kBeepIntervalMicros = 100 * kMicrosPerMs;

#define CSI "\x1b["

// --- signals ----------------------------------------------------------------------------------
// The handlers only note the signal and wake the main loop through a pipe; the PC is powered
// off or the terminal suspended from there. The fatal ones restore the terminal themselves with
// the static teardown string and async-signal-safe calls, then let the signal take its course.

int g_signal_pipe[2] = {-1, -1};
volatile sig_atomic_t g_stop_signal = 0;
volatile sig_atomic_t g_tstp = 0;
volatile sig_atomic_t g_cont = 0;
volatile sig_atomic_t g_winch = 0;

struct RestoreState {
  volatile sig_atomic_t active = 0;
  int in_fd = -1, out_fd = -1;
  termios saved{};
};
RestoreState g_restore;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous_fatal[sizeof kFatalSignals / sizeof kFatalSignals[0]];
std::terminate_handler g_previous_terminate = nullptr;

void wake_main_loop() {
  int saved = errno;
  if (g_signal_pipe[1] >= 0) {
    char b = 1;
    ssize_t r = write(g_signal_pipe[1], &b, 1);
    (void)r;
  }
  errno = saved;
}

void on_stop_signal(int sig) {
  if (!g_stop_signal) g_stop_signal = sig;
  wake_main_loop();
}
void on_tstp(int) {
  g_tstp = 1;
  wake_main_loop();
}
void on_cont(int) {
  g_cont = 1;
  wake_main_loop();
}
void on_winch(int) {
  g_winch = 1;
  wake_main_loop();
}

// Async-signal-safe: write() and tcsetattr() only.
void restore_terminal_now() {
  if (!g_restore.active) return;
  g_restore.active = 0;
  const char* p = kTerminalTeardown;
  size_t left = kTerminalTeardownLength;
  while (left > 0) {
    ssize_t n = write(g_restore.out_fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  tcsetattr(g_restore.in_fd, TCSAFLUSH, &g_restore.saved);
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
  restore_terminal_now();
  evdev_release_on_signal();
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
    if (kFatalSignals[i] == sig) sigaction(sig, &g_previous_fatal[i], nullptr);
  // A fault raised by the processor happens again when the handler returns, now with the
  // previous action (the default's core dump, or a sanitizer's report); a sent one is re-raised.
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

void on_terminate() {
  restore_terminal_now();
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

void restore_at_exit() { restore_terminal_now(); }

void set_handler(int sig, void (*fn)(int)) {
  struct sigaction sa {};
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked poll or write returns at once
  sigaction(sig, &sa, nullptr);
}

void install_signal_handlers() {
  if (g_signal_pipe[0] < 0 && pipe(g_signal_pipe) == 0) {
    for (int fd : g_signal_pipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  for (int sig : kStopSignals) set_handler(sig, on_stop_signal);
  set_handler(SIGTSTP, on_tstp);
  set_handler(SIGCONT, on_cont);
  set_handler(SIGWINCH, on_winch);
  signal(SIGPIPE, SIG_IGN);  // a closed output is seen as EPIPE
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
    struct sigaction sa {};
    sa.sa_sigaction = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO;
    sigaction(kFatalSignals[i], &sa, &g_previous_fatal[i]);
  }
  g_previous_terminate = std::set_terminate(on_terminate);
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(restore_at_exit);
    at_exit_registered = true;
  }
}

void remove_signal_handlers() {
  for (int sig : kStopSignals) signal(sig, SIG_DFL);
  for (int sig : {SIGTSTP, SIGCONT, SIGWINCH}) signal(sig, SIG_DFL);
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
    sigaction(kFatalSignals[i], &g_previous_fatal[i], nullptr);
  std::set_terminate(g_previous_terminate);
}

void drain_signal_pipe() {
  char buf[64];
  while (read(g_signal_pipe[0], buf, sizeof buf) > 0) {
  }
}

// --- small helpers ----------------------------------------------------------------------------

Micros wall_now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Micros>(ts.tv_sec) * kMicrosPerSecond + ts.tv_nsec / 1000;
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      pollfd pfd{fd, POLLOUT, 0};
      poll(&pfd, 1, 100);
      continue;
    }
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool set_and_not_empty(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}


}  // namespace

std::string zemtest_version() { return std::string("zemtest ") + ZEM_VERSION; }

std::string terminal_type_refusal(const char* term) {
  if (!term || !*term)
    return "TERM is not set, so nothing says this terminal can show the full screen; zemtest needs an "
           "xterm-compatible terminal (xterm, tmux, screen and the like)";
  if (std::strcmp(term, "dumb") == 0)
    return "TERM=dumb cannot show the full screen; zemtest needs an xterm-compatible terminal (xterm, tmux, "
           "screen and the like)";
  return "";
}

bool pixel_reports_usable(bool terminal_has_pixels, int cell_w, int cell_h, const WindowSize& window) {
  if (!terminal_has_pixels || cell_w <= 0 || cell_h <= 0) return false;
  if (window.xpixel > 0 && cell_w * window.cols > window.xpixel) return false;
  if (window.ypixel > 0 && cell_h * window.rows > window.ypixel) return false;
  return true;
}

// --- lifetime ---------------------------------------------------------------------------------

TerminalHost::TerminalHost(int in_fd, int out_fd)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      renderer_(color_depth_for(std::getenv("TERM"), std::getenv("COLORTERM"))),
      no_color_(set_and_not_empty("NO_COLOR")) {
  g_stop_signal = 0;
  g_tstp = 0;
  g_cont = 0;
  g_winch = 0;
  install_signal_handlers();
}

TerminalHost::~TerminalHost() {
  leave_terminal();
  remove_signal_handlers();
  if (own_in_fd_) close(in_fd_);
}

void TerminalHost::refuse(Pc& pc, const std::string& why) {
  refusal_ = why;
  pc.power_off = true;
}

bool TerminalHost::enter_raw() {
  termios raw = saved_;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_restore.in_fd = in_fd_;
  g_restore.out_fd = out_fd_;
  g_restore.saved = saved_;
  if (tcsetattr(in_fd_, TCSAFLUSH, &raw) != 0) return false;
  g_restore.active = 1;
  return true;
}

bool TerminalHost::take(Pc& pc) {
  if (!isatty(out_fd_)) {
    refuse(pc, "standard output is not a terminal; the interactive program needs one");
    return false;
  }
  std::string why = terminal_type_refusal(std::getenv("TERM"));
  if (!why.empty()) {
    refuse(pc, why);
    return false;
  }
  if (!isatty(in_fd_)) {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      refuse(pc, "there is no terminal to read the keyboard from");
      return false;
    }
    in_fd_ = fd;
    own_in_fd_ = true;
  }
  if (tcgetattr(in_fd_, &saved_) != 0 || !enter_raw()) {
    refuse(pc, std::string("cannot set up the terminal: ") + std::strerror(errno));
    return false;
  }
  taken_ = ever_taken_ = true;
  // NO_COLOR asks for no colour: the monochrome adapter is drawn in the terminal's own colours.
  // A colour adapter chosen with ZEM_DISPLAY overrides it, as a setting of the program's own.
  if (no_color_ && pc.video.mono) renderer_.set_depth(ColorDepth::None);
  send(kTerminalStartup);
  answer_deadline_ = wall_now() + kAnswerLimit;
  renderer_.invalidate();
  size_changed_ = true;
  force_draw_ = true;
  return true;
}

void TerminalHost::leave_terminal() {
  if (!taken_) return;
  taken_ = false;
  pixels_on_ = false;
  restore_terminal_now();
  tcdrain(out_fd_);
}

void TerminalHost::resume_terminal() {
  termios now{};
  // The shell, or the user with stty, may have changed the settings while we were stopped.
  if (tcgetattr(in_fd_, &now) == 0 && (now.c_lflag & ICANON)) saved_ = now;
  enter_raw();
  taken_ = true;
  send(kTerminalStartup);
  answer_deadline_ = wall_now() + kAnswerLimit;  // the time stopped is not the terminal's
  renderer_.invalidate();
  size_changed_ = true;
  force_draw_ = true;
  anchored_ = false;
}

void TerminalHost::suspend(Pc& pc) {
  bool was_taken = taken_;
  leave_terminal();
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  if (mouse_) mouse_->suspend();  // the desktop has its mouse back while we are stopped
  raise(SIGTSTP);
  // Stopped here until SIGCONT.
  if (mouse_) mouse_->resume();
  set_handler(SIGTSTP, on_tstp);
  g_cont = 0;
  anchored_ = false;
  if (was_taken) {
    resume_terminal();
    draw(pc);
  }
}

void TerminalHost::finish(const Pc& pc, const ProgramEnd& end) {
  std::string left_on_screen;
  if (taken_ && end.exited && !user_broke_) left_on_screen = screen_as_text(video_text(pc));
  leave_terminal();
  std::string held = console_.finish();
  if (!held.empty()) write_all(out_fd_, held.data(), held.size());
  if (!left_on_screen.empty()) write_all(out_fd_, left_on_screen.data(), left_on_screen.size());
}

// --- callbacks --------------------------------------------------------------------------------

void TerminalHost::service(Pc& pc) {
  if (g_stop_signal && !end_signal_) {
    end_signal_ = g_stop_signal;
    pc.power_off = true;
  }
  if (g_tstp) {
    g_tstp = 0;
    suspend(pc);
  }
  if (g_cont) {
    g_cont = 0;  // resumed after a SIGSTOP we did not see coming
    if (taken_) resume_terminal();
    anchored_ = false;
  }
  if (g_winch) {
    g_winch = 0;
    size_changed_ = true;
    force_draw_ = true;
    renderer_.invalidate();
    notice_shown_ = false;
  }
}

void TerminalHost::frame(Pc& pc) {
  service(pc);
  if (!taken_) {
    if (!pc.video.touched || refused() || ever_taken_) return;
    if (!take(pc)) return;
  }
  if (!terminal_answered_ && wall_now() > answer_deadline_) {
    refuse(pc, "the terminal answered none of its queries in 3 s: zemtest needs an xterm-compatible terminal "
               "(xterm, tmux, screen and the like)");
    return;
  }
  if (mouse_) mouse_->pump(pc);
  pump_pointer(pc);
  pump_keys(pc);
  draw(pc);
}

void TerminalHost::query_size() {
  size_changed_ = false;
  winsize ws{};
  int cols = kTextColumns, rows = kTextRows;
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    cols = ws.ws_col;
    rows = ws.ws_row;
    window_ = WindowSize{cols, rows, ws.ws_xpixel, ws.ws_ypixel};
  }
  layout_ = layout_for(cols, rows);
  // A font change sends SIGWINCH too: ask for the cell size again where the terminal told it.
  if (reply_cell_w_ > 0) send(CSI "16t");
}

void TerminalHost::draw(Pc& pc) {
  if (!taken_ || output_dead_) return;
  if (size_changed_) query_size();
  std::string out;
  if (!layout_.fits) {
    if (!notice_shown_) {
      renderer_.render_notice(layout_, out);
      send(out);
      notice_shown_ = true;
    }
    return;
  }
  notice_shown_ = false;
  const uint8_t* text = video_text(pc);
  TextCursor cursor = video_cursor(pc);
  bool blink_visible = blink_visible_at(pc.clock.now);
  bool changed = force_draw_ || std::memcmp(text, last_text_, kTextBytes) != 0 || cursor != last_cursor_ ||
                 (screen_blinks_ && blink_visible != last_blink_visible_);
  if (!changed) {
    if (still_frames_ < kStillFrames) ++still_frames_;
    return;
  }
  still_frames_ = 0;
  force_draw_ = false;
  std::memcpy(last_text_, text, kTextBytes);
  last_cursor_ = cursor;
  last_blink_visible_ = blink_visible;
  TermCell want[kScreenCells];
  screen_blinks_ = resolve_screen(text, pc.video.mono, blink_visible, want);
  renderer_.render(want, cursor, layout_, out);
  if (!out.empty() && !send(out)) pc.power_off = true;
}

bool TerminalHost::send(const std::string& bytes) {
  if (output_dead_) return false;
  if (!write_all(out_fd_, bytes.data(), bytes.size())) {
    output_dead_ = true;  // the terminal is gone (EIO after a hang-up, EPIPE)
    return false;
  }
  return true;
}

void TerminalHost::console_out(Pc&, const uint8_t* bytes, size_t n) {
  std::string out = console_.feed(bytes, n);
  if (!out.empty()) write_all(out_fd_, out.data(), out.size());
}

void TerminalHost::beep(Pc&) {
  Micros now = wall_now();
  if (now - last_beep_wall_ < kBeepIntervalMicros) return;
  last_beep_wall_ = now;
  if (taken_)
    send("\a");
  else if (isatty(out_fd_))
    write_all(out_fd_, "\a", 1);
}

// --- time and input ---------------------------------------------------------------------------

Micros TerminalHost::wall_virtual() const { return anchor_virt_ + (wall_now() - anchor_wall_); }

void TerminalHost::wait_io(Micros timeout_us, bool& input_ready, bool& signal_ready) {
  pollfd fds[3];
  nfds_t n = 0;
  fds[n++] = pollfd{g_signal_pipe[0], POLLIN, 0};
  if (taken_) fds[n++] = pollfd{in_fd_, POLLIN, 0};
  // A frame from the real mouse ends the wait too; the caller takes it.
  if (mouse_ && mouse_->wake_fd() >= 0) fds[n++] = pollfd{mouse_->wake_fd(), POLLIN, 0};
  if (timeout_us < 0) timeout_us = 0;
  timespec ts{static_cast<time_t>(timeout_us / kMicrosPerSecond), static_cast<long>(timeout_us % kMicrosPerSecond) * 1000};
  input_ready = signal_ready = false;
  int r = ppoll(fds, n, &ts, nullptr);
  if (taken_) last_poll_wall_ = wall_now();
  if (r <= 0) return;
  signal_ready = (fds[0].revents & POLLIN) != 0;
  input_ready = taken_ && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

Micros TerminalHost::pace(Pc& pc, Micros target) {
  service(pc);
  if (!anchored_) {
    anchor_wall_ = wall_now();
    anchor_virt_ = pc.clock.now;
    anchored_ = true;
  }
  for (;;) {
    if (mouse_) mouse_->pump(pc);
    pump_pointer(pc);
    pump_keys(pc);
    if (pc.power_off) return target;
    Micros wall = wall_now();
    Micros virt = anchor_virt_ + (wall - anchor_wall_);
    Micros slack = still_frames_ >= kStillFrames ? kStillAheadSlackMicros : kAheadSlackMicros;
    if (virt < target && virt + slack >= target && parser_.hold() == InputHold::None) return target;
    if (virt >= target) {
      if (virt - target > kMaxLagMicros) {
        anchor_wall_ = wall;
        anchor_virt_ = target;
      }
      // Behind the wall clock (a busy program): look at the input now and then without waiting.
      if (taken_ && wall - last_poll_wall_ >= kInputCheckMicros) {
        bool input = false, sig = false;
        wait_io(0, input, sig);
        if (sig) drain_signal_pipe();
        if (input) read_input(pc);
        service(pc);
      }
      return target;
    }
    Micros timeout = target - virt;
    if (parser_.hold() != InputHold::None && hold_deadline_wall_ - wall < timeout) timeout = hold_deadline_wall_ - wall;
    bool input = false, sig = false;
    wait_io(timeout, input, sig);
    bool acted = false;
    if (sig) {
      drain_signal_pipe();
      service(pc);
      acted = true;
    }
    if (input) acted |= read_input(pc);
    if (mouse_) acted |= mouse_->pump(pc);
    if (parser_.hold() != InputHold::None && wall_now() >= hold_deadline_wall_) {
      events_.clear();
      parser_.flush(events_);
      note_input_hold();
      acted |= handle_events(pc);
    }
    if (acted || pc.power_off) {
      pump_pointer(pc);
      pump_keys(pc);
      Micros now = wall_virtual();
      if (now < pc.clock.now) now = pc.clock.now;
      return now < target ? now : target;
    }
    // Slept the whole time with nothing to do: the target has come (the wait itself looked at
    // the input).
    if (timeout == target - virt) return target;
  }
}

bool TerminalHost::read_input(Pc& pc) {
  uint8_t buf[4096];
  ssize_t n = read(in_fd_, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (n <= 0) {
    // The terminal is gone: nobody is left to use the PC.
    output_dead_ = true;
    pc.power_off = true;
    return true;
  }
  events_.clear();
  parser_.feed(buf, static_cast<size_t>(n), events_);
  note_input_hold();
  return handle_events(pc);
}

void TerminalHost::note_input_hold() {
  InputHold hold = parser_.hold();
  // A remnant's time runs from the cut; a started sequence's from its last byte.
  if (hold == InputHold::Remnant && hold_ == InputHold::Remnant) return;
  hold_ = hold;
  hold_deadline_wall_ = wall_now() + hold_limit_ms(hold) * kMicrosPerMs;
}

bool TerminalHost::handle_events(Pc& pc) {
  bool acted = false;
  // While the notice of a small terminal hides the PC's screen, nothing is typed into it blind.
  if (size_changed_) query_size();
  bool screen_seen = layout_.fits;
  for (const InputEvent& e : events_) {
    switch (e.kind) {
      case InputEvent::Kind::Key: {
        KeyAction a = map_key(e);
        if (a.kind == KeyAction::Kind::PowerOff) {
          pc.power_off = true;
          acted = true;
        } else if (a.kind == KeyAction::Kind::Suspend) {
          g_tstp = 1;  // suspended at the next callback, as by SIGTSTP
          acted = true;
        } else if (a.kind == KeyAction::Kind::Press && screen_seen && keys_.size() < kMaxQueuedKeys) {
          keys_.push_back(QueuedKey{a.key, e.pasted});
          acted = true;
        }
        break;
      }
      case InputEvent::Kind::Mouse:
        handle_mouse(e);
        acted = true;
        break;
      case InputEvent::Kind::FocusOut:
        // No terminal says when the pointer leaves: losing the focus lets go of every button.
        if (term_buttons_) {
          term_buttons_ = 0;
          pointer_.buttons(0, last_point_);
        }
        acted = true;
        break;
      case InputEvent::Kind::ModeReport:
        if (e.mode == 1016 && (e.value == 1 || e.value == 2)) {
          pixels_supported_ = true;
          maybe_enable_pixels();
        }
        if (e.mode == 2026 && (e.value == 1 || e.value == 2)) renderer_.set_sync(true);
        break;
      case InputEvent::Kind::DeviceAttributes:
        terminal_answered_ = true;
        break;
      case InputEvent::Kind::CellSize:
        if (e.cell_w > 0 && e.cell_h > 0) {
          reply_cell_w_ = e.cell_w;
          reply_cell_h_ = e.cell_h;
          maybe_enable_pixels();
        }
        break;
      default: break;
    }
  }
  return acted;
}

void TerminalHost::maybe_enable_pixels() {
  if (pixels_on_ || !taken_) return;
  if (size_changed_) query_size();
  if (!pixel_reports_usable(pixels_supported_, reply_cell_w_, reply_cell_h_, window_)) return;
  pixels_on_ = true;
  send(CSI "?1016h");
}

void TerminalHost::handle_mouse(const InputEvent& e) {
  if (!layout_.fits || e.action == MouseAction::Wheel) return;
  if (mouse_ && mouse_->live()) return;  // the real mouse is the hand
  PointerGeometry g;
  g.layout = layout_;
  g.pixels = pixels_on_;
  g.cell_w = reply_cell_w_;
  g.cell_h = reply_cell_h_;
  DriverPoint p = pointer_target(g, e.x, e.y);
  last_point_ = p;
  uint8_t bit = hand_bit_for_button(e.button);
  uint8_t buttons = term_buttons_;
  switch (e.action) {
    case MouseAction::Press: buttons |= bit; break;
    case MouseAction::Release: buttons = e.button == 3 ? 0 : static_cast<uint8_t>(buttons & ~bit); break;
    case MouseAction::Motion:
      // Under any-motion tracking every motion report names the button held (or none): a
      // release the terminal lost (outside its window) is made good here.
      if (e.button == 3) buttons = 0;
      else buttons |= bit;
      break;
    default: break;
  }
  if (buttons != term_buttons_) {
    term_buttons_ = buttons;
    pointer_.buttons(buttons, p);
  } else {
    pointer_.move(p);
  }
}

void TerminalHost::pump_pointer(Pc& pc) {
  for (int guard = 0; guard < 4 && !pointer_.empty(); ++guard) {
    PointerQueue::Step s = pointer_.next(pc.clock.now, hand_busy(pc), pc.mouse_driver.buttons);
    if (s.point) hand_track_pointer(pc, s.target.x, s.target.y);
    if (s.set_buttons) hand_buttons(pc, s.buttons);
    if (!s.point && !s.set_buttons) break;
  }
}

void TerminalHost::pump_keys(Pc& pc) {
  // One key at a time, each once the keyboard has sent the last one's scan codes; none while the
  // screen cannot be seen (a paste waits).
  while (!keys_.empty() && layout_.fits && keyboard_idle(pc) && pc.clock.now >= next_key_at_) {
    PcKey key = keys_.front().key;
    if (key == keys::kCtrlC || key == keys::kCtrlBreak) user_broke_ = true;
    keyboard_press(pc, key);
    next_key_at_ = keys_.front().pasted ? pc.clock.now + kPastedKeyMicros : 0;
    keys_.pop_front();
  }
}
