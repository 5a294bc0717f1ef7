// Parse throughput: JsonDocument::parseW on UTF-16 and parse on program
// text, beside RapidJSON's DOM parse and nlohmann::json on the same
// documents. Bytes processed count the document's UTF-8 size in every case,
// so MB/s compare like with like.
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include "bench/json_bench_support.h"
#include "json/json_document.h"

namespace {

using fotoloom::JsonDocument;
using fotoloom::bench::BenchDocument;
using fotoloom::bench::benchDocuments;
using fotoloom::bench::setBytes;

// Each pass parses into a new JsonDocument, so building and freeing the tree is timed along with
// the parsing. The document is held by pointer and must outlive the run.
void parseW(benchmark::State &state, const BenchDocument *document) {
  for (auto _ : state) {
    JsonDocument json;
    if (!json.parseW(document->utf16, true))
      state.SkipWithError("parseW failed");
    // Keeps the compiler from dropping a parse whose result is otherwise unused.
    benchmark::DoNotOptimize(json);
  }
  setBytes(state, *document);
}

// Same loop as parseW, but the input is the code page 936 text.
void parseProgramText(benchmark::State &state, const BenchDocument *document) {
  for (auto _ : state) {
    JsonDocument json;
    if (!json.parse(document->program, true))
      state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(json);
  }
  setBytes(state, *document);
}

// A new Document per pass brings its own allocator, so no memory is carried over from the pass
// before, as in the other cases.
void rapidJson(benchmark::State &state, const BenchDocument *document) {
  for (auto _ : state) {
    rapidjson::Document json;
    json.Parse(document->utf8.c_str(), document->utf8.size());
    if (json.HasParseError())
      state.SkipWithError("RapidJSON failed");
    benchmark::DoNotOptimize(json);
  }
  setBytes(state, *document);
}

void nlohmannJson(benchmark::State &state, const BenchDocument *document) {
  for (auto _ : state) {
    // By default nlohmann throws on malformed input, so there is no result to check here.
    nlohmann::json json = nlohmann::json::parse(document->utf8);
    benchmark::DoNotOptimize(json);
  }
  setBytes(state, *document);
}

} // namespace

int main(int argc, char **argv) {
  std::vector<fotoloom::bench::Ratio> ratios;
  // Only registers the runs; they start in runAndPrintRatios. The loop variable is a reference
  // into the static list, so &document is still valid then.
  for (const BenchDocument &document : benchDocuments()) {
    const std::string &name = document.name;
    benchmark::RegisterBenchmark(("parseW/" + name).c_str(), parseW, &document)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("parse/" + name).c_str(), parseProgramText,
                                 &document)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("rapidjson/" + name).c_str(), rapidJson,
                                 &document)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("nlohmann/" + name).c_str(), nlohmannJson,
                                 &document)
        ->Unit(benchmark::kMillisecond);
    // parseW must match RapidJSON on these two; parse must triple nlohmann
    // everywhere.
    const bool rapidTarget = name == "citm_catalog" || name == "twitter";
    ratios.push_back({"parseW vs RapidJSON, " + name, "parseW/" + name,
                      "rapidjson/" + name, rapidTarget ? 1.0 : 0.0});
    // 3.0 asks that ours take at most a third of the peer's time: 9 ms against 3 ms just meets it.
    // Both names must repeat the registered ones exactly.
    ratios.push_back({"parse vs nlohmann, " + name, "parse/" + name,
                      "nlohmann/" + name, 3.0});
  }
  return fotoloom::bench::runAndPrintRatios(argc, argv, ratios);
}
