// The backups window: every backup of the backup tree, newest first, with
// the file it was saved from, when it was made, its size and the action
// that made it. It restores the selected backups to their place or into a
// chosen folder (each through the guarded copy: a file there is backed up
// first, and the restore is journaled, so Undo puts it back), opens a
// backup's folder in the file manager, tells the space the tree takes, and
// removes the backups older than a number of days, only once the user has
// seen how many files and bytes that is and said yes. The tree's listing,
// the restores and the removals run on a worker, with the progress window:
// the window keeps painting and answering, its buttons off meanwhile.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actions/backup_tree.h"
#include "app/work_runner.h"

class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;
struct RestoreJob;

class BackupsWindow : public QDialog {
 public:
  // start_folder: where the journal and the backup tree live.
  BackupsWindow(QWidget* parent, std::string start_folder);
  ~BackupsWindow() override;

  // Lists the tree anew (on the worker); then runs once the list is shown.
  void Reload(std::function<void()> then = {});
  // Restores the selected backups to where they were saved from (to_folder
  // empty) or into to_folder; runs on the worker.
  void Restore(const std::string& to_folder);
  // Asks, then removes the backups older than the days in the spin box (on
  // the worker), and lists the tree anew.
  void RemoveOld();

  // For tests and for the main window.
  [[nodiscard]] const std::vector<BackupEntry>& Backups() const { return backups_; }
  [[nodiscard]] QTableWidget* Table() const { return table_; }
  [[nodiscard]] QSpinBox* Days() const { return days_; }
  [[nodiscard]] QString SpaceText() const;
  [[nodiscard]] QString StatusText() const;
  // Whether work (a listing, a restore, a removal) runs.
  [[nodiscard]] bool Busy() const { return busy_; }
  [[nodiscard]] bool Restored() const { return restored_; }

 protected:
  void reject() override;  // closes only when no restore runs

 private:
  std::vector<std::size_t> Selected() const;
  void SetBusy(bool busy);
  // Runs body on the worker (the buttons off meanwhile), then ended on this
  // thread; false, with a box, when no worker could be had (neither runs).
  // A worker whose runtime could not start is said in a box, and ended
  // does not run.
  [[nodiscard]] bool StartWork(const QString& verb, std::uint32_t files, const QString& note,
                               std::function<void()> body, std::function<void()> ended);
  // The listed backups in the table, the space they take, and a part of
  // the tree that could not be read.
  void ShowBackups(std::vector<BackupEntry> backups, const OsError& error);
  void OpenFolder();
  // The steps of Restore after the selection is checked: the job started on
  // the worker, journaled in the start folder (false when it could not
  // start), and, on this thread once it has ended, the tree listed anew and
  // the outcome said (a box lists the backups that were not restored).
  [[nodiscard]] bool StartRestore(const std::shared_ptr<RestoreJob>& job,
                                  const std::string& to_folder);
  void RestoreFinished(const std::shared_ptr<RestoreJob>& job);

  std::string start_folder_, root_;
  std::vector<BackupEntry> backups_;
  QTableWidget* table_ = nullptr;
  QLabel* space_ = nullptr;
  QLabel* status_ = nullptr;
  QSpinBox* days_ = nullptr;
  std::vector<QPushButton*> buttons_;
  WorkRunner* runner_ = nullptr;  // a child of the window: its work off its thread
  bool busy_ = false;
  bool restored_ = false;
};
