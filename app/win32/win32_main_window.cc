/*
 * Carries out window operations on the thread that built the form, whichever thread asks for them.
 * On that thread an operation reaches the form directly; from another it becomes a call in a queue
 * guarded by mutex_, and a posted wake-up makes the window's thread drain the queue in order.
 * Operations without a result return once queued, while those with one block on an event until the
 * call has stored its answer. When the window closes, goAway refuses new calls, drops the queued
 * ones and releases blocked callers, who then get their empty result.
 */
#include "app/win32/win32_main_window.h"

#include <algorithm>
#include <optional>

#include "app/win32/window_text.h"
#include "platform/kernel.h"

namespace fotoloom {

// One getter waiting for its answer. Shared by the waiting thread, the
// queued question and the window's list of waiters, so whichever lets go
// last frees it.
struct Win32MainWindow::Waiter {
  Waiter() : event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Waiter() {
    if (event != nullptr)
      CloseHandle(event);
  }
  Waiter(const Waiter &) = delete;
  Waiter &operator=(const Waiter &) = delete;

  const HANDLE event;     // manual-reset; set when answered or woken
  bool withdrawn = false; // guarded by the window's mutex_
};

// Waiter needs no virtual destructor: a shared_ptr made as an Answer still destroys an Answer when
// held as a Waiter.
template <class Result> struct Win32MainWindow::Answer : Waiter {
  std::optional<Result> value; // guarded by the window's mutex_
};

Win32MainWindow::Win32MainWindow(WindowEvents &events)
    : events_(events), windowThread_(std::this_thread::get_id()) {
  form_ = std::make_unique<Win32Form>(events_, [this] { goAway(); });
  form_->onWakeUp([this] { runQueued(); });
  // Registered before onWindowCreated, so that its handler can already find this window through
  // mainWindow().
  setMainWindow(this);
  events_.onWindowCreated();
}

Win32MainWindow::~Win32MainWindow() {
  goAway();
  form_.reset();
  // Leaves the registration alone if another window has taken it over.
  if (mainWindow() == this)
    setMainWindow(nullptr);
}

bool Win32MainWindow::onWindowThread() const {
  return std::this_thread::get_id() == windowThread_;
}

void Win32MainWindow::goAway() {
  // Reached from the form's closing callback and again from the destructor; only the first run has
  // an effect.
  if (destroyingRun_)
    return;
  destroyingRun_ = true;
  std::deque<Call> dropped;
  {
    std::lock_guard lock(mutex_);
    goingAway_ = true;
    dropped.swap(queued_);
    // The waiters' queued calls were just taken away, so nothing else would wake them. They find
    // no value and return their empty result.
    for (const std::shared_ptr<Waiter> &waiter : waiters_)
      SetEvent(waiter->event);
    waiters_.clear();
  }
  dropped.clear(); // outside the lock: a call's captures may be large
  events_.onWindowDestroying();
}

// The caller holds mutex_. goingAway_ is tested first, so form_ is not read here while the
// destructor resets it.
bool Win32MainWindow::enqueueLocked(Call call) {
  if (goingAway_ || form_ == nullptr)
    return false;
  queued_.push_back(std::move(call));
  // One wake-up serves every call queued before it is handled, so a busy
  // job cannot fill the thread's message queue.
  if (!wakeUpPosted_)
    wakeUpPosted_ = form_->postWakeUp();
  return true;
}

void Win32MainWindow::runQueued() {
  for (;;) {
    Call call;
    {
      std::lock_guard lock(mutex_);
      if (queued_.empty()) {
        // Cleared under the same lock that saw the queue empty, so a call queued afterwards posts
        // a new wake-up and none is stranded.
        wakeUpPosted_ = false;
        return;
      }
      call = std::move(queued_.front());
      queued_.pop_front();
    }
    // Runs without the lock, because a getter's call takes mutex_ itself to store its answer.
    if (form_)
      call(*form_);
  }
}

template <class Apply> void Win32MainWindow::post(Apply apply) {
  if (onWindowThread()) {
    if (form_)
      apply(*form_);
    return;
  }
  // Every cross-thread call is an interruption point, so that a stopped
  // thread that keeps calling a window that has gone away still unwinds.
  platform::interruptionPoint();
  std::lock_guard lock(mutex_);
  enqueueLocked(std::move(apply));
}

int Win32MainWindow::waitingGetters() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(waiters_.size());
}

