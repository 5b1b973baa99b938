/*
 * Each setter changes the caller's GaugeValues in place and pulls progress back inside the bounds
 * it tests; PercentDone only reads them.
 */
#include "desk/Gauge.h"

namespace mirvane::desk {

void SetMinValue(GaugeValues& gauge, std::int32_t value) {
  gauge.minValue = value;
  if (gauge.progress < value) gauge.progress = value;
}

void SetMaxValue(GaugeValues& gauge, std::int32_t value) {
  gauge.maxValue = value;
  if (gauge.progress > value) gauge.progress = value;
}

void SetProgress(GaugeValues& gauge, std::int32_t value) {
  if (value > gauge.maxValue) value = gauge.maxValue;
  // The minimum is tested last, so it wins over crossed bounds: with minimum 10 and maximum 5, 7
  // becomes 5, then 10.
  if (value < gauge.minValue) value = gauge.minValue;
  gauge.progress = value;
}

int PercentDone(const GaugeValues& gauge) {
  // 64-bit arithmetic: (progress - minValue) * 100 overflows 32 bits for large counts.
  const long long range = static_cast<long long>(gauge.maxValue) - gauge.minValue;
  if (range <= 0) return 0;
  const long long done = static_cast<long long>(gauge.progress) - gauge.minValue;
  // For 0 to 3 at 2, 200 / 3 gives 66.
  return static_cast<int>(done * 100 / range);
}

}  // namespace mirvane::desk
