// The cross-thread suite against a form held in memory: no toolkit, so the
// shared logic also runs where no window is built (ThreadSanitizer).
#include "app/cross_thread_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/cross_thread_window_tests.h"
#include "app/main_form_table.h"
#include "platform/codepage.h"

namespace fotoloom {
namespace {

// Supplies a form held in memory, a queue of wake-ups and a driver, and runs the shared typed
// suite over them. A call from a job thread waits inside the window's CrossThreadCalls while its
// wake-up puts the form's pointer in the one queue shared by the forms. The test's thread drains
// that queue when the driver pumps, and the form's handler then runs the waiting calls. The driver
// reads results straight from the form, not through the window's getters. The queue holds plain
// pointers, so a form takes itself off it when destroyed.
class MemoryForm;

// The test thread's queue of wake-ups, as a toolkit's event queue: it
// outlives the forms, and a form's wake-ups go with the form.
//
// Threads: post from any thread; the rest on the test's thread.
class WakeUpQueue {
public:
  // Runs with the CrossThreadCalls lock held by the caller, so it only records the pointer and
  // must not call into the form.
  void post(MemoryForm *form) {
    std::lock_guard lock(mutex_);
    pending_.push_back(form);
    posted_.notify_one();
  }
  // An entry left behind would have run() call a destroyed form.
  void forget(const MemoryForm *form) {
    std::lock_guard lock(mutex_);
    std::erase(pending_, form);
  }
  // Runs the wake-ups asked for, after waiting up to `wait` for one.
  void run(std::chrono::milliseconds wait);

private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::vector<MemoryForm *> pending_; // guarded by mutex_
};

WakeUpQueue &wakeUps() {
  static WakeUpQueue queue;
  return queue;
}

// Keeps what a form would show, starting as the form's table designs it;
// its wake-ups go through wakeUps().
//
// Threads: the test's thread, but for postWakeUp (any thread).
class MemoryForm {
public:
  MemoryForm(WindowEvents &, std::function<void()> closing)
      : closing_(std::move(closing)) {
    // A control that the table does not list keeps the defaults of Shown: enabled, unchecked, no
    // text.
    for (const FormControl &designed : kFormControls) {
      shown_[index(designed.control)] = {
          platform::wideFromUtf8(startText(designed.control)), designed.enabled,
          designed.checked};
    }
  }
  ~MemoryForm() { wakeUps().forget(this); }
  MemoryForm(const MemoryForm &) = delete;
  MemoryForm &operator=(const MemoryForm &) = delete;

  void onWakeUp(std::function<void()> handler) { wakeUp_ = std::move(handler); }
  // True each time, as the queue can be reached for as long as a form exists. CrossThreadCalls
  // then asks for no further wake-up until runQueued has found its own queue empty.
  bool postWakeUp() {
    wakeUps().post(this);
    return true;
  }
  void wakeUp() {
    if (wakeUp_)
      wakeUp_();
  }
  // closed_ is set after closing_ returns, so a close from inside it would call closing_ again;
  // the window's goAway ignores that second call. The form's contents stay readable after the
  // close.
  void close() {
    if (!closed_ && closing_)
      closing_();
    closed_ = true;
  }

  void setDisabled(Control control, bool disabled) {
    shown_[index(control)].enabled = !disabled;
  }
  std::u16string text(Control control) const {
    return shown_[index(control)].text;
  }
  // Only whether there were any bytes is kept; they are not decoded.
  void setPicture(Control control, std::span<const std::uint8_t> image) {
    shown_[index(control)].picture = !image.empty();
  }
  // Part 0 is kept as the status bar's own text, and the other parts are dropped.
  void setStatusText(int part, const std::u16string &text) {
    if (part == 0)
      shown_[index(Control::状态条1)].text = text;
  }
  void repaintNow(Control) {}
  void clearRows(Control) { rows_.clear(); }
  // Answers the new row's index, 0 for the first, or -1 for a control that is not the list.
  int addRow(Control control, const std::u16string &text) {
    if (control != Control::超级列表框1)
      return -1;
    rows_.emplace_back();
    rows_.back()[0] = text;
    return static_cast<int>(rows_.size()) - 1;
  }
  // Each row starts empty and is filled through setCell, which drops cells past the last column. A
  // row of two cells leaves its other columns empty.
  void addRows(Control control,
               std::span<const std::vector<std::u16string>> rows) {
    if (control != Control::超级列表框1)
      return;
    for (const std::vector<std::u16string> &cells : rows) {
      const int row = addRow(control, u"");
      for (std::size_t i = 0; i < cells.size(); ++i)
        setCell(control, row, static_cast<int>(i), cells[i]);
    }
  }
  void setCell(Control control, int row, int column,
               const std::u16string &text) {
    // The range is checked while the numbers are still signed: a row of -1, which addRow answers
    // on failure, would turn into a huge index once cast.
    if (control != Control::超级列表框1 || row < 0 ||
        row >= static_cast<int>(rows_.size()) || column < 0 ||
        column >= kAlbumColumnCount) {
      return;
    }
    rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] =
        text;
    // Told only of cells that were stored. The text addRow puts in column 0 does not pass through
    // here.
    if (cellSeen)
      cellSeen(row, column, text);
  }
  // No row is ever selected here, so the suite's job thread expects -1.
  int currentRow(Control) const { return -1; }
  std::u16string cellText(Control control, int row, int column) const {
    if (control != Control::超级列表框1 || row < 0 ||
        row >= static_cast<int>(rows_.size()) || column < 0 ||
        column >= kAlbumColumnCount) {
      return {};
    }
    return rows_[static_cast<std::size_t>(row)]
                [static_cast<std::size_t>(column)];
  }
  void popUpMenu(MenuItem) {}
  // Menu check marks are kept apart from the controls' checked state, so this does not change what
  // isChecked answers.
  void setChecked(MenuItem item, bool checked) {
    checkMarks_[static_cast<std::size_t>(item)] = checked;
  }
  bool isChecked(Control control) const {
    return shown_[index(control)].checked;
  }

