#include "platform/event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace platform {

struct Event {
  std::mutex mutex;  // guards signalled
  std::condition_variable changed;
  bool signalled;
  bool manualReset;
};

EventHandle CreateEventW(bool bManualReset, bool bInitialState) {
  Event* event = new (std::nothrow) Event;
  if (event == nullptr) return nullptr;
  event->signalled = bInitialState;
  event->manualReset = bManualReset;
  return event;
}

uint32_t WaitForSingleObject(EventHandle hEvent, uint32_t dwMilliseconds) {
  if (hEvent == nullptr) return kWaitFailed;
  std::unique_lock<std::mutex> hold(hEvent->mutex);
  const auto isSignalled = [hEvent] { return hEvent->signalled; };
  if (dwMilliseconds == kInfinite) {
    hEvent->changed.wait(hold, isSignalled);
  } else if (!hEvent->changed.wait_for(hold, std::chrono::milliseconds(dwMilliseconds), isSignalled)) {
    return kWaitTimeout;
  }
  // Consuming the signal under the mutex is what lets only one waiter of an
  // auto-reset event through: the others see it unsignalled and sleep again.
  if (!hEvent->manualReset) hEvent->signalled = false;
  return kWaitObject0;
}

bool SetEvent(EventHandle hEvent) {
  if (hEvent == nullptr) return false;
  // Notifying before the mutex is released keeps a woken waiter from
  // returning, and perhaps closing the event, while this call still uses it.
  std::lock_guard<std::mutex> hold(hEvent->mutex);
  hEvent->signalled = true;
  if (hEvent->manualReset) {
    hEvent->changed.notify_all();
  } else {
    hEvent->changed.notify_one();
  }
  return true;
}

bool CloseHandle(EventHandle hEvent) {
  if (hEvent == nullptr) return false;
  delete hEvent;
  return true;
}

}  // namespace platform
