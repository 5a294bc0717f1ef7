// CrossThreadCalls: brings the calls that other threads make on a window to
// its user-interface thread, in call order, and the answers of its getters
// back to them.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace fotoloom {

// The thread that constructs it is the user-interface thread; there a call
// or a question runs at once. From other threads a call joins a queue that
// the user-interface thread runs in call order when the wake-up brings it
// there (how a call reaches that thread: a queued invocation, a posted
// message); a question is queued the same way and its thread waits on a
// kernel event for the answer. goAway() drops the queue, wakes every waiting
// question with its empty answer, and from then on calls are dropped and
// questions answered empty at once, so that a user-interface thread busy
// shutting down can never deadlock with a job thread. A waiting question is
// an interruption point for a stopped thread (TerminateThread unwinds it out
// of the wait), and so is every call from another thread.
//
// Threads: construct, runQueued, goAway and destroy on the user-interface
// thread, destroy only after goAway; post, ask and waitingQuestions on any
// thread.
class CrossThreadCalls {
public:
  // Asks the user-interface thread for one runQueued() soon; false when that
  // thread can no longer be reached. Called on any thread with the queue's
  // lock held, so it must not call back; once per batch of queued calls.
  using WakeUp = std::function<bool()>;

  explicit CrossThreadCalls(WakeUp wakeUp);
  CrossThreadCalls(const CrossThreadCalls &) = delete;
  CrossThreadCalls &operator=(const CrossThreadCalls &) = delete;

  bool onWindowThread() const;
  // Runs `call` on the user-interface thread (see the class comment).
  void post(std::function<void()> call);
  // Answers `question()` from the user-interface thread, or `empty` once
  // going away (see the class comment).
  template <class Result>
  Result ask(std::function<Result()> question, Result empty);
  // User-interface thread: runs the queued calls, one at a time, so that a
  // call that handles messages itself keeps the order.
  void runQueued();
  // User-interface thread: the window is going away (see the class comment).
  void goAway();
  // The questions of other threads waiting for their answer now, so that a
  // test can tell that one has reached its wait.
  int waitingQuestions();

private:
  // One question waiting for its answer. Shared by the asking thread, the
  // queued question and the list of waiters, so whichever lets go last
  // frees it.
  struct Waiter {
    Waiter();
    ~Waiter();
    Waiter(const Waiter &) = delete;
    Waiter &operator=(const Waiter &) = delete;

    // A manual-reset kernel event, set when answered or woken; null when
    // none could be made. A HANDLE, spelled void * so that the windows'
    // headers do not take in the kernel layer's declarations.
    void *const event;
    bool withdrawn = false; // guarded by mutex_
  };
  template <class Result> struct Answer : Waiter {
    std::optional<Result> value; // guarded by mutex_
  };

  // Queues `call`; false when going away. Requires mutex_.
  bool enqueueLocked(std::function<void()> call);
  // Queues `question` for `waiter`; false when going away or when the
  // waiter has no event. An interruption point.
  bool enqueueQuestion(const std::shared_ptr<Waiter> &waiter,
                       std::function<void()> question);
  // Waits until `waiter` is answered or woken, then withdraws it, also when
  // a stopped thread unwinds out of the wait.
  void waitFor(const std::shared_ptr<Waiter> &waiter);
  // Ends the wait of `waiter`.
  static void wake(Waiter &waiter);

  const std::thread::id windowThread_;
  const WakeUp wakeUp_;

  std::mutex mutex_;
  bool goingAway_ = false;                       // guarded by mutex_
  bool wakeUpPosted_ = false;                    // guarded by mutex_
  std::deque<std::function<void()>> queued_;     // guarded by mutex_
  std::vector<std::shared_ptr<Waiter>> waiters_; // guarded by mutex_
};

template <class Result>
Result CrossThreadCalls::ask(std::function<Result()> question, Result empty) {
  if (onWindowThread())
    return question();
  auto answer = std::make_shared<Answer<Result>>();
  const bool queued =
      enqueueQuestion(answer, [this, answer, question = std::move(question)] {
        Result value = question();
        std::lock_guard answered(mutex_);
        if (!answer->withdrawn)
          answer->value = std::move(value);
        wake(*answer);
      });
  if (!queued)
    return empty;
  waitFor(answer);
  std::lock_guard lock(mutex_);
  return answer->value ? std::move(*answer->value) : std::move(empty);
}

} // namespace fotoloom
