// The whole tree as a Qt model, for the two sides' views: a row per folder
// (expandable) and per file, in the tree's order within each folder (its
// own files first, then its sub-folders), and the same columns as the
// one-level rows (RowModel): for each side its name, size, date, time and
// marker, the sides' columns interleaved (column 2 * field + 0 the left
// side's, + 1 the right side's). Both views share one model, so a folder
// opened on one side is the same index on the other. A file's fields are
// rendered from its record when a view asks for them; a folder's marker is
// " == ", " ++ ", " XX " or " <> " (something inside differs), and its
// tooltip counts what differs inside. A folder of a tree not yet listed
// whole (a pending folder inside) shows no " == " or " <> " and no count:
// its tooltip says it is being listed, a pending folder's size "listing…"
// ("not listed" once the listing was cancelled). With differences only,
// equal files and folders with nothing different inside are not shown.
#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <cstdint>
#include <span>
#include <vector>

#include "compare/entry_line.h"
#include "compare/tree_scan.h"

class TreeModel : public QAbstractItemModel {
 public:
  static constexpr std::uint32_t kFolderRow = 0xFFFFFFFFu;
  // What a row stands for: a file (its folder and its row there) or a folder
  // (file is kFolderRow).
  struct Item {
    std::uint32_t folder = 0;
    std::uint32_t file = kFolderRow;
    [[nodiscard]] bool IsFolder() const { return file == kFolderRow; }
  };

  TreeModel(const TreeScan* tree, QObject* parent);

  [[nodiscard]] QModelIndex index(int row, int column,
                                  const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QModelIndex parent(const QModelIndex& child) const override;
  [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                    int role = Qt::DisplayRole) const override;

  // The tree was replaced (begin before, end after).
  void Reset(bool begin);
  // Shows only what differs (or everything again).
  void SetDifferencesOnly(bool only);
  [[nodiscard]] bool DifferencesOnly() const { return differences_only_; }
  // The rows changed by an action (their records replaced, the counts
  // recounted): every row is told anew, nothing is hidden or shown.
  void RowsChanged();

  [[nodiscard]] Item ItemOf(const QModelIndex& index) const;
  // The index of an item (invalid when it is not shown).
  [[nodiscard]] QModelIndex IndexOf(const Item& item, int column = 0) const;

  // The texts of a side's fields of an item, as the columns show them.
  [[nodiscard]] QString FieldText(const Item& item, bool left, int field) const;
  // What differs inside a folder, for its tooltip and the status line:
  // "3 files differ inside: 1 newer on the left, 2 on the right only (12 KB)".
  [[nodiscard]] QString FolderSummary(std::uint32_t folder) const;

 private:
  void Pick();  // the shown files and sub-folders of every folder
  [[nodiscard]] int RowOfFolder(std::uint32_t folder) const;
  [[nodiscard]] std::span<const std::uint32_t> FilesOf(std::uint32_t folder) const;
  [[nodiscard]] std::span<const std::uint32_t> FoldersOf(std::uint32_t folder) const;

  const TreeScan* tree_;
  bool differences_only_ = false;
  // For each folder: the files shown (their rows, ascending) and the
  // sub-folders shown (in the tree's order), folder f's run of each array
  // from its start [f] to the start [f + 1]; where each folder stands among
  // its parent's shown sub-folders (one entry a folder).
  std::vector<std::uint32_t> files_, file_start_;
  std::vector<std::uint32_t> folders_, folder_start_;
  std::vector<std::uint32_t> place_;
  mutable LineCache cache_;
};
