// AppEvents: the shell's handlers behind the window's events.
#pragma once

#include "job_api/main_window.h"

namespace fotoloom {

// Routes each window event to its handler (handlers.h, lifecycle.h) and
// keeps what the shut-down reported.
//
// Threads: the user-interface thread only, as the window raises events.
class AppEvents final : public WindowEvents {
public:
  void onWindowCreated() override;
  void onWindowDestroying() override;
  void onAnalyseClicked() override;
  void onListRightClick() override;
  void onAboutTextPressed() override;
  void onDownloadSelected() override;
  void onSizeSelected(MenuItem item) override;
  void onSignOutSelected() override;
  void onSidecarsToggled() override;

  // False when the shut-down ran and an activity thread or a pool worker
  // had not ended.
  bool activityThreadsEnded() const { return threadsEnded_; }

private:
  bool threadsEnded_ = true;
};

} // namespace fotoloom
