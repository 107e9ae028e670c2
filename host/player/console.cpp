#include "console.h"

#include <cstdio>
#include <exception>

#include "host.h"
#include "machine.h"
#include "runtime_host.h"

namespace {

constexpr uint8_t kMouseInterrupt = 0x33;
constexpr int kPeekBytesPerLine = 16;

// How a console action ended.
enum class CallEnd : uint8_t {
  Returned,
  TimedOut,  // still running when the limit came: abandoned
  Exited,    // a routine ended the program
  Failed,    // something else escaped a routine
};

struct CallOutcome {
  CallEnd end = CallEnd::Returned;
  int status = 0;    // Exited: the program's exit status
  std::string what;  // Failed
};

// The console as the PC's host for the span of one action. The host it replaces (the Session)
// still gets what the PC shows the outside world (standard output, the speaker); frames and
// deadlines are the console's own. At the limit it asks for a power-off, which the next
// boundary turns into PowerOff, caught by run_guarded; inside an interrupt routine entered
// during the action it waits until that routine has returned, so no routine is cut off halfway
// (the driver's handler-running flag, a packet half gathered). For the same reason no interrupt
// is taken between the request and the boundary that unwinds: the interrupt flag is cleared
// with the request and is what it was before the action once the action is over (an action
// changes it no more than an instruction does: every routine returns with the caller's flag).
class CallGuard : public Host {
 public:
  CallGuard(Pc& pc, Micros limit_us)
      : pc_(pc),
        host_(pc.host),
        in_host_(pc.in_host),
        power_off_(pc.power_off),
        interrupt_flag_(pc.interrupt_flag),
        host_timer_due_(timer_due(pc, TimerId::Host)),
        deadline_(clock_now(pc) + limit_us),
        depth_(pc.interrupt_depth) {
    pc.host = this;
    pc.in_host = false;
    timer_arm(pc, TimerId::Host, deadline_);
  }

  ~CallGuard() override {
    timer_disarm(pc_, TimerId::Host);
    if (host_timer_due_ != kNever) timer_arm(pc_, TimerId::Host, host_timer_due_);
    pc_.power_off = power_off_;
    pc_.interrupt_flag = interrupt_flag_;
    pc_.in_host = in_host_;
    pc_.host = host_;
  }

  CallGuard(const CallGuard&) = delete;
  CallGuard& operator=(const CallGuard&) = delete;

  void frame(Pc&) override { check(); }
  void wake(Pc&) override { check(); }
  void console_out(Pc& pc, const uint8_t* bytes, size_t n) override {
    if (host_) host_->console_out(pc, bytes, n);
  }
  void beep(Pc& pc) override {
    if (host_) host_->beep(pc);
  }

 private:
  void check() {
    if (clock_now(pc_) < deadline_) return;
    if (pc_.interrupt_depth <= depth_) {
      pc_.power_off = true;
      pc_.interrupt_flag = false;
    } else {
      timer_arm_in(pc_, TimerId::Host, kMicrosPerMs);  // look again once the routine is done
    }
  }

  Pc& pc_;
  Host* host_;
  bool in_host_;
  bool power_off_;
  bool interrupt_flag_;
  Micros host_timer_due_;
  Micros deadline_;
  int depth_;
};

template <typename Action>
CallOutcome run_guarded(Pc& pc, int limit_ms, Action&& action) {
  CallGuard guard(pc, static_cast<Micros>(limit_ms) * kMicrosPerMs);
  CallOutcome outcome;
  try {
    action();
  } catch (const PowerOff&) {
    outcome.end = CallEnd::TimedOut;
  } catch (const ProgramExit& e) {
    outcome.end = CallEnd::Exited;
    outcome.status = e.status;
  } catch (const std::exception& e) {
    outcome.end = CallEnd::Failed;
    outcome.what = e.what();
  }
  return outcome;
}

std::string interrupt_name(uint8_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "INT %02Xh", n);
  return text;
}

