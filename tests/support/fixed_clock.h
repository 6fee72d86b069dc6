// The one clock of the tests: today is 8 December 2017, noon in the time
// zone in force (the fixtures set UTC), so that the backup tree's dated
// folders and every date a test computes agree.
#pragma once

#include <ctime>

#include "platform/os/os_calls.h"
#include "support/temp_dir.h"

// The dated folder's name of that day.
inline constexpr const char* kFixedDay = "Backup(12-08-17)";

inline time_t FixedNow(time_t* out) {
  const time_t now = static_cast<time_t>(LocalStamp(2017, 12, 8, 12, 0, 0));
  if (out != nullptr) *out = now;
  return now;
}

// Puts the fixed clock in force for the lifetime of the object.
class ScopedFixedClock {
 public:
  ScopedFixedClock()
      : calls_([] {
          OsCalls calls = Os();
          calls.time = &FixedNow;
          return calls;
        }()) {}

 private:
  ScopedOsCalls calls_;
};
