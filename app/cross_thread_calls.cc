#include "app/cross_thread_calls.h"

#include "platform/kernel.h"

namespace fotoloom {

CrossThreadCalls::Waiter::Waiter()
    : event(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

CrossThreadCalls::Waiter::~Waiter() {
  if (event != nullptr)
    CloseHandle(event);
}

CrossThreadCalls::CrossThreadCalls(WakeUp wakeUp)
    : windowThread_(std::this_thread::get_id()), wakeUp_(std::move(wakeUp)) {}

bool CrossThreadCalls::onWindowThread() const {
  return std::this_thread::get_id() == windowThread_;
}

void CrossThreadCalls::post(std::function<void()> call) {
  if (onWindowThread()) {
    call();
    return;
  }
  // Every cross-thread call is an interruption point, so that a stopped
  // thread that keeps calling a window that has gone away still unwinds.
  platform::interruptionPoint();
  std::lock_guard lock(mutex_);
  enqueueLocked(std::move(call));
}

bool CrossThreadCalls::enqueueLocked(std::function<void()> call) {
  if (goingAway_)
    return false;
  queued_.push_back(std::move(call));
  // One wake-up serves every call queued before it is handled, so that a
  // busy job cannot flood the user-interface thread's queue.
  if (!wakeUpPosted_)
    wakeUpPosted_ = wakeUp_();
  return true;
}

bool CrossThreadCalls::enqueueQuestion(const std::shared_ptr<Waiter> &waiter,
                                       std::function<void()> question) {
  platform::interruptionPoint();
  if (waiter->event == nullptr)
    return false;
  std::lock_guard lock(mutex_);
  if (!enqueueLocked(std::move(question)))
    return false;
  waiters_.push_back(waiter);
  return true;
}

void CrossThreadCalls::waitFor(const std::shared_ptr<Waiter> &waiter) {
  struct Withdraw {
    CrossThreadCalls &calls;
    const std::shared_ptr<Waiter> &waiter;
    ~Withdraw() {
      std::lock_guard lock(calls.mutex_);
      waiter->withdrawn = true;
      std::erase(calls.waiters_, waiter);
    }
  } withdraw{*this, waiter};
  WaitForSingleObject(waiter->event, INFINITE);
}

void CrossThreadCalls::wake(Waiter &waiter) { SetEvent(waiter.event); }

void CrossThreadCalls::runQueued() {
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard lock(mutex_);
      if (queued_.empty()) {
        wakeUpPosted_ = false;
        return;
      }
      call = std::move(queued_.front());
      queued_.pop_front();
    }
    call();
  }
}

void CrossThreadCalls::goAway() {
  // Freed once the lock is released: a dropped call's captures may be large.
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  goingAway_ = true;
  dropped.swap(queued_);
  for (const std::shared_ptr<Waiter> &waiter : waiters_)
    wake(*waiter);
  waiters_.clear();
}

int CrossThreadCalls::waitingQuestions() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(waiters_.size());
}

} // namespace fotoloom
