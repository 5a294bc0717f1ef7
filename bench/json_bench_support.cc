/*
 * Loads the JSON test documents once in three encodings and turns the times of named benchmark
 * runs into a table of ratios. A benchmark program registers its runs with pointers to the
 * documents and then calls runAndPrintRatios, which runs them through a RecordingReporter and
 * looks each pair up by name. The names in a Ratio must therefore equal the registered ones,
 * because a pair without two recorded times gets no line.
 */
#include "bench/json_bench_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/codepage.h"

namespace fotoloom::bench {
namespace {

std::string dataDir() {
  // Only an unset variable falls back to the built-in folder; one set to empty text is still used.
  if (const char *dir = std::getenv("FOTOLOOM_BENCH_DATA_DIR"))
    return dir;
  return FOTOLOOM_BENCH_DATA_DIR_DEFAULT;
}

std::string readFile(const std::string &path) {
  // Binary mode keeps the bytes as they are, so sizes and throughput refer to the real file.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::u16string wideFromUtf8(const std::string &text) {
  // The first call only asks for the length and the second fills a string of that size. The length
  // passed is an int, so the text must stay below 2 GiB.
  const int size = MultiByteToWideChar(
      CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string wide(static_cast<std::size_t>(size), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      wide.data(), size);
  return wide;
}

std::string programFromWide(const std::u16string &wide) {
  const int size =
      WideCharToMultiByte(936, 0, wide.data(), static_cast<int>(wide.size()),
                          nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(936, 0, wide.data(), static_cast<int>(wide.size()),
                      bytes.data(), size, nullptr, nullptr);
  return bytes;
}

} // namespace

const std::vector<BenchDocument> &benchDocuments() {
  // Built on the first call and never changed afterwards, so pointers to its elements stay valid
  // for benchmarks that run later.
  static const std::vector<BenchDocument> documents = [] {
    std::vector<BenchDocument> loaded;
    for (const char *name : {"canada", "citm_catalog", "twitter"}) {
      BenchDocument document;
      document.name = name;
      document.utf8 = readFile(dataDir() + "/" + name + ".json");
      // Each form is made from the one before: UTF-8 to UTF-16, then UTF-16 to program text.
      document.utf16 = wideFromUtf8(document.utf8);
      document.program = programFromWide(document.utf16);
      loaded.push_back(std::move(document));
    }
    return loaded;
  }();
  return documents;
}

void RecordingReporter::ReportRuns(const std::vector<Run> &runs) {
  // With --benchmark_repetitions the fastest repetition counts: on a busy
  // machine it is the one least disturbed by other work.
  for (const Run &run : runs) {
    // Aggregates such as mean or deviation are not single runs, and zero iterations would divide
    // by zero below.
    if (run.iterations <= 0 || run.run_type == Run::RT_Aggregate)
      continue;
    // The accumulated time covers all iterations: 0.5 s over 100 of them is 0.005 s each.
    const double seconds =
        run.real_accumulated_time / static_cast<double>(run.iterations);
    // Inserts only a new name; otherwise the smaller time wins, so 5, 4 and 6 ms leave 4 ms.
    auto [slot, added] = seconds_.try_emplace(run.benchmark_name(), seconds);
    if (!added && seconds < slot->second)
      slot->second = seconds;
  }
  // The base class still prints the usual console table.
  ConsoleReporter::ReportRuns(runs);
}

double RecordingReporter::seconds(const std::string &name) const {
  auto found = seconds_.find(name);
  return found != seconds_.end() ? found->second : 0;
}

int runAndPrintRatios(int argc, char **argv, const std::vector<Ratio> &ratios) {
  // Takes the library's own flags out of argv; whatever is left is reported as unrecognized and
  // ends the program with 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::ostringstream lines;
  lines << "Ratios (peer time / our time; 1.00 or more: ours is at least as "
           "fast):\n";
  for (const Ratio &ratio : ratios) {
    const double ours = reporter.seconds(ratio.ours);
    const double peer = reporter.seconds(ratio.peer);
    // A run that was filtered out has time 0, so its pair is skipped and nothing is divided by
    // zero.
    if (ours <= 0 || peer <= 0)
      continue;
    // 6 ms for the peer and 4 ms for ours give 1.50. A missed target shows only in the text; the
    // exit code stays 0.
    const double value = peer / ours;
    char line[256];
    std::snprintf(line, sizeof line, "  %-44s %6.2f  (target %.2f: %s)\n",
                  ratio.label.c_str(), value, ratio.target,
                  value >= ratio.target ? "met" : "NOT met");
    lines << line;
  }
  std::fputs(lines.str().c_str(), stdout);
  return 0;
}

void setBytes(benchmark::State &state, const BenchDocument &document) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(document.utf8.size()));
}

} // namespace fotoloom::bench
