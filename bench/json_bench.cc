// JSON benchmark: JsonDocument (parseW on UTF-16, parse on program text,
// toJsonW) beside RapidJSON, nlohmann::json and simdjson's DOM on the three
// standard documents and a generated 20 MB album listing. Every work runs
// once per round, the rounds interleaved so that a slow spell of the
// machine hits every library alike; each prints min and median per call.
// Memory: the heap a parsed document holds, each measured in a fresh child
// process. The last lines are `RATIO <work> <peer> <value>`.
//
// Usage: json_bench [rounds [filter]]   (default 7 rounds)
// With a filter only the works whose "library/operation/document" holds it
// run, and no memory is measured and no ratio printed (for profiling).
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include "bench/album_listing.h"
#include "bench/bench_summary.h"
#include "platform/codepage.h"
#include "json/json_document.h"

namespace {

using fotoloom::JsonDocument;
using fotoloom::bench::printRatio;
using fotoloom::bench::summarize;
using fotoloom::bench::Summary;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kAlbumBytes = 20 * 1000 * 1000;
// Each timed sample repeats its call for about this long, so that short
// calls are not lost in the clock's resolution.
constexpr double kSampleSeconds = 0.03;

struct Document {
  std::string name;
  std::string utf8;
  std::u16string utf16;
  std::string program;
  simdjson::padded_string padded;
};

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string dataDir() {
  if (const char *dir = std::getenv("FOTOLOOM_BENCH_DATA_DIR"))
    return dir;
  return FOTOLOOM_BENCH_DATA_DIR_DEFAULT;
}

std::vector<std::unique_ptr<Document>> loadDocuments() {
  std::vector<std::unique_ptr<Document>> documents;
  const auto add = [&](std::string name, std::string utf8) {
    auto document = std::make_unique<Document>();
    document->name = std::move(name);
    document->utf16 = platform::wideFromUtf8(utf8);
    document->program =
        platform::programText(std::u16string_view(document->utf16));
    document->padded = simdjson::padded_string(utf8);
    document->utf8 = std::move(utf8);
    documents.push_back(std::move(document));
  };
  for (const char *name : {"canada", "citm_catalog", "twitter"})
    add(name, readFile(dataDir() + "/" + name + ".json"));
  add("album20MB", fotoloom::bench::albumListing(kAlbumBytes));
  return documents;
}

void fail(const std::string &what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// Heap bytes in use (small blocks and mapped ones).
std::size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The heap that `hold` keeps while its result is alive, measured in a child
// so that caches of earlier runs do not hide any of it.
std::size_t heldBytes(const std::function<std::shared_ptr<void>()> &hold) {
  int fds[2];
  if (pipe(fds) != 0)
    fail("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::size_t before = heapInUse();
    std::shared_ptr<void> held = hold();
    const std::size_t after = heapInUse();
    const std::size_t bytes = after > before ? after - before : 0;
    const bool written = write(fds[1], &bytes, sizeof bytes) == sizeof bytes;
    _exit(written && held != nullptr ? 0 : 1);
  }
  close(fds[1]);
  std::size_t bytes = 0;
  const bool read_ = read(fds[0], &bytes, sizeof bytes) == sizeof bytes;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!read_ || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail("memory measurement failed");
  return bytes;
}

// One timed work: `run` does one call and says whether it succeeded.
struct Work {
  std::string operation; // parseW, parse, toJsonW (ours) or parse, toJson
  std::string library;   // ours, rapidjson, nlohmann, simdjson
  const Document *document;
  std::function<bool()> run;
  int calls = 1;
  std::vector<double> samples;
};

double secondsOf(Work &work) {
  const auto start = Clock::now();
  for (int i = 0; i < work.calls; ++i)
    if (!work.run())
      fail(work.library + " " + work.operation + " failed on " +
           work.document->name);
  return std::chrono::duration<double>(Clock::now() - start).count() /
         work.calls;
}

// Parsed forms kept for the serializers.
struct Parsed {
  JsonDocument ours;
  rapidjson::Document rapid;
  nlohmann::json lohmann;
  simdjson::dom::parser simdParser;
  simdjson::dom::element simd;
};

std::vector<Work> worksFor(const Document &d, Parsed &parsed,
                           simdjson::dom::parser &simdParser) {
  if (!parsed.ours.parseW(d.utf16, true))
    fail("parseW failed on " + d.name);
  parsed.rapid.Parse(d.utf8.c_str(), d.utf8.size());
  if (parsed.rapid.HasParseError())
    fail("RapidJSON failed on " + d.name);
  parsed.lohmann = nlohmann::json::parse(d.utf8);
  if (parsed.simdParser.parse(d.padded).get(parsed.simd))
    fail("simdjson failed on " + d.name);

  std::vector<Work> works;
  const auto add = [&](std::string operation, std::string library,
                       std::function<bool()> run) {
    works.push_back(
        {std::move(operation), std::move(library), &d, std::move(run), 1, {}});
  };
  add("parseW", "ours", [&d] {
    JsonDocument json;
    return json.parseW(d.utf16, true);
  });
  add("parse", "ours", [&d] {
    JsonDocument json;
    return json.parse(d.program, true);
  });
  add("parse", "rapidjson", [&d] {
    rapidjson::Document json;
    json.Parse(d.utf8.c_str(), d.utf8.size());
    return !json.HasParseError();
  });
  add("parse", "nlohmann", [&d] {
    nlohmann::json json = nlohmann::json::parse(d.utf8);
    return !json.is_null();
  });
  // The parser is reused, as simdjson is meant to be used; it keeps its
  // buffers between documents.
  add("parse", "simdjson", [&d, &simdParser] {
    simdjson::dom::element element;
    return simdParser.parse(d.padded).get(element) == simdjson::SUCCESS;
  });
  add("toJsonW", "ours", [&parsed] { return !parsed.ours.toJsonW().empty(); });
  add("toJson", "rapidjson", [&parsed] {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    return parsed.rapid.Accept(writer) && buffer.GetSize() > 0;
  });
  add("toJson", "nlohmann",
      [&parsed] { return !parsed.lohmann.dump().empty(); });
  add("toJson", "simdjson",
      [&parsed] { return !simdjson::to_string(parsed.simd).empty(); });
  return works;
}

std::map<std::string, std::size_t> memoryOf(const Document &d) {
  std::map<std::string, std::size_t> bytes;
  bytes["ours"] = heldBytes([&d] {
    auto json = std::make_shared<JsonDocument>();
    return json->parseW(d.utf16, true) ? json : nullptr;
  });
  bytes["rapidjson"] = heldBytes([&d] {
    auto json = std::make_shared<rapidjson::Document>();
    json->Parse(d.utf8.c_str(), d.utf8.size());
    return json->HasParseError() ? nullptr : json;
  });
  bytes["nlohmann"] = heldBytes([&d] {
    return std::make_shared<nlohmann::json>(nlohmann::json::parse(d.utf8));
  });
  bytes["simdjson"] = heldBytes([&d] {
    auto parser = std::make_shared<simdjson::dom::parser>();
    simdjson::dom::element element;
    return parser->parse(d.padded).get(element) ? nullptr : parser;
  });
  return bytes;
}

} // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  if (rounds < 1)
    fail("usage: json_bench [rounds [filter]]");
  const std::string filter = argc > 2 ? argv[2] : "";
  const auto documents = loadDocuments();

