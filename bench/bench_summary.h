// What every benchmark shares: the min and median of interleaved rounds and
// the closing `RATIO <work> <peer> <value>` lines.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace fotoloom::bench {

struct Summary {
  double min = 0;
  double median = 0;
};

// Min and median of the samples; zeros when there is none.
inline Summary summarize(std::vector<double> samples) {
  Summary summary;
  if (samples.empty())
    return summary;
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  summary.min = samples.front();
  summary.median =
      n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  return summary;
}

// One closing line: above 1 means ours is faster (or smaller).
inline void printRatio(const std::string &work, const std::string &peer,
                       double value) {
  std::printf("RATIO %s %s %.3f\n", work.c_str(), peer.c_str(), value);
}

} // namespace fotoloom::bench
