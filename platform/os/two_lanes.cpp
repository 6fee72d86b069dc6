#include "platform/os/two_lanes.h"

#include <system_error>
#include <thread>

#include "platform/os/work_meter.h"

void RunInTwoLanes(const std::function<void(int lane)>& lane) {
  WorkMeter* meter = CurrentThreadMeter();
  std::thread second;
  try {
    second = std::thread([&lane, meter] {
      WorkMeter* previous = SetThreadMeter(meter);
      lane(1);
      SetThreadMeter(previous);
    });
  } catch (const std::system_error&) {
    // No thread to be had (a limit on threads, no memory for a stack): the
    // second lane's work is this thread's too.
    lane(0);
    lane(1);
    return;
  }
  lane(0);
  second.join();
}
