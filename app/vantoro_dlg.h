// The main window: two folders in read-only edit boxes with their "..."
// buttons, the two sides' rows in columns (name, size, date, time and
// marker), five buttons and the menu bar.
// It owns the view state the commands share: the exact bytes of both folders
// and the row records (each row's exact name, what its files were, its
// marker). The controls only ever show display text rendered from them.
#pragma once

#include <QDateTime>
#include <QLabel>
#include <QStatusBar>
#include <QString>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "actions/pass_preview.h"
#include "actions/pass_table.h"
#include "actions/bulk_passes.h"
#include "actions/journal.h"
#include "actions/process_runner.h"
#include "actions/viewing.h"
#include "actions/worker.h"
#include "app/framework.h"
#include "app/program_failure.h"
#include "app/row_model.h"
#include "app/tree_model.h"
#include "app/work_progress.h"
#include "app/work_runner.h"
#include "compare/sub_folders.h"
#include "compare/content_pass.h"
#include "compare/far_link.h"
#include "compare/tree_scan.h"
#include "compare/view_rows.h"
#include "history/goto_history.h"
#include "runtime/memory/str_desc.h"

// The listings of the folders, the file actions (a copy, a delete, the
// passes, the exports) and the line comparison run on a worker
// (actions/worker.h), never on the window's thread: the window keeps
// painting and answering. While work runs, every
// command that would act on the rows or the folders is disabled and ignored
// (the lists can still be looked through), keys that would end the window
// do nothing, and rows the work rebuilt come back to the window a few times
// a second. Closing the window cancels the work and closes once it stopped.
class CVantoroDlg : public CDialog {
 public:
  explicit CVantoroDlg(QWidget* parent = nullptr);
  // Cancels work still running and waits for it.
  ~CVantoroDlg() override;

  bool Dispatch(int id, Notify code) override;

  // Shows the comparison of two folders (exact bytes); nothing happens when
  // both are the folders shown already. The pair is taken at once (its
  // folders shown) and listed on the worker; the rows shown until then stay
  // until its own rows replace them, and stay for good when the listing is
  // cancelled (the folders shown before come back then).
  void FillViews(StrDesc left_folder, StrDesc right_folder);
  // Lets the user choose the folder of a side (kIdBrowseLeft or kIdBrowseRight).
  void BrowseForSide(int side_button);
  // The About box, with text as the sixth value.
  void ShowAbout(StrDesc text);
  // The pair the window opens at start instead of the first bookmark (exact
  // bytes, from the command line); call it before the window is created.
  void SetStartPair(std::string left, std::string right);
  // How far folders ("host:/path", "ssh://host/path") are reached: the ssh
  // command and the far program (ssh and vantoro-compare unless set).
  void SetFarCommands(FarCommands commands);
  // Lists both folders again (on the worker), keeping the selected name
  // selected and the view where it was once the listing has ended.
  void Refresh();
  // What the status area says: the selected row's two files and what
  // differs, the last action or problem, and the counts of each marker.
  [[nodiscard]] QString DetailsText() const;
  [[nodiscard]] QString StatusText() const;
  [[nodiscard]] QString CountsText() const;

  // The view state, for the commands and for tests.
  const std::string& LeftFolder() const { return left_folder_; }
  const std::string& RightFolder() const { return right_folder_; }
  // Each row's line of a side (its fields as one text), rendered from its
  // record (empty where the side shows none), and the name it shows.
  std::vector<std::string> LeftLines() const { return Lines(true); }
  std::vector<std::string> RightLines() const { return Lines(false); }
  std::vector<std::string> LeftNames() const { return Names(true); }
  std::vector<std::string> RightNames() const { return Names(false); }
  const RowSet& Rows() const { return rows_; }
  // Each side's view of the rows (its columns of the one model).
  QTreeView* LeftList() const { return left_list_; }
  const HistoryList& History() const { return history_list_; }
  QTreeView* RightList() const { return right_list_; }
  // Whether work runs off the window's thread, and its progress window (null
  // when none runs).
  [[nodiscard]] bool Busy() const { return runner_->Running(); }
  // Whether a program started from the window (the opener, the viewer) is
  // still watched for a failure of its own.
  [[nodiscard]] bool Watching() const { return !watched_.empty(); }
  // How long a started program is watched for a failure of its own (tests
  // shorten it). A comparison's viewer still running then is waited for
  // without a word, and its report removed once it has ended.
  void SetWatchForMs(qint64 ms) { watch_for_ms_ = ms; }
  WorkProgress* Progress() const { return runner_->Progress(); }