  // Memory first, before any parse warmed a cache in this process.
  std::map<std::string, std::map<std::string, std::size_t>> memory;
  if (filter.empty())
    for (const auto &d : documents)
      memory[d->name] = memoryOf(*d);

  std::vector<std::unique_ptr<Parsed>> parsed;
  simdjson::dom::parser simdParser;
  std::vector<Work> works;
  for (const auto &d : documents) {
    parsed.push_back(std::make_unique<Parsed>());
    for (Work &work : worksFor(*d, *parsed.back(), simdParser))
      if ((work.library + "/" + work.operation + "/" + d->name).find(filter) !=
          std::string::npos)
        works.push_back(std::move(work));
  }
  // One warm-up call each fixes how many calls a sample makes.
  for (Work &work : works) {
    const double once = secondsOf(work);
    work.calls = once >= kSampleSeconds
                     ? 1
                     : static_cast<int>(kSampleSeconds / std::max(once, 1e-7));
  }
  for (int round = 0; round < rounds; ++round)
    for (Work &work : works)
      work.samples.push_back(secondsOf(work));

  std::printf("%d interleaved rounds; ms per call (min / median), MB/s of "
              "the UTF-8 text at the median\n",
              rounds);
  std::map<std::string, Summary> times;
  for (const Work &work : works) {
    const Summary s = summarize(work.samples);
    const std::string key =
        work.library + "/" + work.operation + "/" + work.document->name;
    times[key] = s;
    std::printf(
        "  %-36s %9.3f %9.3f %9.1f\n", key.c_str(), s.min * 1e3, s.median * 1e3,
        static_cast<double>(work.document->utf8.size()) / 1e6 / s.median);
  }
  if (!filter.empty())
    return 0;
  std::printf("Heap held by a parsed document (MB):\n");
  for (const auto &d : documents) {
    std::printf("  %-14s", d->name.c_str());
    for (const auto &[library, bytes] : memory[d->name])
      std::printf(" %s %.1f", library.c_str(),
                  static_cast<double>(bytes) / 1e6);
    std::printf("\n");
  }

  const char *peers[] = {"rapidjson", "nlohmann", "simdjson"};
  for (const auto &d : documents) {
    const std::string &name = d->name;
    for (const char *peer : peers) {
      const double parsePeer =
          times[std::string(peer) + "/parse/" + name].median;
      printRatio("parseW-" + name, peer,
                 parsePeer / times["ours/parseW/" + name].median);
      printRatio("parse-" + name, peer,
                 parsePeer / times["ours/parse/" + name].median);
      printRatio("toJsonW-" + name, peer,
                 times[std::string(peer) + "/toJson/" + name].median /
                     times["ours/toJsonW/" + name].median);
      printRatio("memory-" + name, peer,
                 static_cast<double>(memory[name][peer]) /
                     static_cast<double>(memory[name]["ours"]));
    }
  }
  return 0;
}
