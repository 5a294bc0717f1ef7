// ProgressDisplay: the progress of an album's download as the command line
// shows it: a bar redrawn in place on a terminal (photos, bytes, rate, time
// left and what the download waits for), plain lines elsewhere (a log, a
// scheduler's mail), one whenever the count or the note changes.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/cli/cli_texts.h"

namespace fotoloom::cli {

// Threads: one thread at a time (the download's status texts come one by
// one from the download thread).
class ProgressDisplay {
public:
  ProgressDisplay(std::FILE *out, bool terminal, Language language)
      : out_(out), terminal_(terminal), language_(language) {}

  // A new album: its name (UTF-8), the photos its row claims and its
  // folder (a host path) whose growth counts the bytes.
  void begin(std::string_view album, std::int64_t claimed,
             std::filesystem::path folder);
  // Photos handled so far, and `note` (UTF-8) when the download says
  // anything besides its count, such as a wait for the service's throttle.
  void update(std::int64_t photos, std::string_view note);
  // The album's last count; ends the bar's line.
  void end(std::int64_t photos);

  // The bytes of the photo files in `folder` (hidden files left out).
  static std::uintmax_t photoBytes(const std::filesystem::path &folder);

private:
  std::string line(std::int64_t photos, std::string_view note) const;

  std::FILE *out_;
  bool terminal_;
  Language language_;
  std::string album_;
  std::int64_t claimed_ = 0;
  std::filesystem::path folder_;
  std::uintmax_t bytesBefore_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::int64_t shownPhotos_ = -1;
  std::string shownNote_;
};

// "1.5 MB", "820 KB", "12 B".
std::string byteText(double bytes);

} // namespace fotoloom::cli