  // While work runs: the work is cancelled and the window closes once it
  // has stopped.
  void reject() override;

 protected:
  bool OnInitDialog() override;
  // While work runs, keys that would end the window (Enter, Esc) do nothing.
  void keyPressEvent(QKeyEvent* event) override;
  // The lists take the room the window gains or loses, side by side and
  // equal in width; the status area keeps the bottom.
  void OnSize(int width, int height) override;
  // A folder dragged onto a column: taken as that side's folder.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void DoDataExchange(DataExchange* dx) override;

 private:
  // The message table: every command and notification of the window.
  static const MessageEntry<CVantoroDlg> kMessageTable[35];

  void OnBrowse(int id);
  void OnOpenLeft(int id);
  void OnOpenRight(int id);
  void OnLeftSelection(int id);
  void OnRightSelection(int id);
  void OnCopy(int id);
  void OnCompare(int id);
  void OnDelete(int id);
  void OnAbout(int id);
  void OnExit(int id);
  void OnEditHistory(int id);
  void OnBulk(int id);
  void OnExport(int id);
  void OnGoto(int id);
  void OnSysCommand(int id);
  void OnPaint(int id);
  void OnQueryDragIcon(int id);
  void OnRefresh(int id);
  void OnDifferencesOnly(int id);
  void OnWholeTree(int id);
  void OnCompareContents(int id);
  void OnForgetChecks(int id);
  void OnComparisonRules(int id);
  void OnMessages(int id);
  // Every status line said in this run, one a line, each after its time.
  [[nodiscard]] QString MessagesText() const;
  // The status line after a listing compared its pairs by their bytes.
  void TellContentsCompared(const ContentsOutcome& compared);
  // Adds to the status line how many names only the Unicode-form rule
  // (off) would pair with a name of the other side.
  void TellFormTwins(std::uint64_t twins);
  void OnSubFolders(int id);
  void OnUpFolder(int id);
  void OnLegend(int id);
  // The View menu and the status area under the lists.
  void BuildViewMenu();
  void BuildStatusArea();
  // The status area anew: the selected row, the counts.
  void ShowRowDetails();
  void ShowCounts();
  // One line in the status bar: what was done, or why not.
  void Tell(const QString& text);
  // A pair whose sides are one folder, or one inside the other, lets
  // nothing be copied or deleted between them: its copies, deletes and
  // passes are off (the buttons and items disabled, their commands ignored)
  // until another pair is shown. PairOverlaps asks the disk again while the
  // pair still counts as apart (a link may have been turned meanwhile).
  [[nodiscard]] bool PairOverlaps();
  [[nodiscard]] QString PairWarning() const;
  void GuardPairCommands();
  // The steps of showing a pair (app/pair_listing.cpp), in the order they
  // run. The folders are listed on the worker, never on this thread.
  // Whether the columns show exactly this pair (exact bytes) already.
  [[nodiscard]] bool ShowsPairAlready(StrDesc left_folder, StrDesc right_folder) const;
  // What follows a listing, once it has ended: whether the pair was listed
  // (false when the listing was cancelled or could not start, and the pair
  // shown before it is shown again).
  using AfterListing = std::function<void(bool listed)>;
  // FillViews with the step that follows it. again lists the pair even when
  // it is the one shown (F5): the selected name and the view's place are
  // found again in the new rows, and the status line says it was listed
  // again. While other work runs, the pair is shown once it has ended, and
  // a listing in flight is cancelled first (the latest pair wins); nothing
  // happens when it is the pair being listed.
  void ShowPair(std::string left, std::string right, bool again, AfterListing then);
  // What listing a pair on the worker hands back: the rows, in a set of the
  // work's own (moved into the window's on this thread), what the listing
  // came to, whether each folder named is a folder, and how the two lie.
  struct PairListing {
    RowSet rows;
    RowPass pass{};
    bool contents = false;     // the pairs of one size were compared by their bytes
    ContentsOutcome compared;  // what that comparison came to
    bool is_folder[2] = {true, true};
    FolderOverlap overlap = FolderOverlap::kApart;
    std::shared_ptr<FarPair> ended;  // the far links of the pair shown before: ended first
    std::shared_ptr<FarPair> far;    // the far links opened for this pair
    std::string far_trouble;                // why a far folder could not be listed, in words
  };
  // On the worker: both folders listed and looked at; reads nothing of the window.
  static void ListPairOnWorker(const std::string& left, const std::string& right,
                               PairListing* out);
  // The pair becomes the shown one at once: its folders and their display
  // text (the rows shown stay until the listing hands back its own). The
  // pair shown before is kept, to come back when the listing is cancelled.
  void TakePair(const std::string& left, const std::string& right);
  void BringBackPairBefore();
  // On this thread once the listing has ended: a cancelled one leaves the
  // rows and brings back the folders shown before; else the rows are taken,
  // what they came to is said, the counts and the selected row are shown
  // anew and the whole tree is listed when it is shown; then follows.
  void ListingEnded(PairListing* listing, bool again, const AfterListing& then);
  // Moves the listed rows into the window's (their hooks stay); the killed
  // copies' files found there are kept for the first action in each folder.
  void TakeListedRows(PairListing* listing);
  // F5: the selected row's name and the view's place, to find them again
  // in the rows listed anew.
  struct PlaceInRows {
    std::string name;
    int scrolled = 0;
  };
  [[nodiscard]] PlaceInRows Place() const;
  void GoBackTo(const PlaceInRows& place);
  // The status bar's line after a listing that was cancelled.
  [[nodiscard]] static QString ListingCancelledText();
  // Says in the status bar (and, for a folder that cannot be read, in a
  // box) why a side shows nothing; true when either folder is missing or
  // unreadable (its rows are then not shown: nothing false is said).
  bool TellFolderTrouble(const PairListing& listing);
  // When a listing was refused (no memory for it): no rows, and the status
  // bar and a box say so; true then.
  bool TellListingRefused(const RowPass& pass);
  // Says what the listing came to; rows that do not stand for the whole
  // pair (a listing stopped early, a folder missing or unreadable) go.
  void TellFillOutcome(const PairListing& listing);
  // The status bar and a box: the listing stopped early with status.
  void TellPartialListing(StatusWord status);
  // Guards the pair's commands by how its folders lie, and says the
  // overlap or the number of rows.
  void TellPairCompared(FolderOverlap overlap);
  // No rows, and the pair counts as not shown (choosing it lists it anew).
  void DropRows();
  // Adds to the status line's end; while a pair is being listed, after the
  // line the listing will say.
  void AddToStatus(const QString& addition);
  // Refresh with the step that follows it.
  void RefreshThen(AfterListing then);
  // The sub-folders chosen among (listed on the worker) and opened.
  void ChooseSubFolder(const std::vector<SubFolder>& subs);
  // Opens the pair as choosing it does (same exact-bytes path).
  void OpenPair(const std::string& left, const std::string& right);
  // Programs started from the window (the opener, the viewer, the file
  // manager) watched for a few seconds: one that fails says so in one line,
  // in a box with the program's own output in its details and in the status
  // line. A report the program shows is the window's until it is removed:
  // at once when the viewer fails, when the viewer ends after the watch
  // (one that ended well within it may have handed the file to a program
  // already running, which reads it later), at the window's exit at the
  // latest.
  void Watch(const WatchedProgram& program, StartedFor started, const ReportFile& report = {});
  void CheckWatchedPrograms();
  // Shows a comparison's report in the text viewer, watched; a failure
  // (but a cancel) in a box.
  void ShowReport(StatusWord status, const std::string& report);
  // Compare over two or more selected rows: every row with both files, one
  // report; false when fewer are selected (the one-row compare serves).
  bool CompareSelectedRows();
  // Runs body on the worker with the progress window (verb, files and bytes
  // to do), and done on this thread once it has ended; false, with a box,
  // when no worker could be had (then neither runs).
  bool StartWork(const QString& verb, std::uint32_t files, std::uint64_t bytes,
                 std::function<void()> body, std::function<void()> done,
                 const QString& bytes_note = {});
  // StartWork for an action that changes files: recorded in the journal of
  // the start folder as the kind with its words; a journal that cannot be
  // written is said after the action's own line.
  bool StartJournaledWork(ActionKind kind, const std::string& what, const QString& verb,
                          std::uint32_t files, std::uint64_t bytes, std::function<void()> body,
                          std::function<void()> done, const QString& bytes_note = {});
  // The folder the journal and the backup tree live in (the start folder).
  [[nodiscard]] std::string StartFolderBytes() const;
  // Settles, at the start, the actions a kill cut short, and says so.
  void SettleCutShortActions();
  // Undo (redo false) or Redo on the worker, then the pair listed again.
  void UndoOrRedo(bool redo);
  void OnUndo(int id);
  void OnRedo(int id);
  void OnBackups(int id);
  // On this thread once the work has ended: its rows and detail log taken
  // in, the commands enabled, then its done.
  void WorkFinished(StatusWord runtime_status, const std::string& detail_log);
  // Writes the rows the work handed back and shows them.
  void TakeHandedRows();
  // The box after a copy or a delete that failed or was cancelled.
  void ShowActionResult(StatusWord status);
  // The listener of a pass on the worker: it tells the progress window which
  // file the pass is on.
  PassListener WorkListener();
  // The second half of the bulk and export commands, after their count.
  void CopyPass(const PassEntry& pass, std::uint32_t n, std::uint64_t bytes,
                std::shared_ptr<const PassPreview> preview);
  void ExportPass(const PassEntry& pass, std::uint32_t n, std::uint64_t bytes);
  void SelectInStep(QTreeView* from, QTreeView* to);
  // The selected row of a list, or -1.
  int SelectedRow(QTreeView* list) const;
  // Shows a replaced row's new fields on both sides.
  void ShowReplacedRow(std::uint32_t row);
  std::vector<std::string> Lines(bool left) const;
  std::vector<std::string> Names(bool left) const;
  // Removes the temporary files killed copies left in a compared folder,
  // once, before the first action works there.
  // What a piece of work acts on, copied when it starts on the window's
  // thread: the work never reads the window's members (the rows are read
  // through PassRows and changed only through the hand-back).
  struct WorkInput {
    std::string left, right;                // the folders' exact bytes
    std::vector<std::string> leftovers[2];  // killed copies' files to sweep first
    // Removes the leftovers it carries (on the worker).
    void SweepLeftovers();
  };
  // The whole tree a piece of work acts on: a copy of the one shown (the
  // window keeps showing it meanwhile), handed back when the work ends;
  // null when the window shows one level.
  [[nodiscard]] std::shared_ptr<TreeScan> TreeForWork() const;
  // A pass's count or copy on the worker: over the tree when one is given,
  // else over the rows.
  std::uint32_t RunPassOver(const PassEntry& pass, bool count_only, StrDesc target,
                            const WorkInput& input, TreeScan* tree, const PassListener* listener,
                            PassOutcome* outcome);
  // The whole tree (Ctrl+T): the views switched between the rows and the
  // tree, the tree listed on the worker (Cancel keeps what was shown), a
  // tree the work changed taken back with the folders open as they were,
  // the selected item of a side, and the actions on a tree's row.
  void ShowWholeTree(bool on);
  void ScanTree();
  void TakeTree(TreeScan&& tree);
  // TakeTree of a tree whose counts the worker has made already (a scan's):
  // not counted again on this thread.
  void TakeTree(TreeScan&& tree, bool recount);
  // The first part of a tree being listed (app/tree_mode.cpp), handed from
  // the worker to this thread: the worker writes it, then sets the flag
  // (release); a short timer of this thread sees the flag (acquire), takes
  // it and shows it while the rest is listed.
  struct TreeFirstPart;
  std::shared_ptr<TreeFirstPart> tree_first_part_;
  QTimer* tree_part_poll_ = nullptr;
  void TakeTreeFirstPart();
  // A tree not listed whole (a first part, or what a cancelled listing
  // left) is shown, never acted on: the commands that act on it are off,
  // and each refuses, saying so, when it is given anyway. True then.
  bool RefuseTreeNotWhole();
  void GuardTreeNotWhole();
  [[nodiscard]] bool SelectedTreeItem(QTreeView* list, TreeModel::Item* item) const;
  // Runs change (a new shape of the tree's model) keeping the open folders
  // open and the chosen item chosen where it is still shown.
  void ChangeTreeKeepingView(const std::function<void()>& change);
  // Chooses the rows of the records still shown, on both sides, the focus on
  // current_record's row (or the first of them); not the user's choice.
  void SelectRecords(const std::vector<std::uint32_t>& records, std::uint32_t current_record);
  void TreeCopy(bool to_right);
  void TreeDelete(bool left);
  void TreeFileAction(const TreeModel::Item& item, bool copy, bool to_right_or_left);
  [[nodiscard]] QString TreeDetails() const;
  // Where the window's view choices are remembered (the start folder's view.ini).
  [[nodiscard]] QString ViewSettingsPath() const;
  // The input of a piece of work; the leftovers of the sides asked for go
  // with it.
  [[nodiscard]] WorkInput InputForWork(bool left_leftovers, bool right_leftovers);
  // No row selected in either column (after rows were replaced).
  void ClearSelections();
  // The folder fields typed into: completion, Enter opens the folder typed
  // (true when the event was that Enter), a missing folder said under its
  // field (app/typed_paths.cpp).
  void SetUpTypedPaths();
  bool TypedPathKey(QObject* watched, QEvent* event);
  void OpenTypedPath(bool left, const QString& typed);
  void PlacePathProblems();
  QLabel* path_problems_[2] = {nullptr, nullptr};
  // The records of the rows selected (both sides show the same), in order.
  [[nodiscard]] std::vector<std::uint32_t> SelectedRecords() const;
  // Several rows at once: extended selection, the context menu, the Delete key.
  void SetUpRowSelection();
  void ShowRowMenu(QTreeView* list, bool left, const QPoint& at);
  // Open Containing Folder: the desktop's opener on the folder, watched.
  void OpenFolderOfFiles(const std::string& folder);
  // The tree's context menu on the row under the pointer (at index).
  void ShowTreeItemMenu(QTreeView* list, bool left, const QModelIndex& index, const QPoint& at);
  // The tree's row of that side deleted after a question (the Delete key,
  // the context menu): a file asked here, a folder by TreeDelete.
  void DeleteTreeRowAsked(bool left);
  void CopySelectedPaths(bool left);
  // ">>" / "<<" over two or more selected rows as one action after one
  // question; false when fewer are selected (the one-row copy serves).
  bool CopySelectedRows(bool to_right);
  // Delete over the selected rows' files of one side, as one action after a
  // question (asked for one row too when always_ask); false when it did not
  // apply (one row without always_ask, the tree, work running).
  bool DeleteSelectedRows(bool left, bool always_ask);
  // The rows and folders a bulk pass or an export runs on (rows handed back).
  PassRows PassOverRows(const WorkInput& input);
  // Asks "%s Files. Continue?" with the count; under it the pass's preview
  // (direction, copies, replacements and their bytes, where the backups go,
  // what it leaves and why) and every row in the details.
  bool AskToContinue(std::uint32_t count, const PassEntry& pass, const PassPreview& preview,
                     const QString& counted = QString());
  // What the pass will do with the rows shown (the whole tree when shown).
  [[nodiscard]] PassPreview PreviewOf(const PassEntry& pass) const;
  // The status bar's line after a pass: its counts and where the backups went.
  void TellPass(const QString& command, const PassOutcome& outcome,
                const PassPreview* preview = nullptr);
  // The box after a pass in which a copy failed or that was cancelled.
  void ShowPassSummary(const PassOutcome& outcome);
  // One warning box naming the folders a fill could not read whole.
  void TellUnreadFolders(const RowPass& pass);
  // Opens the selected row's file of one side with the program for its type.
  void OpenSideFile(bool left);
  // Reaps the programs started without waiting (the opener, the viewer) once
  // a second while any still runs, so that none stays a zombie until the next
  // start; the timer stops when none runs.
  void WatchStartedPrograms();
  void ClearRows();
  HistoryHost Host();
  // The "Go to" items anew from the history's entries.
  void BuildGotoMenu();

