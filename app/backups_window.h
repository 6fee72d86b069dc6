// The backups window: every backup of the backup tree, newest first, with
// the file it was saved from, when it was made, its size and the action
// that made it. It restores the selected backups to their place or into a
// chosen folder (each through the guarded copy: a file there is backed up
// first, and the restore is journaled, so Undo puts it back), opens a
// backup's folder in the file manager, tells the space the tree takes, and
// removes the backups older than a number of days, only once the user has
// seen how many files and bytes that is and said yes. Restores run on a
// worker, with the progress window.
#pragma once

#include <QDialog>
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

  // Lists the tree anew.
  void Reload();
  // Restores the selected backups to where they were saved from (to_folder
  // empty) or into to_folder; runs on the worker.
  void Restore(const std::string& to_folder);
  // Asks, then removes the backups older than the days in the spin box.
  void RemoveOld();

  // For tests and for the main window.
  [[nodiscard]] const std::vector<BackupEntry>& Backups() const { return backups_; }
  [[nodiscard]] QTableWidget* Table() const { return table_; }
  [[nodiscard]] QSpinBox* Days() const { return days_; }
  [[nodiscard]] QString SpaceText() const;
  [[nodiscard]] QString StatusText() const;
  [[nodiscard]] bool Busy() const { return busy_; }
  [[nodiscard]] bool Restored() const { return restored_; }

 protected:
  void reject() override;  // closes only when no restore runs

 private:
  std::vector<std::size_t> Selected() const;
  void SetBusy(bool busy);
  void OpenFolder();
  // The steps of Restore after the selection is checked: the job started on
  // the worker, journaled in the start folder (false when it could not
  // start), and, on this thread once it has ended, the tree listed anew and
  // the outcome said (a box lists the backups that were not restored).
  [[nodiscard]] bool StartRestore(const std::shared_ptr<RestoreJob>& job,
                                  const std::string& to_folder);
  void RestoreFinished(const RestoreJob& job);

  std::string start_folder_, root_;
  std::vector<BackupEntry> backups_;
  QTableWidget* table_ = nullptr;
  QLabel* space_ = nullptr;
  QLabel* status_ = nullptr;
  QSpinBox* days_ = nullptr;
  std::vector<QPushButton*> buttons_;
  WorkRunner* runner_ = nullptr;  // a child of the window: the restore off its thread
  bool busy_ = false;
  bool restored_ = false;
};
