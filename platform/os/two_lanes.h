// Work of two lanes at once: the calling thread runs one lane, a second
// thread the other, with the calling thread's work meter (its cancel and
// its byte count), so that a cancel reaches both. Where a second thread
// cannot be started, the calling thread runs both lanes, one after the
// other: the work is done either way.
#pragma once

#include <functional>

// Runs lane(0) on this thread and lane(1) on a second one, and returns
// once both have ended. lane must be safe to run on two threads at once.
void RunInTwoLanes(const std::function<void(int lane)>& lane);
