/*
 * Checks the event calls one rule at a time: what a wait returns when the signal is present,
 * absent or already used up, and what null handles give. The single-threaded tests read the state
 * through short or zero timeouts, while the threaded ones count how many waiters got through. The
 * Event wrapper closes its handle when the test's scope ends, so threads are joined before that
 * point.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using platform::CloseHandle;
using platform::CreateEventW;
using platform::EventHandle;
using platform::kInfinite;
using platform::kWaitFailed;
using platform::kWaitObject0;
using platform::kWaitTimeout;
using platform::SetEvent;
using platform::WaitForSingleObject;

// Owns an event for one test.
class Event {
 public:
  Event(bool manualReset, bool initialState) : handle_(CreateEventW(manualReset, initialState)) {}
  ~Event() { CloseHandle(handle_); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  EventHandle get() const { return handle_; }

 private:
  EventHandle handle_;
};

// Waits until count reaches want or about five seconds pass.
bool AwaitCount(const std::atomic<int>& count, int want) {
  for (int i = 0; i < 5000 && count.load() < want; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return count.load() >= want;
}

TEST(Event, AutoResetEventCreatedSignalledIsAFreeLock) {
  Event lock(false, true);
  ASSERT_NE(lock.get(), nullptr);
  EXPECT_EQ(WaitForSingleObject(lock.get(), 0), kWaitObject0);  // free: taken at once
  EXPECT_EQ(WaitForSingleObject(lock.get(), 0), kWaitTimeout);   // held: the signal was consumed
  EXPECT_EQ(WaitForSingleObject(lock.get(), 20), kWaitTimeout);  // not re-entrant, even for the holder
  EXPECT_TRUE(SetEvent(lock.get()));
  EXPECT_EQ(WaitForSingleObject(lock.get(), kInfinite), kWaitObject0);
}

TEST(Event, UnsignalledEventBlocksUntilSet) {
  Event event(false, false);
  EXPECT_EQ(WaitForSingleObject(event.get(), 10), kWaitTimeout);
  // Setting twice leaves one signal, not two.
  EXPECT_TRUE(SetEvent(event.get()));
  EXPECT_TRUE(SetEvent(event.get()));
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), kWaitObject0);
  // The wait above used up the only signal. Had the two sets been counted separately, this one
  // would succeed.
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), kWaitTimeout);
}

TEST(Event, ManualResetEventLetsEveryWaiterThrough) {
  Event event(true, false);
  std::atomic<int> through{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(event.get(), kInfinite) == kWaitObject0) ++through;
    });
  }
  // This may run before some of the threads have begun to wait. A manual-reset event stays
  // signalled, so late waiters pass too and one call serves all four.
  SetEvent(event.get());
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(through.load(), 4);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), kWaitObject0);
}

TEST(Event, EachSetLetsExactlyOneWaiterThrough) {
  Event lock(false, false);
  constexpr int kWaiters = 4;
  std::atomic<int> through{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      WaitForSingleObject(lock.get(), kInfinite);
      ++through;
    });
  }
  for (int released = 1; released <= kWaiters; ++released) {
    // The next set must come after the previous signal was taken. Sets on an already signalled
    // event merge into one, which would leave a waiter blocked and the joins below hanging.
    SetEvent(lock.get());
    ASSERT_TRUE(AwaitCount(through, released));
    // No second waiter may slip through on the same signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(through.load(), released);
  }
  for (std::thread& t : waiters) t.join();
}

TEST(Event, AnyThreadMayReleaseTheLock) {
  Event lock(false, true);
  ASSERT_EQ(WaitForSingleObject(lock.get(), kInfinite), kWaitObject0);
  std::thread other([&] { SetEvent(lock.get()); });
  other.join();
  EXPECT_EQ(WaitForSingleObject(lock.get(), 1000), kWaitObject0);
}

TEST(Event, LockSerialisesThreads) {
  Event lock(false, true);
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  int64_t counter = 0;  // deliberately not atomic: only the lock protects it
  int inside = 0;
  bool overlapped = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        WaitForSingleObject(lock.get(), kInfinite);
        // These plain variables are touched only while the lock is held. A second thread let in at
        // the same time could see inside at 2, or lose an increment and leave counter below 8 *
        // 2000 = 16000.
        if (++inside != 1) overlapped = true;
        ++counter;
        --inside;
        SetEvent(lock.get());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(counter, int64_t{kThreads} * kRounds);
}

TEST(Event, NullHandleFailsWithoutWaiting) {
  // With an infinite timeout, a wait that did not reject null at once could hang the test instead
  // of failing it.
  EXPECT_EQ(WaitForSingleObject(nullptr, kInfinite), kWaitFailed);
  EXPECT_FALSE(SetEvent(nullptr));
  EXPECT_FALSE(CloseHandle(nullptr));
}

}  // namespace
