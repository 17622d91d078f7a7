// Stand-in for the host's event object, the lock of the sorted id table.
//
// An event is either signalled or not. A wait on a signalled event returns at
// once; otherwise it blocks until another thread signals the event or the
// time-out passes. An auto-reset event lets exactly one waiter through per
// signal and is unsignalled again as that waiter returns, so created
// signalled it serves as a lock that is free at first: wait to take it, set to
// release it. Such a lock belongs to no thread: any thread may release it, and
// it is not re-entrant, so a thread that holds it and waits on it again blocks
// until someone else sets it. A manual-reset event stays signalled and lets
// every waiter through until it is closed.
//
// All four operations may be called from any thread at once on one event,
// except that CloseHandle ends it: no thread may wait on, set or close the
// event after or while it is closed.
#ifndef DORV_PLATFORM_EVENT_H
#define DORV_PLATFORM_EVENT_H

#include <cstdint>

namespace platform {

struct Event;
using EventHandle = Event*;

// A wait time-out that never passes.
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Results of WaitForSingleObject.
constexpr uint32_t kWaitObject0 = 0x00000000u;  // the event was signalled and is taken
constexpr uint32_t kWaitTimeout = 0x00000102u;  // the time-out passed first
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;   // no event (null handle)

// CreateEventW makes an event, auto-reset unless bManualReset, signalled when
// bInitialState. Returns null when no memory is left. The handle belongs to the
// caller, who releases it with CloseHandle.
EventHandle CreateEventW(bool bManualReset, bool bInitialState);

// WaitForSingleObject waits up to dwMilliseconds (kInfinite: without limit) for
// hEvent to be signalled. Returns kWaitObject0 once it is, having reset an
// auto-reset event; kWaitTimeout when the time passed first (a time-out of 0
// only tests the event); kWaitFailed at once for a null handle.
uint32_t WaitForSingleObject(EventHandle hEvent, uint32_t dwMilliseconds);

// SetEvent signals hEvent: one waiter (auto-reset) or every waiter
// (manual-reset) goes on; with no waiter the event stays signalled. Setting a
// signalled event changes nothing. Returns false for a null handle.
bool SetEvent(EventHandle hEvent);

// CloseHandle releases hEvent. Returns false for a null handle.
bool CloseHandle(EventHandle hEvent);

}  // namespace platform

#endif  // DORV_PLATFORM_EVENT_H
