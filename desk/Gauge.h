#pragma once
// The values of the result window's gauge (TGauge): MinValue, MaxValue and Progress, with
// their clamping, and the whole percentage it shows. Both faces' gauges draw from these.
#include <cstdint>

namespace mirvane::desk {

struct GaugeValues {
  std::int32_t minValue = 0;
  std::int32_t maxValue = 100;
  std::int32_t progress = 0;
};

// Raising the minimum above the progress raises the progress with it.
void SetMinValue(GaugeValues& gauge, std::int32_t value);
// Lowering the maximum below the progress lowers the progress with it.
void SetMaxValue(GaugeValues& gauge, std::int32_t value);
// Stored clamped into [minValue, maxValue].
void SetProgress(GaugeValues& gauge, std::int32_t value);
// (progress - minValue) * 100 / (maxValue - minValue), truncated; 0 for an empty range.
int PercentDone(const GaugeValues& gauge);

}  // namespace mirvane::desk