ConsoleAnswer refusal(const std::string& what, const CallOutcome& o, int limit_ms) {
  ConsoleAnswer a;
  switch (o.end) {
    case CallEnd::Returned:
      break;
    case CallEnd::TimedOut:
      a.text = what + " did not return within " + std::to_string(limit_ms) +
               " ms (it waits for something that has not come); the call was abandoned";
      break;
    case CallEnd::Exited:
      a.text = what + " would end the program (status " + std::to_string(o.status) +
               "); the console ends no program, so the PC carries on";
      break;
    case CallEnd::Failed:
      a.text = what + " stopped: " + o.what;
      break;
  }
  return a;
}

ConsoleAnswer answer(std::string text) {
  ConsoleAnswer a;
  a.ok = true;
  a.text = std::move(text);
  return a;
}

}  // namespace

std::string console_registers(const Regs& r) {
  char text[96];
  std::snprintf(text, sizeof text, "AX=%04X BX=%04X CX=%04X DX=%04X SI=%04X DI=%04X ES=%04X CF=%d", r.ax, r.bx, r.cx,
                r.dx, r.si, r.di, r.es, r.carry() ? 1 : 0);
  return text;
}

ConsoleAnswer console_int(Pc& pc, uint8_t n, const Regs& regs, int limit_ms) {
  Regs r = regs;
  r.flags = 0;
  bool handled = true;
  FarAddr vector;
  CallOutcome o = run_guarded(pc, limit_ms, [&] {
    machine_boundary(pc, n == kMouseInterrupt ? runtime_cost::kMouseInterrupt : runtime_cost::kInterrupt);
    // Looked at first: a vector that leads nowhere is the person's mistake, not the guest's, so
    // it is refused here rather than recorded as a fault of the PC.
    vector = machine_vector(pc, n);
    handled = machine_routine_at(pc, vector) != nullptr && machine_int(pc, n, r);
  });
  if (o.end != CallEnd::Returned) return refusal(interrupt_name(n), o, limit_ms);
  if (!handled) {
    char text[64];
    std::snprintf(text, sizeof text, "%s has no handler (vector %04X:%04X)", interrupt_name(n).c_str(), vector.seg,
                  vector.off);
    ConsoleAnswer a;
    a.text = text;
    return a;
  }
  ConsoleAnswer a = answer(console_registers(r));
  a.regs = r;
  return a;
}

ConsoleAnswer console_in(Pc& pc, uint16_t port) {
  uint8_t value = 0;
  CallOutcome o = run_guarded(pc, kConsoleCallLimitMs, [&] {
    machine_boundary(pc, runtime_cost::kPort);
    value = machine_in(pc, port);
  });
  char name[24];
  std::snprintf(name, sizeof name, "in %Xh", port);
  if (o.end != CallEnd::Returned) return refusal(name, o, kConsoleCallLimitMs);
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value);
  ConsoleAnswer a = answer(text);
  a.byte = value;
  return a;
}

ConsoleAnswer console_out(Pc& pc, uint16_t port, uint8_t value) {
  CallOutcome o = run_guarded(pc, kConsoleCallLimitMs, [&] {
    machine_boundary(pc, runtime_cost::kPort);
    machine_out(pc, port, value);
  });
  char name[24];
  std::snprintf(name, sizeof name, "out %Xh", port);
  if (o.end != CallEnd::Returned) return refusal(name, o, kConsoleCallLimitMs);
  return answer("");
}

std::vector<uint8_t> console_peek_bytes(const Pc& pc, FarAddr at, int count) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(mem_read8(pc, at.seg, static_cast<uint16_t>(at.off + i)));
  return bytes;
}

std::string console_peek(const Pc& pc, FarAddr at, int count) {
  std::string out;
  char text[16];
  std::vector<uint8_t> bytes = console_peek_bytes(pc, at, count);
  for (int i = 0; i < count; ++i) {
    uint16_t off = static_cast<uint16_t>(at.off + i);
    if (i % kPeekBytesPerLine == 0) {
      if (i > 0) out += "\n";
      std::snprintf(text, sizeof text, "%04X:%04X ", at.seg, off);
      out += text;
    }
    std::snprintf(text, sizeof text, " %02X", bytes[i]);
    out += text;
  }
  if (count > 0) out += "\n";
  return out;
}
