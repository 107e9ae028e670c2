// report_rate_bench: the Report Rate test's readout against the rate the emulated mouse reports
// at, one "name: value unit" a line. Headless, on virtual time.
//
//   device_rate_R<R>          reports a second the driver received from the PS/2 mouse set to R
//   report_rate_alarm_R<R>    the alarm method's figure (AT, DOS 6.22): events in one second
//   report_rate_count_R<R>    the count method's figure (AT, DOS 3.20): 24 events over their time
//                             on the 18.2 Hz DOS clock
//   ..._serial2, ..._serial3  the same for the 2-button (Microsoft mode, 3-byte reports) and
//                             3-button (PC Mouse mode, 5-byte reports) serial mice at 1200 baud
//
// Each figure is the median of the readouts over several seconds of steady motion; R is set
// through the program's own rate list, as a user sets it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hand.h"
#include "machine.h"
#include "session.h"

namespace {

constexpr int kReportRateCol = 9, kReportRateRow = 16;  // the middle of the Report Rate button
constexpr int kMotionCountsPerSecond = 1000;
constexpr int kWarmupMs = 2500;
constexpr int kReadings = 7;
constexpr int kReadingIntervalMs = 1000;

struct Machine {
  const char* name;
  MouseType mouse;
  int ps2_item;  // the rate list's item, 1-7 (PS/2 only)
};

PcConfig config_for(const Machine& m, bool alarm) {
  PcConfig config;
  config.mouse = m.mouse;
  config.model = MachineModel::At;
  config.dos_major = alarm ? 6 : 3;
  config.dos_minor = alarm ? 22 : 20;
  return config;
}

bool open_report_rate(Session& s, const Machine& m) {
  if (!s.run_until_text("Press any key to EXIT.", 10000)) return false;
  if (!s.goto_cell(kReportRateCol, kReportRateRow)) return false;
  s.click(hand_button::kLeft);
  if (m.mouse == MouseType::Ps2) {
    if (!s.run_until_text(" 1)  10 rps/s ", 5000)) return false;
    s.type(std::string(1, static_cast<char>('0' + m.ps2_item)));
    if (!s.run_until([&] { return !s.screen_contains(" 1)  10 rps/s "); }, 5000)) return false;
  }
  return s.run_until_text("Reports in one second", 5000);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Readout {
  bool ok = false;
  double figure = 0;
  double device_rate_hz = 0;
};

Readout measure(const Machine& m, bool alarm) {
  Readout out;
  Session s(config_for(m, alarm));
  if (!open_report_rate(s, m)) return out;
  int span_ms = kWarmupMs + kReadings * kReadingIntervalMs + 1000;
  hand_move(s.pc(), kMotionCountsPerSecond * span_ms / 1000, 0, static_cast<Micros>(span_ms) * kMicrosPerMs);
  s.run_for(kWarmupMs);
  uint32_t packets_before = s.pc().mouse_driver.packets;
  Micros start = s.now();
  std::vector<double> figures;
  for (int i = 0; i < kReadings; ++i) {
    s.run_for(kReadingIntervalMs);
    figures.push_back(std::atof(s.text_at(12, 21, 6).c_str()));
  }
  double seconds = static_cast<double>(s.now() - start) / kMicrosPerSecond;
  out.device_rate_hz = (s.pc().mouse_driver.packets - packets_before) / seconds;
  out.figure = median(figures);
  out.ok = s.crash().empty() && s.pc().faults.empty();
  return out;
}

}  // namespace

int main() {
  const Machine machines[] = {
      {"R10", MouseType::Ps2, 1},  {"R20", MouseType::Ps2, 2},  {"R40", MouseType::Ps2, 3},
      {"R60", MouseType::Ps2, 4},  {"R80", MouseType::Ps2, 5},  {"R100", MouseType::Ps2, 6},
      {"R200", MouseType::Ps2, 7}, {"serial2", MouseType::Serial, 0}, {"serial3", MouseType::PcMouse, 0},
  };
  int status = 0;
  for (const Machine& m : machines) {
    Readout alarm = measure(m, true);
    Readout count = measure(m, false);
    if (!alarm.ok || !count.ok) {
      std::fprintf(stderr, "report_rate_bench: %s: the measurement did not run\n", m.name);
      status = 1;
      continue;
    }
    std::printf("device_rate_%s: %.1f reports/s\n", m.name, alarm.device_rate_hz);
    std::printf("report_rate_alarm_%s: %.0f reports/s\n", m.name, alarm.figure);
    std::printf("report_rate_count_%s: %.2f reports/s\n", m.name, count.figure);
  }
  return status;
}
