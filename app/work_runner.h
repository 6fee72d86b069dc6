// One piece of work at a time off a window's thread: the worker, the
// progress window, the tick that shows the progress (and lets the window
// take what the work handed back) five times a second, and the end handed
// to the window's thread once the work has ended. The main window and the
// backups window each own one.
#pragma once

#include <QObject>
#include <atomic>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "actions/worker.h"
#include "runtime/memory/status.h"

class QTimer;
class QWidget;
class WorkProgress;

class WorkRunner : public QObject {
 public:
  explicit WorkRunner(QWidget* window);
  // Cancels the work and waits for it: nothing it uses may go first.
  ~WorkRunner() override;

  // Runs body on the worker, with a progress window (verb, files, bytes and
  // note as WorkProgress::Begin takes them); once it has ended, ended runs
  // on the window's thread with the worker's runtime status and detail log
  // (the worker joined, the progress window gone). False when no thread
  // could be had (nothing runs) or work runs already.
  [[nodiscard]] bool Start(const QString& verb, std::uint32_t files, std::uint64_t bytes,
                           const QString& note, std::function<void()> body,
                           std::function<void(StatusWord, const std::string&)> ended);
  // Called on the window's thread at each tick while work runs, and once
  // more when it has ended, before ended.
  void SetTick(std::function<void()> tick) { tick_ = std::move(tick); }

  [[nodiscard]] bool Running() const { return running_; }
  // The progress window while work runs (null otherwise).
  [[nodiscard]] WorkProgress* Progress() const;
  [[nodiscard]] Worker& worker() { return worker_; }
  void Cancel() { worker_.Cancel(); }

 private:
  void Ended(StatusWord status, const std::string& log);

  QWidget* window_;
  std::unique_ptr<WorkProgress> progress_;
  QTimer* timer_ = nullptr;
  // The end of the work, handed from the worker to the window's thread
  // without any object of the toolkit in between: the worker writes the
  // status and the log, then sets the flag (release); a short timer of the
  // window's thread sees the flag (acquire) and ends the work there.
  QTimer* end_poll_ = nullptr;
  std::atomic<bool> finished_{false};
  StatusWord end_status_ = kOk;
  std::string end_log_;
  std::function<void()> tick_;
  std::function<void(StatusWord, const std::string&)> ended_;
  bool running_ = false;
  Worker worker_;  // last: cancelled and joined before the rest goes
};
