// JobContext: what a service job works on, handed to it by whoever starts
// it, so that the job reaches no process-wide record of its own.
#pragma once

#include "job_api/app_state.h"
#include "job_api/main_window.h"
#include "work/pacer.h"

namespace fotoloom {

// The program's state, the window that shows the job's progress and the
// clock its pauses and waits come from. Everything referred to outlives the
// job.
//
// Threads: the job's thread and the pool workers it starts; the members
// carry their own rules (AppState's fields, MainWindow's any-thread calls).
struct JobContext {
  AppState &app;
  MainWindow &window;
  Pacer &pacer;
};

} // namespace fotoloom
