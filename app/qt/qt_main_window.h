// QtMainWindow: the MainWindow operations over the Qt form, callable from
// any thread.
#pragma once

#include <QPointer>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/qt/main_form.h"
#include "core/main_window.h"

class QObject;

namespace fotoloom {

// Owns the form and forwards the operations to it. On the user-interface
// thread (the one that constructed the window) every operation runs at
// once. From other threads a setter is queued on a context object owned by
// the form, so queued calls run in call order and are dropped with the form;
// a getter queues its question and waits on a kernel event for the answer.
// When the window starts going away (its close, or this object's
// destruction) every waiting getter is woken with its empty result, later
// setters are dropped and later getters answer at once, so a user-interface
// thread busy shutting down can never deadlock with a job thread. A waiting
// getter is an interruption point for a stopped thread: TerminateThread
// unwinds it out of the wait. Every cross-thread call is one as well.
//
// Threads: construct, show and destroy on the user-interface thread; the
// MainWindow operations from any thread.
class QtMainWindow final : public MainWindow {
public:
  // Builds the form, registers this as mainWindow() and runs the created
  // event. The window is not shown yet.
  explicit QtMainWindow(WindowEvents &events);
  // Runs the going-away steps if the window was not closed, then destroys
  // the form and unregisters this window.
  ~QtMainWindow() override;
  QtMainWindow(const QtMainWindow &) = delete;
  QtMainWindow &operator=(const QtMainWindow &) = delete;

  // The getters of other threads waiting for their answer now, so that a
  // test can tell that one has reached its wait. Any thread.
  int waitingGetters();
  // The form; null once the window has been destroyed. For the shell and
  // tests on the user-interface thread.
  MainForm *form() const;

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

  bool onWindowThread() const;
  // The close of the form: wakes the getters, then the destroying event.
  void goAway();
  // Runs `apply` on the form on the user-interface thread (see the class
  // comment).
  template <class Apply> void post(Apply apply);
  // Answers `compute(form)` from the user-interface thread, or `empty`.
  template <class Result, class Compute>
  Result ask(Compute compute, Result empty);

  WindowEvents &events_;
  const std::thread::id windowThread_;
  std::unique_ptr<MainForm> form_; // user-interface thread only
  QPointer<QObject> context_;      // child of form_
  bool destroyingRun_ = false;     // user-interface thread only

  std::mutex mutex_;
  bool goingAway_ = false;                       // guarded by mutex_
  std::vector<std::shared_ptr<Waiter>> waiters_; // guarded by mutex_
};

} // namespace fotoloom
