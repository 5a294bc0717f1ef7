// What the JSON benchmarks share: the documents in their three encodings and
// a reporter that prints each pair's ratio after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fotoloom::bench {

struct BenchDocument {
  std::string name;
  std::string utf8;
  std::u16string utf16;
  // Program text: code page 936.
  std::string program;
};

// The documents of bench/data (or of FOTOLOOM_BENCH_DATA_DIR when set);
// exits when one cannot be read.
const std::vector<BenchDocument> &benchDocuments();

// Counts the document's UTF-8 size per iteration, so that every encoding
// and every peer is measured in the same MB/s.
void setBytes(benchmark::State &state, const BenchDocument &document);

// Records the real time per iteration of every run by name.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override;
  // Seconds per iteration, or 0 when the run is unknown.
  double seconds(const std::string &name) const;

private:
  std::map<std::string, double> seconds_;
};

// One line of the ratio table: `peer` time over `ours` time, so that a value
// of 1.0 or more means ours is at least as fast; with the target it must
// reach.
struct Ratio {
  std::string label;
  std::string ours;
  std::string peer;
  double target;
};

// Runs the registered benchmarks and prints the ratios as the last lines.
int runAndPrintRatios(int argc, char **argv, const std::vector<Ratio> &ratios);

} // namespace fotoloom::bench
