#include "app/cli/progress_display.h"

#include <algorithm>
#include <array>

namespace fotoloom::cli {
namespace {

constexpr int kBarCells = 24;

// Minutes run on past an hour: 3725 seconds give "62:05".
std::string clockText(std::int64_t seconds) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%02lld:%02lld",
                static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text.data();
}

} // namespace

std::string byteText(double bytes) {
  std::array<char, 32> text{};
  if (bytes >= 1024.0 * 1024.0)
    std::snprintf(text.data(), text.size(), "%.1f MB",
                  bytes / (1024.0 * 1024.0));
  else if (bytes >= 1024.0)
    std::snprintf(text.data(), text.size(), "%.0f KB", bytes / 1024.0);
  else
    std::snprintf(text.data(), text.size(), "%.0f B", bytes);
  return text.data();
}

void ProgressDisplay::begin(std::string_view album, std::int64_t claimed) {
  if (out_ == nullptr)
    return;
  album_ = album;
  claimed_ = claimed;
  start_ = pacer_.tickCount();
  shownPhotos_ = -1;
  shownNote_.clear();
  std::fprintf(out_, "%s%s (%lld %s)\n",
               std::string(text(language_, Text::downloading)).c_str(),
               album_.c_str(), static_cast<long long>(claimed_),
               std::string(text(language_, Text::photos)).c_str());
  std::fflush(out_);
}

std::string ProgressDisplay::line(std::int64_t photos, std::uint64_t saved,
                                  std::string_view note) const {
  const double seconds =
      static_cast<DWORD>(pacer_.tickCount() - start_) / 1000.0;
  const auto bytes = static_cast<double>(saved);
  const std::string photoCount = std::to_string(photos) + "/" +
                                 std::to_string(claimed_) + " " +
                                 std::string(text(language_, Text::photos));
  std::string out;
  if (terminal_) {
    const double share =
        claimed_ > 0
            ? std::clamp(static_cast<double>(photos) / claimed_, 0.0, 1.0)
            : 0.0;
    const int filled = static_cast<int>(share * kBarCells);
    out = "[" + std::string(static_cast<std::size_t>(filled), '#') +
          std::string(static_cast<std::size_t>(kBarCells - filled), '-') + "] ";
  } else {
    out = album_ + ": ";
  }
  out += photoCount + "  " + byteText(bytes);
  if (seconds > 0.5) {
    out += "  " + byteText(bytes / seconds) + "/s";
    if (photos > 0 && claimed_ > photos) {
      const double left = seconds / static_cast<double>(photos) *
                          static_cast<double>(claimed_ - photos);
      out += language_ == Language::english ? "  left " : "  剩余 ";
      out += clockText(static_cast<std::int64_t>(left + 0.5));
    }
  }
  if (!note.empty())
    out += "  " + std::string(note);
  return out;
}

void ProgressDisplay::update(std::int64_t photos, std::uint64_t bytes,
                             std::string_view note) {
  if (out_ == nullptr)
    return;
  if (terminal_) {
    std::fprintf(out_, "\r\x1b[K%s", line(photos, bytes, note).c_str());
  } else {
    if (photos == shownPhotos_ && note == shownNote_)
      return;
    std::fprintf(out_, "%s\n", line(photos, bytes, note).c_str());
  }
  shownPhotos_ = photos;
  shownNote_ = note;
  std::fflush(out_);
}

void ProgressDisplay::end(std::int64_t photos, std::uint64_t bytes) {
  if (out_ == nullptr)
    return;
  if (terminal_)
    std::fprintf(out_, "\r\x1b[K%s\n", line(photos, bytes, {}).c_str());
  else if (photos != shownPhotos_)
    std::fprintf(out_, "%s\n", line(photos, bytes, {}).c_str());
  std::fflush(out_);
}

} // namespace fotoloom::cli
