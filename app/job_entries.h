// The bodies of the three activity threads, supplied by whoever links the
// shell: the program fills in the service's jobs, tests their own routines.
#pragma once

#include "job_api/job_context.h"

namespace fotoloom {

// A thread body: the state, window and clock it works on; no result.
using JobEntry = void (*)(const JobContext &job);

struct JobEntries {
  JobEntry runQrLogin = nullptr;       // slot 1, started at window creation
  JobEntry runAlbumAnalysis = nullptr; // slot 2, started by 按钮1
  JobEntry runAlbumDownload = nullptr; // slot 3, started by "下载相册"
  JobEntry runSignOut = nullptr;       // slot 1 again, by "退出登录"
};

// Installs the bodies; a null entry makes its thread end at once.
// Threads: any thread, typically once at start; a thread runs the body
// installed when it begins.
void setJobEntries(const JobEntries &entries);

// The installed bodies.
JobEntries jobEntries();

} // namespace fotoloom
