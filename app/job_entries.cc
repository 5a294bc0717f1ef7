#include "app/job_entries.h"

#include <atomic>

namespace fotoloom {

namespace {
std::atomic<JobEntry> loginEntry{nullptr};
std::atomic<JobEntry> analysisEntry{nullptr};
std::atomic<JobEntry> downloadEntry{nullptr};
} // namespace

void setJobEntries(const JobEntries &entries) {
  loginEntry.store(entries.runQrLogin);
  analysisEntry.store(entries.runAlbumAnalysis);
  downloadEntry.store(entries.runAlbumDownload);
}

JobEntries jobEntries() {
  return {loginEntry.load(), analysisEntry.load(), downloadEntry.load()};
}

} // namespace fotoloom