template <class Result, class Compute>
Result Win32MainWindow::ask(Compute compute, Result empty) {
  // Waiting here would block the very thread that has to answer.
  if (onWindowThread())
    return form_ ? compute(*form_) : empty;
  platform::interruptionPoint();

  auto answer = std::make_shared<Answer<Result>>();
  if (answer->event == nullptr)
    return empty;
  {
    // Queueing and joining waiters_ under one lock means goAway either refuses the question or
    // finds its waiter to wake.
    std::lock_guard lock(mutex_);
    const bool queued = enqueueLocked(
        [this, answer, compute = std::move(compute)](Win32Form &form) {
          Result value = compute(form);
          std::lock_guard answered(mutex_);
          if (!answer->withdrawn)
            answer->value = std::move(value);
          SetEvent(answer->event);
        });
    if (!queued)
      return empty;
    waiters_.push_back(answer);
  }

  // Withdraws the question however the wait ends, also when a stopped
  // thread unwinds out of it.
  struct Withdraw {
    Win32MainWindow &window;
    const std::shared_ptr<Answer<Result>> &answer;
    ~Withdraw() {
      std::lock_guard lock(window.mutex_);
      answer->withdrawn = true;
      auto &waiters = window.waiters_;
      waiters.erase(std::remove(waiters.begin(), waiters.end(), answer),
                    waiters.end());
    }
  };
  std::optional<Result> value;
  {
    // Declared before the lock below, so it is destroyed after it; its destructor takes mutex_
    // again and would otherwise deadlock.
    Withdraw withdraw{*this, answer};
    WaitForSingleObject(answer->event, INFINITE);
    std::lock_guard lock(mutex_);
    value = std::move(answer->value);
  }
  return value ? std::move(*value) : empty;
}

void Win32MainWindow::setDisabled(Control control, bool disabled) {
  post([control, disabled](Win32Form &form) {
    form.setDisabled(control, disabled);
  });
}

std::string Win32MainWindow::getText(Control control) {
  return programFromWindow(
      ask([control](Win32Form &form) { return form.text(control); },
          std::wstring()));
}

void Win32MainWindow::setPicture(Control control,
                                 std::span<const std::uint8_t> image) {
  // Copied because the caller's span may be gone by the time the queued call runs.
  std::vector<std::uint8_t> bytes(image.begin(), image.end());
  post([control, bytes = std::move(bytes)](Win32Form &form) {
    form.setPicture(control, bytes);
  });
}

void Win32MainWindow::setStatusText(int part, std::string_view text) {
  post([part, text = windowText(text)](Win32Form &form) {
    form.setStatusText(part, text);
  });
}

void Win32MainWindow::repaintNow(Control control) {
  post([control](Win32Form &form) { form.repaintNow(control); });
}

void Win32MainWindow::clearRows(Control control) {
  post([control](Win32Form &form) { form.clearRows(control); });
}

int Win32MainWindow::addRow(Control control, std::string_view text) {
  // Calls run in order, so a worker's clearRows followed by addRow gives row 0. The -1 also stands
  // for a window that has gone.
  return ask([control, text = windowText(text)](
                 Win32Form &form) { return form.addRow(control, text); },
             -1);
}

void Win32MainWindow::setCell(Control control, int row, int column,
                              std::string_view text) {
  post([control, row, column, text = windowText(text)](Win32Form &form) {
    form.setCell(control, row, column, text);
  });
}

int Win32MainWindow::currentRow(Control control) {
  return ask([control](Win32Form &form) { return form.currentRow(control); },
             -1);
}

std::string Win32MainWindow::cellText(Control control, int row, int column) {
  return programFromWindow(
      ask([control, row, column](
              Win32Form &form) { return form.cellText(control, row, column); },
          std::wstring()));
}

void Win32MainWindow::setCellW(Control control, int row, int column,
                               std::u16string_view text) {
  // Copies unit by unit; wchar_t has 16 bits on Windows, so surrogate pairs pass through
  // unchanged.
  post([control, row, column, text = std::wstring(text.begin(), text.end())](
           Win32Form &form) { form.setCell(control, row, column, text); });
}

std::u16string Win32MainWindow::cellTextW(Control control, int row,
                                          int column) {
  const std::wstring text =
      ask([control, row, column](
              Win32Form &form) { return form.cellText(control, row, column); },
          std::wstring());
  return std::u16string(text.begin(), text.end());
}

void Win32MainWindow::popUpMenu(MenuItem menu) {
  post([menu](Win32Form &form) { form.popUpMenu(menu); });
}

void Win32MainWindow::setChecked(MenuItem item, bool checked) {
  post([item, checked](Win32Form &form) { form.setChecked(item, checked); });
}

bool Win32MainWindow::isChecked(Control control) {
  return ask([control](Win32Form &form) { return form.isChecked(control); },
             false);
}

} // namespace fotoloom
