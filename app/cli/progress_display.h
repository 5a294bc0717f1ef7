// ProgressDisplay: the progress of an album's download as the command line
// shows it: a bar redrawn in place on a terminal (photos, bytes, rate, time
// left and what the download waits for), plain lines elsewhere (a log, a
// scheduler's mail), one whenever the count or the note changes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/cli/cli_texts.h"
#include "work/pacer.h"

namespace fotoloom::cli {

// Threads: one thread at a time (the download reports its progress on the
// command's thread).
class ProgressDisplay {
public:
  // The rate and the time left are measured on `pacer`'s clock; a null
  // `out` shows nothing (a quiet run).
  ProgressDisplay(std::FILE *out, bool terminal, Language language,
                  Pacer &pacer)
      : out_(out), terminal_(terminal), language_(language), pacer_(pacer) {}

  // A new album: its name (UTF-8) and the photos its row claims.
  void begin(std::string_view album, std::int64_t claimed);
  // Photos handled and bytes saved so far, and `note` (UTF-8) when the
  // download says anything besides its count, such as a wait for the
  // service's throttle.
  void update(std::int64_t photos, std::uint64_t bytes, std::string_view note);
  // The album's last count; ends the bar's line.
  void end(std::int64_t photos, std::uint64_t bytes);

private:
  std::string line(std::int64_t photos, std::uint64_t bytes,
                   std::string_view note) const;

  std::FILE *out_;
  bool terminal_;
  Language language_;
  Pacer &pacer_;
  std::string album_;
  std::int64_t claimed_ = 0;
  DWORD start_ = 0;
  std::int64_t shownPhotos_ = -1;
  std::string shownNote_;
};

// "1.5 MB", "820 KB", "12 B".
std::string byteText(double bytes);

} // namespace fotoloom::cli
