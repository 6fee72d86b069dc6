/*
 * Checks that a runtime started on another thread from a snapshot of this one sees this thread's
 * settings, variables and detail log, and that the worker's strings, errors and log stay on the
 * worker's side. RunWorker starts the runtime from the snapshot, works, records an error and ends
 * the runtime, all inside one std::thread. The test joins that thread before looking at what it
 * reported. Only AdoptDetailLog moves the worker's log back, and a runtime cannot start from a
 * default snapshot or on a thread that never had one.
 */
#include "runtime/core/thread_runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "runtime/core/typed_lists.h"
#include "runtime/core/variable_store.h"
#include "runtime/memory/error_state.h"
#include "runtime/memory/string_area.h"
#include "runtime/text/strings.h"
#include "tests/support/runtime_fixture.h"

namespace {

using ThreadRuntimeTest = RuntimeTest;

// What a worker saw and left.
struct WorkerView {
  StatusWord started = kFailure;
  std::string folder, log;
  std::uint16_t setting = 0;
  std::uint32_t error = 0;
  StatusWord ended = kFailure;
};

// The worker writes into view through the by-reference capture, and the result is read only after
// join. Each push marks the area, builds one string and releases back to the mark, so a thousand
// pushes exercise the worker's own area without growing it.
WorkerView RunWorker(const RuntimeSnapshot& snapshot, int pushes) {
  WorkerView view;
  std::thread worker([&] {
    view.started = StartRuntimeFrom(snapshot);
    if (view.started != kOk) return;
    view.folder = Text(GetVariable(kGroupSettings, kItemStartFolder));
    view.setting = GetSetting(kSettingFlags);
    // The worker's own strings, errors and detail log.
    for (int i = 0; i < pushes; ++i) {
      const AreaMark mark = MarkArea();
      (void)Concat(Lit("worker "), Lit("string"));
      ReleaseArea(mark);
    }
    (void)RecordError(kConditionRecord, 1, kErrFileIO, kErrFileIO);
    (void)AddDetail(kErrFileIO, Lit("/w/a.txt: is read-only"), true);
    view.log = DetailLogText();
    view.error = LastError();
    view.ended = EndThreadRuntime();
  });
  worker.join();
  return view;
}

TEST_F(ThreadRuntimeTest, AWorkerStartsFromACopyAndKeepsItsChangesToItself) {
  ASSERT_EQ(SetVariable(kGroupSettings, kItemStartFolder, Lit("/home/u/start")), kOk);
  ASSERT_EQ(SetSetting(kSettingFlags, kSettingFlagDateOption), kSettingFlagDateOption);
  (void)AddDetail(kOk, Lit("the window's own line"), false);
  const AreaMark mark = MarkArea();
  const StrDesc mine = Concat(Lit("window "), Lit("string"));

  // The snapshot is taken after this thread has set the folder, the date flag and one log line, so
  // the worker's log starts with that line followed by its own.
  const WorkerView view = RunWorker(SnapshotThisThread(), 1000);
  EXPECT_EQ(view.started, kOk);
  EXPECT_EQ(view.folder, "/home/u/start");
  EXPECT_EQ(view.setting, kSettingFlagDateOption);
  EXPECT_EQ(view.log, "the window's own line\r\n/w/a.txt: is read-only");
  EXPECT_EQ(view.error & 0xFFFF, kErrFileIO);
  EXPECT_EQ(view.ended, kOk);

  // Nothing of the worker's reached this thread's runtime.
  EXPECT_EQ(Text(mine), "window string");
  // Only the string mine was made after mark, so one more than mark shows the worker's thousand
  // strings never landed in this thread's area.
  EXPECT_EQ(MarkArea(), mark + 1);
  EXPECT_EQ(LastError(), 0u);
  EXPECT_EQ(DetailLogText(), "the window's own line");
  // The worker's log is handed back on purpose.
  AdoptDetailLog(view.log);
  EXPECT_EQ(DetailLogText(), view.log);
  AdoptDetailLog("");
  EXPECT_EQ(DetailLogText(), "");
}

TEST_F(ThreadRuntimeTest, ThreadsWithoutARuntimeOrSnapshotStartNothing) {
  RuntimeSnapshot none;
  std::thread([&] {
    EXPECT_FALSE(SnapshotThisThread().usable);  // a fresh thread has no runtime
    EXPECT_EQ(StartRuntimeFrom(none), kErrBadInputData);
    EXPECT_EQ(MarkArea(), 0);  // and none was left started
  }).join();
}

}  // namespace
