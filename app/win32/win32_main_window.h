// Win32MainWindow: the MainWindow operations over the Win32 form, callable
// from any thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/win32/win32_form.h"
#include "core/main_window.h"

namespace fotoloom {

// Owns the form and forwards the operations to it. On the user-interface
// thread (the one that constructed the window) every operation runs at
// once. From other threads a setter joins a queue of calls that the
// user-interface thread runs in call order when the form's wake-up message
// arrives; the queue goes with this object. A getter queues its question
// and waits on a kernel event for the answer. When the window starts going
// away (its close, or this object's destruction) the queue is dropped,
// every waiting getter is woken with its empty result, later setters are
// dropped and later getters answer at once, so a user-interface thread busy
// shutting down can never deadlock with a job thread. A stopped thread
// (TerminateThread) unwinds out of a waiting getter, and every cross-thread
// call is an interruption point.
//
// Threads: construct, show and destroy on the user-interface thread; the
// MainWindow operations from any thread.
class Win32MainWindow final : public MainWindow {
public:
  // Builds the form, registers this as mainWindow() and runs the created
  // event. The window is not shown yet.
  explicit Win32MainWindow(WindowEvents &events);
  // Runs the going-away steps if the window was not closed, then destroys
  // the form and unregisters this window.
  ~Win32MainWindow() override;
  Win32MainWindow(const Win32MainWindow &) = delete;
  Win32MainWindow &operator=(const Win32MainWindow &) = delete;

  // The getters of other threads waiting for their answer now, so that a
  // test can tell that one has reached its wait. Any thread.
  int waitingGetters();
  // The form; its handle() is null once the window has been destroyed. For
  // the shell and tests on the user-interface thread.
  Win32Form *form() const { return form_.get(); }

  void setDisabled(Control control, bool disabled) override;
  std::string getText(Control control) override;
  void setPicture(Control control,
                  std::span<const std::uint8_t> image) override;
  void setStatusText(int part, std::string_view text) override;
  void repaintNow(Control control) override;
  void clearRows(Control control) override;
  int addRow(Control control, std::string_view text) override;
  void setCell(Control control, int row, int column,
               std::string_view text) override;
  int currentRow(Control control) override;
  std::string cellText(Control control, int row, int column) override;
  void setCellW(Control control, int row, int column,
                std::u16string_view text) override;
  std::u16string cellTextW(Control control, int row, int column) override;
  void popUpMenu(MenuItem menu) override;
  void setChecked(MenuItem item, bool checked) override;
  bool isChecked(Control control) override;

private:
  struct Waiter;
  template <class Result> struct Answer;
  using Call = std::function<void(Win32Form &)>;

  bool onWindowThread() const;
  // The close of the form: wakes the getters, then the destroying event.
  void goAway();
  // Queues `call` for the user-interface thread; false when going away.
  // Requires mutex_.
  bool enqueueLocked(Call call);
  // User-interface thread: runs the queued calls, one at a time, so that a
  // call that pumps messages keeps the order.
  void runQueued();
  template <class Apply> void post(Apply apply);
  // Answers `compute(form)` from the user-interface thread, or `empty`.
  template <class Result, class Compute>
  Result ask(Compute compute, Result empty);

  WindowEvents &events_;
  const std::thread::id windowThread_;
  std::unique_ptr<Win32Form> form_; // user-interface thread only
  bool destroyingRun_ = false;      // user-interface thread only

  std::mutex mutex_;
  bool goingAway_ = false;                       // guarded by mutex_
  bool wakeUpPosted_ = false;                    // guarded by mutex_
  std::deque<Call> queued_;                      // guarded by mutex_
  std::vector<std::shared_ptr<Waiter>> waiters_; // guarded by mutex_
};

} // namespace fotoloom
