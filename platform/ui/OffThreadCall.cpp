#include "platform/ui/OffThreadCall.h"

#include "platform/core/Clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::ui {
namespace {

using Clock = std::chrono::steady_clock;

// How long either side of a handoff looks for the other before it sleeps: a server on the
// local network answers a small call within this, and a sleeping thread's waking costs far
// more than the call itself.
constexpr auto kSpin = std::chrono::microseconds(300);

template <typename P>
bool spinFor(P ready) {
  const Clock::time_point until = Clock::now() + kSpin;
  for (int i = 0;; ++i) {
    if (ready()) return true;
    if ((i & 7) == 7 && Clock::now() >= until) return false;
    // The server answering may need this very processor.
    std::this_thread::yield();
  }
}

// One helper thread: it takes a job, runs it, and waits for the next. A helper whose job
// was abandoned is never given another; it ends when its job does.
class Helper : public std::enable_shared_from_this<Helper> {
 public:
  void start() {
    std::thread([self = shared_from_this()] { self->loop(); }).detach();
  }
  void give(std::function<void()> job) {
    std::lock_guard lock(m_);
    job_ = std::move(job);
    error_ = nullptr;
    done_.store(false, std::memory_order_relaxed);
    pending_.store(true, std::memory_order_release);
    cv_.notify_all();
  }
  // True when the job ended within the time.
  bool waitDone(Clock::time_point until) {
    if (spinFor([&] { return done(); })) return true;
    std::unique_lock lock(m_);
    return cv_.wait_until(lock, until, [&] { return done(); });
  }
  bool done() const { return done_.load(std::memory_order_acquire); }
  std::exception_ptr error() {
    std::lock_guard lock(m_);
    return error_;
  }
  void retire() {
    std::lock_guard lock(m_);
    retired_.store(true, std::memory_order_release);
    cv_.notify_all();
  }

 private:
  void loop() {
    for (;;) {
      // The next call of a run of calls comes soon after the last.
      spinFor([&] { return pending_.load(std::memory_order_acquire) || retired_.load(std::memory_order_acquire); });
      std::unique_lock lock(m_);
      cv_.wait(lock, [&] { return pending_.load(std::memory_order_relaxed) || retired_.load(std::memory_order_relaxed); });
      if (!pending_.load(std::memory_order_relaxed)) return;
      std::function<void()> job = std::move(job_);
      job_ = nullptr;
      pending_.store(false, std::memory_order_relaxed);
      lock.unlock();
      std::exception_ptr error;
      try {
        job();
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      error_ = error;
      done_.store(true, std::memory_order_release);
      cv_.notify_all();
      if (retired_.load(std::memory_order_relaxed)) return;
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::function<void()> job_;
  std::exception_ptr error_;
  std::atomic<bool> pending_{false};
  std::atomic<bool> done_{false};
  std::atomic<bool> retired_{false};
};

std::mutex g_idleMutex;
std::vector<std::shared_ptr<Helper>> g_idle;

std::shared_ptr<Helper> newHelper() {
  auto h = std::make_shared<Helper>();
  h->start();
  return h;
}

std::shared_ptr<Helper> takeHelper() {
  {
    std::lock_guard lock(g_idleMutex);
    if (!g_idle.empty()) {
      auto h = std::move(g_idle.back());
      g_idle.pop_back();
      return h;
    }
  }
  return newHelper();
}

void giveBack(std::shared_ptr<Helper> h) {
  std::lock_guard lock(g_idleMutex);
  // A few wait for work; more only come from timers calling while a call hangs.
  if (g_idle.size() < 4)
    g_idle.push_back(std::move(h));
  else
    h->retire();
}

}  // namespace

OffThreadResult runOffThread(const std::function<void()>& call, const OffThreadWait& wait) {
  auto helper = wait.ownThread ? newHelper() : takeHelper();
  helper->give(call);
  auto release = [&](std::shared_ptr<Helper> h) {
    if (wait.ownThread)
      h->retire();
    else
      giveBack(std::move(h));
  };
  const Clock::time_point start = Clock::now();
  auto length = [&](int ms) { return std::chrono::milliseconds(wait.nominal ? platform::clock::scaled(ms) : ms); };
  auto after = [&](int ms) { return start + length(ms); };
  if (helper->waitDone(wait.keepAliveFromStart ? start : after(wait.showAfterMs))) {
    std::exception_ptr error = helper->error();
    release(std::move(helper));
    return {OffThreadEnd::Answered, error};
  }
  bool shown = false;
  bool aborted = false;
  Clock::time_point abortedAt;
  auto hide = [&] {
    if (shown && wait.hide) wait.hide();
  };
  while (!helper->done()) {
    const Clock::time_point now = Clock::now();
    if (!shown && now >= after(wait.showAfterMs)) {
      shown = true;
      if (wait.show) wait.show();
    }
    if (!aborted && now >= after(wait.abortAfterMs)) {
      aborted = true;
      abortedAt = now;
      if (wait.abort) wait.abort();
      continue;
    }
    if (aborted && now >= abortedAt + length(wait.abandonAfterAbortMs)) {
      // Left to end on its own; its thread takes no other job.
      helper->retire();
      hide();
      return {OffThreadEnd::Abandoned, nullptr};
    }
    if (wait.keepAlive)
      wait.keepAlive(20);
    else
      helper->waitDone(now + std::chrono::milliseconds(20));
  }
  hide();
  std::exception_ptr error = helper->error();
  release(std::move(helper));
  return {aborted ? OffThreadEnd::Aborted : OffThreadEnd::Answered, error};
}

}  // namespace platform::ui
