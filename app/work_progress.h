// The progress of work running off the window's thread: a small window,
// not modal, that appears once the work has run half a second and shows
// what the work is doing to which file, the bytes done of the bytes to do,
// the files done of the count, the rate and the time left, with Cancel.
// The window's timer calls Update five times a second; it reads the
// worker's meter and step, never the work's data. Cancel (the button or
// Escape) asks the work to stop, inside a file too, and says it is stopping.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <deque>
#include <utility>

#include "actions/worker.h"

class QLabel;
class QProgressBar;
class QPushButton;

class WorkProgress : public QDialog {
 public:
  // One for all the work of a worker: its widgets are made once.
  WorkProgress(QWidget* parent, Worker* worker);

  // A new piece of work begins (the window is not shown yet). verb: what
  // the work does to its files ("Copying"); files and bytes: how many the
  // work will do (0 bytes: the work counts none, a busy bar shows); note:
  // what the bytes count besides the files ("backups included").
  void Begin(const QString& verb, std::uint32_t files, std::uint64_t bytes,
             const QString& note = {});
  // The work has ended: the window goes.
  void End();

  // Shows the dialog once the work has run long enough, and the work's
  // progress in it.
  void Update();
  // The texts shown, for tests: the file line, the amounts, the rate line.
  [[nodiscard]] QString Text() const;
  QPushButton* CancelButton() const { return cancel_; }

  // How long work runs before the dialog appears (500 ms; tests set 0).
  static void SetShowDelay(int milliseconds);

 protected:
  void reject() override;  // Escape and the title bar's close: Cancel

 private:
  void Cancel();

  Worker* worker_;
  QString verb_, note_;
  std::uint32_t files_;
  std::uint64_t bytes_;
  QElapsedTimer clock_;
  std::deque<std::pair<qint64, std::uint64_t>> samples_;  // (ms, bytes) of the last seconds
  QLabel* label_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* cancel_ = nullptr;
};
