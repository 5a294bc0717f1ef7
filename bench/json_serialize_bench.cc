// Serialization: JsonDocument::toJsonW and toJson beside RapidJSON's Writer
// and nlohmann::json::dump on the same parsed documents (compact output).
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "bench/json_bench_support.h"
#include "json/json_document.h"

namespace {

using fotoloom::JsonDocument;
using fotoloom::bench::BenchDocument;
using fotoloom::bench::benchDocuments;
using fotoloom::bench::setBytes;

// Parsing happens once before the loop, so only serializing is timed, including the allocation and
// release of each result.
void toJsonW(benchmark::State &state, const BenchDocument *document) {
  JsonDocument json;
  json.parseW(document->utf16, true);
  for (auto _ : state) {
    fotoloom::Utf16Bytes text = json.toJsonW();
    benchmark::DoNotOptimize(text);
  }
  // The rate counts the UTF-8 size of the source document, not the length of the UTF-16 output, so
  // it compares directly with the other cases.
  setBytes(state, *document);
}

// Starts from the same parseW tree as toJsonW, so the two runs differ only in the serializer
// called.
void toJson(benchmark::State &state, const BenchDocument *document) {
  JsonDocument json;
  json.parseW(document->utf16, true);
  for (auto _ : state) {
    std::string text = json.toJson();
    benchmark::DoNotOptimize(text);
  }
  setBytes(state, *document);
}

void rapidJson(benchmark::State &state, const BenchDocument *document) {
  rapidjson::Document json;
  json.Parse(document->utf8.c_str(), document->utf8.size());
  for (auto _ : state) {
    // Buffer and writer are new in each pass: the buffer has to grow from empty every time, just
    // as the other cases build a new string, and no output piles up.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    json.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  setBytes(state, *document);
}

void nlohmannJson(benchmark::State &state, const BenchDocument *document) {
  const nlohmann::json json = nlohmann::json::parse(document->utf8);
  for (auto _ : state) {
    // dump() without an indent argument writes compact text, like the plain Writer above.
    std::string text = json.dump();
    benchmark::DoNotOptimize(text);
  }
  setBytes(state, *document);
}

} // namespace

int main(int argc, char **argv) {
  std::vector<fotoloom::bench::Ratio> ratios;
  // Registers four runs per document, which execute only in runAndPrintRatios; the pointers stay
  // valid because the list is static.
  for (const BenchDocument &document : benchDocuments()) {
    const std::string &name = document.name;
    benchmark::RegisterBenchmark(("toJsonW/" + name).c_str(), toJsonW,
                                 &document)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("toJson/" + name).c_str(), toJson, &document)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("rapidjson/" + name).c_str(), rapidJson,
                                 &document)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("nlohmann/" + name).c_str(), nlohmannJson,
                                 &document)
        ->Unit(benchmark::kMillisecond);
    // The targets here are 0.0, which any measured ratio meets, so the table only informs. One run
    // can serve several lines: the toJsonW time is compared with both RapidJSON and nlohmann. With
    // 2 ms for toJsonW and 3 ms for RapidJSON the first line shows 1.50.
    ratios.push_back({"toJsonW vs RapidJSON, " + name, "toJsonW/" + name,
                      "rapidjson/" + name, 0.0});
    ratios.push_back({"toJsonW vs nlohmann, " + name, "toJsonW/" + name,
                      "nlohmann/" + name, 0.0});
    ratios.push_back({"toJson vs nlohmann, " + name, "toJson/" + name,
                      "nlohmann/" + name, 0.0});
  }
  return fotoloom::bench::runAndPrintRatios(argc, argv, ratios);
}
