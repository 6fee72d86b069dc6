/*
 * Runs one piece of work at a time on the worker and brings its end back to the window's thread.
 * Start hands the body to the worker with an end callback that stores status and log, then sets
 * finished_ with release; a 5 ms poll timer reads it with acquire and calls Ended. A 200 ms timer
 * runs the tick and updates the progress window while running_ holds. Ended joins the worker,
 * stops the tick, ticks once more, hides the progress window, then runs the saved ended.
 */
#include "app/work_runner.h"

#include <QTimer>
#include <QWidget>

#include "app/work_progress.h"

namespace {

constexpr int kTickMs = 200;  // five times a second
constexpr int kEndPollMs = 5;  // how soon the end of the work is taken

}  // namespace

WorkRunner::WorkRunner(QWidget* window) : QObject(window), window_(window) {
  timer_ = new QTimer(this);
  timer_->setInterval(kTickMs);
  connect(timer_, &QTimer::timeout, this, [this] {
    if (tick_) tick_();
    if (running_) progress_->Update();
  });
  end_poll_ = new QTimer(this);
  end_poll_->setInterval(kEndPollMs);
  connect(end_poll_, &QTimer::timeout, this, [this] {
    if (!finished_.load(std::memory_order_acquire)) return;
    end_poll_->stop();
    finished_.store(false, std::memory_order_relaxed);
    Ended(end_status_, end_log_);
  });
}

WorkRunner::~WorkRunner() {
  worker_.Cancel();
  worker_.Join();
}

bool WorkRunner::Start(const QString& verb, std::uint32_t files, std::uint64_t bytes,
                       const QString& note, std::function<void()> body,
                       std::function<void(StatusWord, const std::string&)> ended) {
  if (running_) return false;
  finished_.store(false, std::memory_order_relaxed);
  const bool started =
      worker_.Start(std::move(body), [this](StatusWord status, const std::string& log) {
        end_status_ = status;
        end_log_ = log;
        finished_.store(true, std::memory_order_release);
      });
  if (!started) return false;
  end_poll_->start();
  running_ = true;
  ended_ = std::move(ended);
  // The progress window is made at the first Start and reused afterwards.
  if (progress_ == nullptr) progress_ = std::make_unique<WorkProgress>(window_, &worker_);
  progress_->Begin(verb, files, bytes, note);
  timer_->start();
  return true;
}

WorkProgress* WorkRunner::Progress() const { return running_ ? progress_.get() : nullptr; }

void WorkRunner::Ended(StatusWord status, const std::string& log) {
  worker_.Join();
  timer_->stop();
  if (tick_) tick_();
  progress_->End();
  running_ = false;
  // Moved out and cleared before the call, with running_ already false, so ended may call Start
  // again without overwriting the function that is running.
  std::function<void(StatusWord, const std::string&)> ended = std::move(ended_);
  ended_ = nullptr;
  if (ended) ended(status, log);
}