  bool enabled(Control control) const { return shown_[index(control)].enabled; }
  bool checkMark(MenuItem item) const {
    return checkMarks_[static_cast<std::size_t>(item)];
  }
  bool picture(Control control) const { return shown_[index(control)].picture; }
  void setText(Control control, std::u16string text) {
    shown_[index(control)].text = std::move(text);
  }

  testing::CellSeen cellSeen;

private:
  struct Shown {
    std::u16string text;
    bool enabled = true;
    bool checked = false;
    bool picture = false;
  };
  static std::size_t index(Control control) {
    return static_cast<std::size_t>(control);
  }

  std::function<void()> closing_;
  std::function<void()> wakeUp_;
  bool closed_ = false;
  // Indexed by the enumerator's value, so each value must be below the number of controls;
  // checkMarks_ needs the same of the menu items.
  std::array<Shown, kAllControls.size()> shown_{};
  std::array<bool, kAllMenuItems.size()> checkMarks_{};
  std::vector<std::array<std::u16string, kAlbumColumnCount>> rows_;
};

void WakeUpQueue::run(std::chrono::milliseconds wait) {
  std::vector<MemoryForm *> asked;
  {
    std::unique_lock lock(mutex_);
    // The predicate also catches a wake-up posted before the wait began, and a wait of 0 takes
    // just what is there.
    posted_.wait_for(lock, wait, [this] { return !pending_.empty(); });
    // Taken out under the lock but run after its release. A handler takes the CrossThreadCalls
    // lock, under which post() takes this one, so holding it while handlers run could deadlock.
    // Wake-ups posted meanwhile stay for the next run.
    asked.swap(pending_);
  }
  // No form goes while they run: forms are destroyed on this thread.
  for (MemoryForm *form : asked)
    form->wakeUp();
}

// The form's text is UTF-16, so wide names pass through unchanged; only program() narrows them to
// the program's code page.
struct MemoryFormParts {
  using Form = MemoryForm;
  using Text = std::u16string;
  static std::u16string text(std::string_view program) {
    return platform::wideText(program);
  }
  static std::u16string text(std::u16string_view wide) {
    return std::u16string(wide);
  }
  static std::string program(const std::u16string &text) {
    return platform::programText(text);
  }
  static std::u16string utf16(const std::u16string &text) { return text; }
};

class MemoryWindowDriver {
public:
  using Window = CrossThreadWindow<MemoryFormParts>;

  void show(Window &) {}
  // Waits in slices of 10 ms because `done` may come true with no wake-up, as when a job thread
  // simply finishes. The deadline is checked between slices, so a handler that blocks is not cut
  // short.
  bool pumpUntil(const std::function<bool()> &done) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      wakeUps().run(std::chrono::milliseconds(10));
    }
    return true;
  }
  void pumpPending() { wakeUps().run(std::chrono::milliseconds(0)); }
  // Goes through the form, whose closing callback starts the window's goAway; the form itself
  // lives until the window is destroyed.
  void close(Window &window) { window.form()->close(); }

  void setAddress(Window &window, std::string_view utf8) {
    form(window).setText(Control::编辑框1, platform::wideFromUtf8(utf8));
  }
  std::string statusShown(Window &window) {
    return platform::utf8Text(form(window).text(Control::状态条1));
  }
  std::u16string cellShown(Window &window, int row, int column) {
    return form(window).cellText(Control::超级列表框1, row, column);
  }
  bool enabledShown(Window &window, Control control) {
    return form(window).enabled(control);
  }
  bool checkMarkShown(Window &window, MenuItem item) {
    return form(window).checkMark(item);
  }
  bool pictureShown(Window &window, Control control) {
    return form(window).picture(control);
  }
  // Three bytes are enough, since the form only tests for an empty picture.
  std::vector<std::uint8_t> picture() { return {'G', 'I', 'F'}; }

  // The callback may capture a test's locals by reference, so unwatchCells must come before they
  // go out of scope.
  void watchCells(Window &window, testing::CellSeen seen) {
    form(window).cellSeen = std::move(seen);
  }
  void unwatchCells(Window &window) { form(window).cellSeen = {}; }

private:
  static MemoryForm &form(Window &window) { return *window.form(); }
};

} // namespace

namespace testing {
// Placed in the namespace that declares the suite, where the macro finds the registered tests by
// unqualified name.
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, CrossThreadWindowTest,
                               MemoryWindowDriver);
} // namespace testing

} // namespace fotoloom
