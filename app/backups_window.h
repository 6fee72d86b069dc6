// The backups window: every backup of the backup tree, newest first, with
// the file it was saved from, when it was made, its size, where it was
// saved and the action that made it; searched as one types (the file's
// path or the backup's), sorted by any column, and, sorted by time, grouped
// under a row per day. It restores the selected backups to their place or into a
// chosen folder (each through the guarded copy: a file there is backed up
// first, and the restore is journaled, so Undo puts it back), opens a
// backup's folder in the file manager, tells the space the tree takes, and
// removes the backups older than a number of days, only once the user has
// seen how many files and bytes that is and said yes. The tree's listing,
// the restores and the removals run on a worker, with the progress window:
// the window keeps painting and answering, its buttons off meanwhile. It
// also sets the tree's keep policy, which the main window applies after
// each of its actions (StartBackupUpkeep).
#pragma once

#include <QDialog>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actions/backup_tree.h"
#include "app/work_runner.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeView;
class BackupHistoryModel;
struct RestoreJob;

// The keep policy of the backup tree, remembered in start_folder's view.ini
// ("backups/keep_days", "backups/keep_gb": absent or 0 when off).
[[nodiscard]] BackupKeep ReadBackupKeep(const std::string& start_folder);
void WriteBackupKeep(const std::string& start_folder, const BackupKeep& keep);

// Removes what the keep policy of start_folder does not keep and says it
// ("Backups: removed 12 older than 30 days (45 MB)"), "" when the policy is
// off or nothing went. Blocks on the tree: call it off the window's thread.
[[nodiscard]] QString ApplyBackupPolicy(const std::string& start_folder);
// The bytes the backup tree holds. Blocks on the tree.
[[nodiscard]] std::uint64_t BackupTreeBytes(const std::string& start_folder);
// The status area's hint once the tree holds more than 1 GB
// ("Backups hold 6.2 GB: Edit > Backups…"), "" below that.
[[nodiscard]] QString BackupTreeHint(std::uint64_t bytes);

// Starts, on a worker of its own (a child of window), the keep policy of
// start_folder (ApplyBackupPolicy) and the tree's size; once done, said runs
// on window's thread with the lines for the status area (none: nothing to
// say). False when one still runs for window or no thread could be had.
bool StartBackupUpkeep(QWidget* window, const std::string& start_folder,
                       std::function<void(const QStringList&)> said);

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

  // The columns of the list.
  enum Column { kTimeColumn, kSizeColumn, kFileColumn, kBackupColumn, kActionColumn, kColumns };

  // For tests and for the main window.
  [[nodiscard]] const std::vector<BackupEntry>& Backups() const { return backups_; }
  [[nodiscard]] QTreeView* View() const { return view_; }
  [[nodiscard]] QLineEdit* Search() const { return search_; }
  [[nodiscard]] QSpinBox* Days() const { return days_; }
  [[nodiscard]] QCheckBox* KeepDays() const { return keep_days_; }
  [[nodiscard]] QSpinBox* KeepDaysValue() const { return keep_days_value_; }
  [[nodiscard]] QCheckBox* KeepSize() const { return keep_size_; }
  [[nodiscard]] QSpinBox* KeepSizeValue() const { return keep_gb_value_; }
  // The backups shown (indices into Backups()), top to bottom, and the day
  // rows' titles (none when the list is not grouped).
  [[nodiscard]] std::vector<std::size_t> Shown() const;
  [[nodiscard]] QStringList DayTitles() const;
  // "N of M backups shown".
  [[nodiscard]] QString ShownText() const;
  // A backup's cell as shown ("" when it is not shown).
  [[nodiscard]] QString Cell(std::size_t backup, Column column) const;
  // Selects exactly these backups (those shown); the selected ones, in list order.
  void SelectBackups(const std::vector<std::size_t>& backups);
  [[nodiscard]] std::vector<std::size_t> Selected() const;
  // Sorts as a click on the column's header does.
  void SortBy(Column column, Qt::SortOrder order);
  [[nodiscard]] QString SpaceText() const;
  [[nodiscard]] QString StatusText() const;
  // Whether work (a listing, a restore, a removal) runs.
  [[nodiscard]] bool Busy() const { return busy_; }
  [[nodiscard]] bool Restored() const { return restored_; }

 protected:
  void reject() override;  // closes only when no restore runs

 private:
  void SetBusy(bool busy);
  // The keep policy's boxes, read from and written to view.ini.
  void LoadKeep();
  void SaveKeep();
  // Before and after the list is rebuilt: the selected backups (by path)
  // kept selected, expanded, the day rows spanning, the first in view.
  void RememberSelection();
  void RestoreSelection();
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
  BackupHistoryModel* model_ = nullptr;
  QTreeView* view_ = nullptr;
  QLineEdit* search_ = nullptr;
  QLabel* shown_ = nullptr;
  QLabel* space_ = nullptr;
  QLabel* status_ = nullptr;
  QSpinBox* days_ = nullptr;
  QCheckBox* keep_days_ = nullptr;
  QSpinBox* keep_days_value_ = nullptr;
  QCheckBox* keep_size_ = nullptr;
  QSpinBox* keep_gb_value_ = nullptr;
  std::vector<std::string> remembered_;  // the selected backups' paths across a rebuild
  bool remembering_ = false;             // taken, and not yet given back
  std::vector<QPushButton*> buttons_;
  WorkRunner* runner_ = nullptr;  // a child of the window: its work off its thread
  bool busy_ = false;
  bool restored_ = false;
};