  HistoryList history_list_;  // the Goto entries as read from the history file, exact bytes
  QTreeView* right_list_ = nullptr;
  QTreeView* left_list_ = nullptr;
  QString left_path_;   // display text of the left folder
  QString right_path_;  // display text of the right folder
  QIcon icon_;

  std::string left_folder_, right_folder_;  // the folders' exact bytes
  bool filled_ = false;                     // the columns show left_folder_ and right_folder_
  FolderOverlap overlap_ = FolderOverlap::kApart;  // how the shown pair's folders lie
  // The rows of both sides, shown by the two views through one model.
  RowSet rows_;
  RowModel* model_ = nullptr;
  std::vector<std::string> leftovers_[2];  // killed copies' files in each folder, not yet removed
  // The whole tree, when shown: its folders and their rows, shown by both
  // views through one model (the views show the rows' model otherwise).
  bool whole_tree_ = false;
  // View > Compare Contents: every listing compares its pairs of one size by
  // their bytes (on the worker, with the start folder's cache of checks).
  bool compare_contents_ = false;
  // ">>" on a " << " row (and "<<" on " >> ") asks first, until the user
  // says not to (remembered; View > Comparison Rules... turns it on again).
  bool ask_older_over_newer_ = true;
  TreeScan tree_;
  std::string tree_pair_[2];  // the folders tree_ was listed from
  TreeModel* tree_model_ = nullptr;
  std::vector<std::pair<int, QAction*>> goto_items_;  // the "Go to" items and their ids
  bool syncing_selection_ = false;
  bool filling_ = false;      // rows are being replaced: no selection change of the user
  QTimer* reaper_ = nullptr;  // runs while started programs have not all been reaped

