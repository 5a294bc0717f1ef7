// WindowEvents that keep the events a window raises, in order, for the
// form tests of both windows.
//
// Threads: the window's user-interface thread.
#pragma once

#include <string>
#include <vector>

#include "job_api/controls.h"
#include "job_api/main_window.h"

namespace fotoloom::testing {

class RecordingEvents final : public WindowEvents {
public:
  void onWindowCreated() override { seen.push_back("created"); }
  void onWindowDestroying() override { seen.push_back("destroying"); }
  void onAnalyseClicked() override { seen.push_back("analyse"); }
  void onListRightClick() override { seen.push_back("rightClick"); }
  void onAboutTextPressed() override { seen.push_back("aboutPressed"); }
  void onDownloadSelected() override { seen.push_back("download"); }
  void onSizeSelected(MenuItem item) override {
    seen.push_back("size " + std::string(menuItemName(item)));
  }
  void onSignOutSelected() override { seen.push_back("signOut"); }
  std::vector<std::string> seen;
};

} // namespace fotoloom::testing
