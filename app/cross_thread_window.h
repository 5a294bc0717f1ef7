// CrossThreadWindow: the MainWindow operations over a window's form,
// callable from any thread, for every toolkit the window is built in.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/cross_thread_calls.h"
#include "job_api/main_window.h"

namespace fotoloom {

// What a toolkit's window brings (`Parts`):
// - Form: the form, made from (WindowEvents &, std::function<void()>
//   closing) on the user-interface thread; it has the MainWindow operations
//   over its own Text, setPicture taking std::span<const std::uint8_t>,
//   addRows taking a span of rows of Text, onWakeUp(handler) and postWakeUp(),
//   which may be called on any thread and asks for one run of the handler on
//   the user-interface thread (false once the form cannot be reached).
// - Text: the text the form takes and gives, and its conversions
//   text(program text), text(UTF-16), program(Text) and utf16(Text).
//
// Owns the form and forwards the operations to it, through CrossThreadCalls
// over the form's wake-up: on the user-interface thread (the one that
// constructed the window) every operation runs at once; from other threads
// setters are applied in call order and getters wait for their answer. When
// the window starts going away (the form's close, or this object's
// destruction) the setters still queued are dropped, every waiting getter is
// woken with its empty result, later setters are dropped and later getters
// answer at once, so a user-interface thread busy shutting down can never
// deadlock with a job thread. A stopped thread (TerminateThread) unwinds out
// of a waiting getter, and every cross-thread call is an interruption point.
//
// Threads: construct, show and destroy on the user-interface thread; the
// MainWindow operations and waitingGetters from any thread.
template <class Parts> class CrossThreadWindow : public MainWindow {
public:
  using Form = typename Parts::Form;
  using Text = typename Parts::Text;

  // Builds the form, registers this as mainWindow() and runs the created
  // event. The window is not shown yet.
  explicit CrossThreadWindow(WindowEvents &events);
  // Runs the going-away steps if the window was not closed, then destroys
  // the form and unregisters this window.
  ~CrossThreadWindow() override;
  CrossThreadWindow(const CrossThreadWindow &) = delete;
  CrossThreadWindow &operator=(const CrossThreadWindow &) = delete;

  // The getters of other threads waiting for their answer now, so that a
  // test can tell that one has reached its wait.
  int waitingGetters() { return calls_.waitingQuestions(); }
  // The form, for the shell and tests on the user-interface thread.
  Form *form() const { return form_.get(); }

  void setDisabled(Control control, bool disabled) override;
  std::string getText(Control control) override;
  void setPicture(Control control,
                  std::span<const std::uint8_t> image) override;
  void setStatusText(int part, std::string_view text) override;
  void repaintNow(Control control) override;
  void clearRows(Control control) override;
  int addRow(Control control, std::string_view text) override;
  void addRows(Control control, std::span<const ListRow> rows) override;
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
  // The close of the form: wakes the getters, then the destroying event.
  void goAway();
  // Runs `apply(form)` on the user-interface thread while the form exists.
  template <class Apply> void post(Apply apply);
  // Answers `compute(form)` from the user-interface thread, or `empty`.
  template <class Result, class Compute>
  Result ask(Compute compute, Result empty);

  WindowEvents &events_;
  std::unique_ptr<Form> form_; // user-interface thread only
  CrossThreadCalls calls_;
  bool destroyingRun_ = false; // user-interface thread only
};

template <class Parts>
CrossThreadWindow<Parts>::CrossThreadWindow(WindowEvents &events)
    : events_(events),
      form_(std::make_unique<Form>(events, [this] { goAway(); })),
      // The form outlives every wake-up: none is asked for once going away.
      calls_([form = form_.get()] { return form->postWakeUp(); }) {
  form_->onWakeUp([this] { calls_.runQueued(); });
  setMainWindow(this);
  events_.onWindowCreated();
}

template <class Parts> CrossThreadWindow<Parts>::~CrossThreadWindow() {
  goAway();
  form_.reset();
  if (mainWindow() == this)
    setMainWindow(nullptr);
}

template <class Parts> void CrossThreadWindow<Parts>::goAway() {
  if (destroyingRun_)
    return;
  destroyingRun_ = true;
  calls_.goAway();
  events_.onWindowDestroying();
}

template <class Parts>
template <class Apply>
void CrossThreadWindow<Parts>::post(Apply apply) {
  calls_.post([this, apply = std::move(apply)] {
    if (form_)
      apply(*form_);
  });
}

template <class Parts>
template <class Result, class Compute>
Result CrossThreadWindow<Parts>::ask(Compute compute, Result empty) {
  return calls_.ask<Result>([this, compute = std::move(compute),
                             empty] { return form_ ? compute(*form_) : empty; },
                            empty);
}

template <class Parts>
void CrossThreadWindow<Parts>::setDisabled(Control control, bool disabled) {
  post(
      [control, disabled](Form &form) { form.setDisabled(control, disabled); });
}

template <class Parts>
std::string CrossThreadWindow<Parts>::getText(Control control) {
  return Parts::program(
      ask([control](Form &form) { return form.text(control); }, Text()));
}

template <class Parts>
void CrossThreadWindow<Parts>::setPicture(Control control,
                                          std::span<const std::uint8_t> image) {
  post([control, bytes = std::vector<std::uint8_t>(image.begin(), image.end())](
           Form &form) { form.setPicture(control, bytes); });
}

template <class Parts>
void CrossThreadWindow<Parts>::setStatusText(int part, std::string_view text) {
  post([part, text = Parts::text(text)](Form &form) {
    form.setStatusText(part, text);
  });
}

template <class Parts>
void CrossThreadWindow<Parts>::repaintNow(Control control) {
  post([control](Form &form) { form.repaintNow(control); });
}

template <class Parts>
void CrossThreadWindow<Parts>::clearRows(Control control) {
  post([control](Form &form) { form.clearRows(control); });
}

template <class Parts>
int CrossThreadWindow<Parts>::addRow(Control control, std::string_view text) {
  return ask([control, text = Parts::text(text)](
                 Form &form) { return form.addRow(control, text); },
             -1);
}

template <class Parts>
void CrossThreadWindow<Parts>::addRows(Control control,
                                       std::span<const ListRow> rows) {
  // Converted on the calling thread: the user-interface thread only inserts.
  std::vector<std::vector<Text>> texts;
  texts.reserve(rows.size());
  for (const ListRow &row : rows) {
    std::vector<Text> &cells = texts.emplace_back();
    cells.reserve(row.size());
    for (const std::u16string &cell : row)
      cells.push_back(Parts::text(std::u16string_view(cell)));
  }
  post([control, texts = std::move(texts)](Form &form) {
    form.addRows(control, std::span<const std::vector<Text>>(texts));
  });
}

template <class Parts>
void CrossThreadWindow<Parts>::setCell(Control control, int row, int column,
                                       std::string_view text) {
  post([control, row, column, text = Parts::text(text)](Form &form) {
    form.setCell(control, row, column, text);
  });
}

template <class Parts>
int CrossThreadWindow<Parts>::currentRow(Control control) {
  return ask([control](Form &form) { return form.currentRow(control); }, -1);
}

template <class Parts>
std::string CrossThreadWindow<Parts>::cellText(Control control, int row,
                                               int column) {
  return Parts::program(
      ask([control, row,
           column](Form &form) { return form.cellText(control, row, column); },
          Text()));
}

template <class Parts>
void CrossThreadWindow<Parts>::setCellW(Control control, int row, int column,
                                        std::u16string_view text) {
  post([control, row, column, text = Parts::text(text)](Form &form) {
    form.setCell(control, row, column, text);
  });
}

template <class Parts>
std::u16string CrossThreadWindow<Parts>::cellTextW(Control control, int row,
                                                   int column) {
  return Parts::utf16(
      ask([control, row,
           column](Form &form) { return form.cellText(control, row, column); },
          Text()));
}

template <class Parts> void CrossThreadWindow<Parts>::popUpMenu(MenuItem menu) {
  post([menu](Form &form) { form.popUpMenu(menu); });
}

template <class Parts>
void CrossThreadWindow<Parts>::setChecked(MenuItem item, bool checked) {
  post([item, checked](Form &form) { form.setChecked(item, checked); });
}

template <class Parts>
bool CrossThreadWindow<Parts>::isChecked(Control control) {
  return ask([control](Form &form) { return form.isChecked(control); }, false);
}

} // namespace fotoloom
