/*
 * Keeps the four thread bodies in separate atomics, so that they can be installed and read from
 * different threads without a lock. Each is replaced on its own: a call of jobEntries during
 * setJobEntries may return old and new bodies together.
 */
#include "app/job_entries.h"

#include <atomic>

namespace fotoloom {

namespace {
std::atomic<JobEntry> loginEntry{nullptr};
std::atomic<JobEntry> analysisEntry{nullptr};
std::atomic<JobEntry> downloadEntry{nullptr};
std::atomic<JobEntry> signOutEntry{nullptr};
} // namespace

void setJobEntries(const JobEntries &entries) {
  loginEntry.store(entries.runQrLogin);
  analysisEntry.store(entries.runAlbumAnalysis);
  downloadEntry.store(entries.runAlbumDownload);
  signOutEntry.store(entries.runSignOut);
}

JobEntries jobEntries() {
  return {loginEntry.load(), analysisEntry.load(), downloadEntry.load(),
          signOutEntry.load()};
}

} // namespace fotoloom
