// Helpers of the timing tests: the machine a test needs, steady motion of the hand, the DOS clock
// read from the BIOS data area, and the figures of the report-rate and tracking-speed screens.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bda.h"
#include "dos.h"
#include "hand.h"
#include "machine.h"
#include "program_fixture.h"

constexpr int kReportRateButton = 15;
constexpr int kTrackingSpeedButton = 16;

constexpr uint32_t kHundredthsPerDay = 24u * 3600u * 100u;
constexpr double kDosTickSeconds = 65536.0 / 1193180.0;  // 18.2 Hz

inline PcConfig timing_config(MouseType mouse, MachineModel model = MachineModel::At, uint8_t dos_major = 6,
                              uint8_t dos_minor = 22) {
  PcConfig config = program_config(mouse);
  config.model = model;
  config.dos_major = dos_major;
  config.dos_minor = dos_minor;
  return config;
}

inline uint32_t hms(uint32_t hour, uint32_t minute, uint32_t second, uint32_t hundredths = 0) {
  return ((hour * 60 + minute) * 60 + second) * 100 + hundredths;
}

// A steady horizontal motion of counts_per_second for ms, queued on the hand; returns at once.
inline void start_motion(Session& s, int counts_per_second, int ms) {
  hand_move(s.pc(), static_cast<int>(static_cast<int64_t>(counts_per_second) * ms / 1000), 0,
            static_cast<Micros>(ms) * kMicrosPerMs);
}

// The time of day as DOS's get-time service would read it now, in hundredths since midnight.
inline uint32_t dos_clock_hundredths(const Pc& pc) {
  uint32_t ticks = mem_read16(pc, kBdaSegment, bda::kTickCount) |
                   (static_cast<uint32_t>(mem_read16(pc, kBdaSegment, bda::kTickCount + 2)) << 16);
  return dos_ticks_to_hundredths(ticks);
}

// The true time of day of the configured clock after the PC has run for its virtual time.
inline uint32_t true_time_hundredths(const Session& s) {
  return static_cast<uint32_t>((s.pc().config.start_time_hundredths + s.now() / 10000) % kHundredthsPerDay);
}

// a - b on the clock face, in -half a day .. +half a day.
inline int32_t clock_difference(uint32_t a, uint32_t b) {
  int32_t d = static_cast<int32_t>(a) - static_cast<int32_t>(b);
  if (d > static_cast<int32_t>(kHundredthsPerDay / 2)) d -= kHundredthsPerDay;
  if (d < -static_cast<int32_t>(kHundredthsPerDay / 2)) d += kHundredthsPerDay;
  return d;
}

// In PS/2 mode the Report Rate test first asks for the sample rate: the list's item (1-7) by its
// digit key, then the grid back over the list once the rate is set.
inline void choose_rate_item(Session& s, int item) {
  ASSERT_TRUE(s.run_until_text(" 1)  10 rps/s ", 5000)) << s.screen_text();
  s.type(std::string(1, static_cast<char>('0' + item)));
  ASSERT_TRUE(s.run_until([&s] { return !s.screen_contains(" 1)  10 rps/s "); }, 5000)) << s.screen_text();
}

// After the click on the Report Rate button: the sample rate chosen in PS/2 mode, then the
// measurement's layout on the screen.
inline void enter_report_rate(Session& s, MouseType mouse, int ps2_item = 6) {
  if (mouse == MouseType::Ps2) choose_rate_item(s, ps2_item);
  ASSERT_TRUE(s.run_until_text("Reports in one second", 5000)) << s.screen_text();
}

class ReportRateTest : public ProgramTest {
 protected:
  // The main screen, then the Report Rate button, up to the measurement's layout.
  void open_report_rate(const PcConfig& config, int ps2_item = 6) {
    start(config);
    click_button(kReportRateButton);
    enter_report_rate(s(), config.mouse, ps2_item);
  }

  // The value field at (12, 21).
  std::string value_text() const { return s().text_at(12, 21, 6); }
  double value() const { return std::atof(value_text().c_str()); }

  // The figures of the next n alarm windows, each read once the window's figure is written.
  std::vector<int> alarm_figures(int n) {
    std::vector<int> figures;
    for (int i = 0; i < n; ++i) {
      uint32_t fired = s().pc().rtc.alarms_fired;
      if (!s().run_until([&] { return s().pc().rtc.alarms_fired != fired; }, 3000)) break;
      s().run_for(40);
      figures.push_back(std::atoi(value_text().c_str()));
    }
    return figures;
  }

  // n readings of the count method's figure, interval_ms apart.
  std::vector<double> count_figures(int n, int interval_ms) {
    std::vector<double> figures;
    for (int i = 0; i < n; ++i) {
      s().run_for(interval_ms);
      // A figure below 10 is written over a blanked field: the DOS build takes a frame or two
      // from the blanking to the figure, and a reading between them would see no figure.
      s().run_until([this] { return value_text().find_first_of("0123456789") != std::string::npos; }, 200);
      figures.push_back(value());
    }
    return figures;
  }
};