  // The work off the window's thread, with its progress, its result's
  // handling and the rows it handed back (written by the worker, taken here).
  WorkRunner* runner_ = nullptr;  // a child of the window
  bool close_when_done_ = false;  // the window was closed while work ran
  std::function<void()> work_done_;
  std::mutex handed_lock_;
  std::vector<std::pair<std::uint32_t, Row>> handed_;
  // The status area: the selected row's files, the last action, the counts.
  QLabel* details_ = nullptr;
  // The hint the empty lists show before any pair is chosen (one a side).
  QLabel* empty_hints_[2] = {nullptr, nullptr};
  void ShowEmptyHints();
  QStatusBar* status_bar_ = nullptr;
  QLabel* message_ = nullptr;
  QLabel* counts_ = nullptr;
  std::string start_left_, start_right_;
  bool start_pair_ = false;
  // The far folders of the pair shown stay linked while it is shown; the
  // next listing ends them on the worker, and the window's end ends them.
  std::shared_ptr<FarPair> far_pair_;
  FarCommands far_commands_;
  // Whether a folder of the pair shown is a far one (its text names another machine).
  [[nodiscard]] bool ShowsFarSide() const;
  // On the worker: the pair's far folders opened and registered, their
  // listings asked; false with listing->far_trouble when one cannot be.
  static bool OpenFarSides(const FarCommands& commands, const std::string& left,
                           const std::string& right, PairListing* listing);
  // Turns off what cannot work with a far folder yet (after GuardPairCommands).
  void GuardFarPair();
public:
  // True (after saying so in the status line) when the command acts on
  // files or their bytes and the pair shown has a far folder.
  bool RefusedOverSsh(int id, Notify code);
private:
  // The listing of a pair in flight: the pair on screen before it (shown
  // again when it is cancelled), the lines said before it started (a line
  // said meanwhile, by the command that asked for it, stays the last), what
  // is to be added after its own line, and a pair shown while work ran
  // (listed once the work has ended).
  struct ShownPair {
    std::string left, right;
    QString left_path, right_path;
    bool filled = false;
  };
  struct NextPair {
    std::string left, right;
    bool again = false;
    AfterListing then;
  };
  bool listing_ = false;
  ShownPair before_listing_;
  std::uint64_t tells_ = 0;  // lines said in the status bar so far
  QString status_full_;      // the status line as said (the bar may show it elided)
  std::vector<std::pair<QDateTime, QString>> said_;  // every line said, with its time
  void ShowStatusLine();
  std::uint64_t tells_before_listing_ = 0;
  QString added_;
  std::optional<NextPair> next_pair_;
  // The programs being watched, what each was started for, and since when.
  struct Watched {
    WatchedProgram program;
    StartedFor started;
    qint64 since_ms;
    std::string report;  // the path of the report it shows, or empty
  };
  std::vector<Watched> watched_;
  QTimer* watch_timer_ = nullptr;
  qint64 watch_for_ms_ = kWatchStartedForMs;
  // The comparison reports shown and not yet removed, each with its viewer
  // once the viewer is waited for without a word (else pid 0). When the
  // window goes, each viewer is watched no more and each report removed.
  struct ShownReport {
    WatchedProgram viewer;
    ReportFile report;
  };
  struct ShownReports {
    std::vector<ShownReport> items;
    ShownReports() = default;
    ShownReports(const ShownReports&) = delete;
    ShownReports& operator=(const ShownReports&) = delete;
    ~ShownReports();
  };
  ShownReports shown_reports_;
  // Removes the report at path from those shown (and from the disk).
  void RemoveShownReport(const std::string& path);
};
