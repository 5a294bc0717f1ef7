/*
 * Carries the window operations from any thread to the form. Setters go through post(), which
 * queues them; getters go through ask(), which queues a question and waits on an event. mutex_
 * guards goingAway_, the waiter list and the answers, and goAway() uses it to turn away new calls
 * and wake waiting ones. Text is converted at this boundary, so the form sees only QString.
 */
#include "app/qt/qt_main_window.h"

#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <optional>

#include "platform/codepage.h"
#include "platform/kernel.h"

namespace fotoloom {

namespace {

// QString::fromStdString reads UTF-8, so program text is converted first; fromQt takes the same
// path backwards.
QString toQt(std::string_view program) {
  return QString::fromStdString(platform::utf8Text(program));
}

std::string fromQt(const QString &text) {
  return platform::programText(text.toStdString());
}

// UTF-16 needs no code page conversion, so the W operations skip it. The explicit size means the
// view needs no terminator.
QString toQtW(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string fromQtW(const QString &text) { return text.toStdU16String(); }

} // namespace

// One getter waiting for its answer. Shared by the waiting thread, the
// queued question and the window's list of waiters, so whichever lets go
// last frees it.
struct QtMainWindow::Waiter {
  // Creation can fail and leave a null handle; ask() checks for that before waiting.
  Waiter() : event(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~Waiter() {
    if (event != nullptr)
      CloseHandle(event);
  }
  Waiter(const Waiter &) = delete;
  Waiter &operator=(const Waiter &) = delete;

  const HANDLE event;     // manual-reset; set when answered or woken
  bool withdrawn = false; // guarded by the window's mutex_
};

// The common base lets one list hold waiters for different result types. A `value` still empty
// after the wait means the getter was woken without an answer.
template <class Result> struct QtMainWindow::Answer : Waiter {
  std::optional<Result> value; // guarded by the window's mutex_
};

// The window is registered before the created event runs, so a handler can already reach it
// through mainWindow().
QtMainWindow::QtMainWindow(WindowEvents &events)
    : events_(events), windowThread_(std::this_thread::get_id()) {
  form_ = std::make_unique<MainForm>(events_, [this] { goAway(); });
  context_ = new QObject(form_.get());
  setMainWindow(this);
  events_.onWindowCreated();
}

// goAway() comes first because the destroying event must find the form still alive. Resetting the
// form then deletes the context and its queued calls.
QtMainWindow::~QtMainWindow() {
  goAway();
  form_.reset();
  if (mainWindow() == this)
    setMainWindow(nullptr);
}

MainForm *QtMainWindow::form() const { return form_.get(); }

bool QtMainWindow::onWindowThread() const {
  return std::this_thread::get_id() == windowThread_;
}

// Reached from both the form's close and the destructor; the flag makes the second call do
// nothing.
void QtMainWindow::goAway() {
  if (destroyingRun_)
    return;
  destroyingRun_ = true;
  {
    std::lock_guard lock(mutex_);
    goingAway_ = true;
    for (const std::shared_ptr<Waiter> &waiter : waiters_) {
      SetEvent(waiter->event);
    }
    // The waiting threads hold their own references, so the events outlive this clear.
    waiters_.clear();
  }
  // Raised after the lock is released, so a handler may wait for a job thread that itself needs
  // mutex_ to finish.
  events_.onWindowDestroying();
}

template <class Apply> void QtMainWindow::post(Apply apply) {
  if (onWindowThread()) {
    if (form_)
      apply(*form_);
    return;
  }
  // Every cross-thread call is an interruption point, so that a stopped
  // thread that keeps calling a window that has gone away still unwinds.
  platform::interruptionPoint();
  // Held across the check and the queueing, so goAway() can't run in between and the context still
  // exists when it is used.
  std::lock_guard lock(mutex_);
  if (goingAway_)
    return;
  // The form outlives its context object, and the context's queued calls
  // are dropped with it.
  MainForm *form = form_.get();
  QMetaObject::invokeMethod(
      context_.data(), [form, apply = std::move(apply)] { apply(*form); },
      Qt::QueuedConnection);
}

int QtMainWindow::waitingGetters() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(waiters_.size());
}

template <class Result, class Compute>
Result QtMainWindow::ask(Compute compute, Result empty) {
  // Queueing and waiting here would block the very thread that has to answer.
  if (onWindowThread())
    return form_ ? compute(*form_) : empty;
  platform::interruptionPoint();

  auto answer = std::make_shared<Answer<Result>>();
  if (answer->event == nullptr)
    return empty;
  {
    std::lock_guard lock(mutex_);
    if (goingAway_)
      return empty;
    // Listed under the same lock as the check, so goAway() either turns this getter away or finds
    // it and wakes it.
    waiters_.push_back(answer);
    MainForm *form = form_.get();
    QMetaObject::invokeMethod(
        context_.data(),
        [this, form, answer, compute = std::move(compute)] {
          // Computed before taking the lock, so other threads are not held up by the form's work.
          Result value = compute(*form);
          std::lock_guard answered(mutex_);
          if (!answer->withdrawn)
            answer->value = std::move(value);
          SetEvent(answer->event);
        },
        Qt::QueuedConnection);
  }

  // Withdraws the question however the wait ends, also when a stopped
  // thread unwinds out of it.
  struct Withdraw {
    QtMainWindow &window;
    const std::shared_ptr<Answer<Result>> &answer;
    ~Withdraw() {
      std::lock_guard lock(window.mutex_);
      answer->withdrawn = true;
      auto &waiters = window.waiters_;
      // Finds nothing to erase if goAway() has already emptied the list.
      waiters.erase(std::remove(waiters.begin(), waiters.end(), answer),
                    waiters.end());
    }
  };
  std::optional<Result> value;
  {
    Withdraw withdraw{*this, answer};
    WaitForSingleObject(answer->event, INFINITE);
    // Declared after `withdraw` and so released before its destructor, which locks the same
    // non-recursive mutex; the reverse order would deadlock.
    std::lock_guard lock(mutex_);
    value = std::move(answer->value);
  }
  return value ? std::move(*value) : empty;
}

void QtMainWindow::setDisabled(Control control, bool disabled) {
  post([control, disabled](MainForm &form) {
    form.setDisabled(control, disabled);
  });
}

std::string QtMainWindow::getText(Control control) {
  return fromQt(
      ask([control](MainForm &form) { return form.text(control); }, QString()));
}

void QtMainWindow::setPicture(Control control,
                              std::span<const std::uint8_t> image) {
  // Copies the bytes, because the caller's span may be gone when the queued call runs.
  QByteArray bytes(reinterpret_cast<const char *>(image.data()),
                   static_cast<qsizetype>(image.size()));
  post([control, bytes](MainForm &form) { form.setPicture(control, bytes); });
}

void QtMainWindow::setStatusText(int part, std::string_view text) {
  // Converted on the calling thread into an owned QString, as the view may not outlive the call.
  post([part, text = toQt(text)](MainForm &form) {
    form.setStatusText(part, text);
  });
}

void QtMainWindow::repaintNow(Control control) {
  post([control](MainForm &form) { form.repaintNow(control); });
}

void QtMainWindow::clearRows(Control control) {
  post([control](MainForm &form) { form.clearRows(control); });
}

// Goes through ask() because the caller needs the new row's index; -1 also stands for a window
// that has gone away.
int QtMainWindow::addRow(Control control, std::string_view text) {
  return ask([control, text = toQt(text)](
                 MainForm &form) { return form.addRow(control, text); },
             -1);
}

void QtMainWindow::setCell(Control control, int row, int column,
                           std::string_view text) {
  post([control, row, column, text = toQt(text)](MainForm &form) {
    form.setCell(control, row, column, text);
  });
}

int QtMainWindow::currentRow(Control control) {
  return ask([control](MainForm &form) { return form.currentRow(control); },
             -1);
}

std::string QtMainWindow::cellText(Control control, int row, int column) {
  return fromQt(
      ask([control, row, column](
              MainForm &form) { return form.cellText(control, row, column); },
          QString()));
}

void QtMainWindow::setCellW(Control control, int row, int column,
                            std::u16string_view text) {
  post([control, row, column, text = toQtW(text)](MainForm &form) {
    form.setCell(control, row, column, text);
  });
}

std::u16string QtMainWindow::cellTextW(Control control, int row, int column) {
  return fromQtW(
      ask([control, row, column](
              MainForm &form) { return form.cellText(control, row, column); },
          QString()));
}

void QtMainWindow::popUpMenu(MenuItem menu) {
  post([menu](MainForm &form) { form.popUpMenu(menu); });
}

void QtMainWindow::setChecked(MenuItem item, bool checked) {
  post([item, checked](MainForm &form) { form.setChecked(item, checked); });
}

// A window that has gone away answers false, the same as an unchecked control.
bool QtMainWindow::isChecked(Control control) {
  return ask([control](MainForm &form) { return form.isChecked(control); },
             false);
}

} // namespace fotoloom
