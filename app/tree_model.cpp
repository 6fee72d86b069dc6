/*
 * Presents a listed tree of folders and their file rows as a Qt item model with both sides side by
 * side, each side taking kFieldCount columns. Pick flattens the shown rows of the whole tree into
 * flat arrays with per-folder runs. index, parent, rowCount and IndexOf answer from those arrays,
 * and each index's internal id packs the folder and the file row. Under each folder its shown
 * files come first and its shown sub-folders after them. A whole new tree is taken by Reset(true),
 * then the caller replaces the tree, then Reset(false) picks again, because Pick reads the tree
 * and must not run while the views still hold old indexes.
 */
#include "app/tree_model.h"

#include <QBrush>
#include <QLocale>
#include <algorithm>

#include "app/display_text.h"
#include "app/row_model.h"
#include "app/row_text.h"

namespace {

// An index's internal id: the folder in the high half, the file's row plus
// one in the low half (0 for the folder's own row).
quintptr IdOf(const TreeModel::Item& item) {
  // The folder's own row gets 0 and file j gets j + 1, so that file 0 stays apart from the folder
  // row; for example, folder 3 with file 0 gives (3 << 32) | 1.
  const std::uint64_t file = item.IsFolder() ? 0 : std::uint64_t{item.file} + 1;
  return static_cast<quintptr>((std::uint64_t{item.folder} << 32) | file);
}

TreeModel::Item ItemOfId(quintptr id) {
  const auto bits = static_cast<std::uint64_t>(id);
  TreeModel::Item item;
  item.folder = static_cast<std::uint32_t>(bits >> 32);
  const auto file = static_cast<std::uint32_t>(bits & 0xFFFFFFFFu);
  // A low half of 0 means the folder row; otherwise it is one past the file's row, so an id of (3
  // << 32) | 1 gives folder 3 with file 0.
  item.file = file == 0 ? TreeModel::kFolderRow : file - 1;
  return item;
}

// Uses English grouping and picks the singular only for exactly one, so 1234 gives "1,234 files"
// and 1 gives "1 file".
QString Count(std::uint64_t n, const char* one, const char* many) {
  return QLocale(QLocale::English, QLocale::UnitedStates).toString(static_cast<qulonglong>(n)) +
         QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

// Any marker not named here, including differences inside, shows as " <> ".
QString FolderMarkerText(StatusMarker m) {
  switch (m) {
    case kMarkerEqual:
      return QStringLiteral(" == ");
    case kMarkerLeftOnly:
      return QStringLiteral(" ++ ");
    case kMarkerRightOnly:
      return QStringLiteral(" XX ");
    case kMarkerNone:
      return QString();  // a folder inside is still pending: nothing is known yet
    default:
      return QStringLiteral(" <> ");
  }
}

}  // namespace

TreeModel::TreeModel(const TreeScan* tree, QObject* parent)
    : QAbstractItemModel(parent), tree_(tree) {
  Pick();
}

// Works like a counting sort. For example, take folder 0 as the root, folders 1 and 2 under it and
// folder 3 under 1. The counts make folder_start_ [0,2,1,0,0], which the prefix sum turns into
// [0,2,3,3,3]. With place_ 0, 1 and 0, folders_ becomes [1,2,3]. Siblings keep the order of their
// folder numbers.
void TreeModel::Pick() {
  // Two arrays for the whole tree, each folder's run in its place: a tree
  // of a million files is picked without a container per folder.
  const auto n = static_cast<std::uint32_t>(tree_->folders.size());
  std::size_t rows = 0;
  for (const TreeFolder& folder : tree_->folders) rows += folder.files.Count();
  files_.clear();
  files_.reserve(rows);
  file_start_.assign(n + 1, 0);
  folder_start_.assign(n + 1, 0);
  place_.assign(n, 0);
  for (std::uint32_t f = 0; f < n; ++f) {
    const TreeFolder& folder = tree_->folders[f];
    // Files are pushed in increasing j, so each folder's run is ascending, and IndexOf's binary
    // search relies on this.
    file_start_[f] = static_cast<std::uint32_t>(files_.size());
    for (std::uint32_t j = 0; j < folder.files.Count(); ++j) {
      const Row& row = folder.files.rows[j];
      // A row with neither side shown has no line in either view.
      if (!row.left_shown && !row.right_shown) continue;  // an emptied row
      if (differences_only_ && row.marker == kMarkerEqual) continue;
      files_.push_back(j);
    }
    // The root has no row of its own, since its children are the top level.
    if (f == 0) continue;
    if (differences_only_ && folder.marker == kMarkerEqual) continue;
    // Its place among its parent's shown sub-folders, counted at parent + 1.
    place_[f] = folder_start_[folder.parent + 1]++;
  }
  // Sets the end sentinel, so FilesOf of the last folder has a bound.
  file_start_[n] = static_cast<std::uint32_t>(files_.size());
  for (std::uint32_t f = 0; f < n; ++f) folder_start_[f + 1] += folder_start_[f];
  // A folder skipped above keeps place_ 0 and is never written here, which IndexOf checks for.
  folders_.assign(folder_start_[n], 0);
  for (std::uint32_t f = 1; f < n; ++f) {
    const TreeFolder& folder = tree_->folders[f];
    if (differences_only_ && folder.marker == kMarkerEqual) continue;
    folders_[folder_start_[folder.parent] + place_[f]] = f;
  }
}

std::span<const std::uint32_t> TreeModel::FilesOf(std::uint32_t folder) const {
  // A run's length is the next folder's start minus its own, so a folder with no shown files gives
  // an empty span.
  return {files_.data() + file_start_[folder], file_start_[folder + 1] - file_start_[folder]};
}

std::span<const std::uint32_t> TreeModel::FoldersOf(std::uint32_t folder) const {
  return {folders_.data() + folder_start_[folder],
          folder_start_[folder + 1] - folder_start_[folder]};
}

// Files come before sub-folders, so the row is the parent's shown files plus the folder's place;
// with 4 files and place 1, that is row 5.
int TreeModel::RowOfFolder(std::uint32_t folder) const {
  const std::uint32_t parent = tree_->folders[folder].parent;
  return static_cast<int>(FilesOf(parent).size() + place_[folder]);
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= columnCount()) return QModelIndex();
  std::uint32_t folder = 0;
  if (parent.isValid()) {
    const Item p = ItemOf(parent);
    if (!p.IsFolder()) return QModelIndex();
    folder = p.folder;
  }
  // An empty tree has no place_ entries, so nothing is indexed.
  if (folder >= place_.size()) return QModelIndex();
  const auto r = static_cast<std::size_t>(row);
  const std::span<const std::uint32_t> files = FilesOf(folder);
  const std::span<const std::uint32_t> folders = FoldersOf(folder);
  Item item;
  if (r < files.size()) {
    item.folder = folder;
    item.file = files[r];
  } else if (r - files.size() < folders.size()) {
    item.folder = folders[r - files.size()];
  } else {
    return QModelIndex();
  }
  return createIndex(row, column, IdOf(item));
}

QModelIndex TreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return QModelIndex();
  const Item item = ItemOf(child);
  std::uint32_t folder = item.folder;
  if (item.IsFolder()) folder = tree_->folders[item.folder].parent;
  // Top-level rows, whose folder is the root, have an invalid parent as Qt requires; a parent's
  // index always uses column 0.
  if (folder == 0 || folder == kNoTreeFolder) return QModelIndex();
  return createIndex(RowOfFolder(folder), 0, IdOf(Item{folder, kFolderRow}));
}

int TreeModel::rowCount(const QModelIndex& parent) const {
  // Only column 0 carries children, so other columns of a row report none.
  if (parent.column() > 0) return 0;
  std::uint32_t folder = 0;
  if (parent.isValid()) {
    const Item p = ItemOf(parent);
    if (!p.IsFolder()) return 0;
    folder = p.folder;
  }
  if (folder >= place_.size()) return 0;
  return static_cast<int>(FilesOf(folder).size() + FoldersOf(folder).size());
}

int TreeModel::columnCount(const QModelIndex&) const { return 2 * kFieldCount; }

bool TreeModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

TreeModel::Item TreeModel::ItemOf(const QModelIndex& index) const {
  // An invalid index stands for the root, matching index(), which reads an invalid parent as
  // folder 0.
  if (!index.isValid()) return Item{0, kFolderRow};
  return ItemOfId(index.internalId());
}

QModelIndex TreeModel::IndexOf(const Item& item, int column) const {
  // Returns an invalid index for a row that the filter hides or that lies outside the tree.
  if (item.folder >= place_.size()) return QModelIndex();
  if (item.IsFolder()) {
    if (item.folder == 0) return QModelIndex();
    const std::span<const std::uint32_t> siblings = FoldersOf(tree_->folders[item.folder].parent);
    const std::uint32_t at = place_[item.folder];
    // A hidden folder still has place_ 0, so the sibling at that place must be the folder itself.
    if (at >= siblings.size() || siblings[at] != item.folder) return QModelIndex();
    return createIndex(RowOfFolder(item.folder), column, IdOf(item));
  }
  const std::span<const std::uint32_t> files = FilesOf(item.folder);
  const auto it = std::lower_bound(files.begin(), files.end(), item.file);
  // A file hidden by the filter or emptied is missing from the run and gets no index.
  if (it == files.end() || *it != item.file) return QModelIndex();
  return createIndex(static_cast<int>(it - files.begin()), column, IdOf(item));
}

QString TreeModel::FieldText(const Item& item, bool left, int field) const {
  const TreeFolder& folder = tree_->folders[item.folder];
  if (item.IsFolder()) {
    // A folder absent on this side shows nothing on that side.
    if (!folder.on[left ? 0 : 1]) return QString();
    if (field == kFieldName) return ShownText(folder.Name());
    if (field == kFieldMarker) return FolderMarkerText(folder.marker);
    if (field == kFieldSize) {
      const int side = left ? 0 : 1;
      if (folder.link[side]) return QStringLiteral("link");
      if (folder.loop[side]) return QStringLiteral("loop");
      // A folder not yet listed reads as still listing, or as not listed once the listing was
      // cancelled.
      if (folder.pending) {
        return tree_->cancelled ? QStringLiteral("not listed") : QStringLiteral("listing…");
      }
      if (folder.outcome[side] == ListOutcome::kUnreadable) return QStringLiteral("unreadable");
    }
    return QString();
  }
  const Row& row = folder.files.rows[item.file];
  LineFields fields;
  // A row whose fields cannot be made, or which is not shown on this side, gives empty cells.
  if (RowLineFields(row, left ? kSideLeft : kSideRight, &cache_, &fields) != kOk ||
      !fields.shown) {
    return QString();
  }
  switch (field) {
    case kFieldName:
      return ShownText(folder.files.SideName(row, left));
    case kFieldSize:
      return QString::fromStdString(fields.size);
    case kFieldDate:
      return QString::fromStdString(fields.date);
    case kFieldTime:
      return QString::fromStdString(fields.time);
    default: {
      static constexpr const char* kMarkers[9] = {"",     " == ", " >> ", " << ", " ## ",
                                                  " ++ ", " XX ", " <> ", " != "};
      // Only markers 0 to 8 have text here; any other value shows empty.
      return fields.marker < 9 ? QString::fromLatin1(kMarkers[fields.marker]) : QString();
    }
  }
}

QString TreeModel::FolderSummary(std::uint32_t folder) const {
  const TreeFolder& f = tree_->folders[folder];
  const TreeCounts& c = f.inside;
  // While any folder inside is pending, only the side and the state of the listing are told,
  // without counts.
  if (c.pending_folders != 0) {
    // Nothing is counted of a tree not yet listed whole: no count would hold.
    const QString side = f.on[0] != f.on[1]
                             ? QStringLiteral("On the %1 only; ")
                                   .arg(f.on[0] ? QStringLiteral("left") : QStringLiteral("right"))
                             : QString();
    return side + (tree_->cancelled
                       ? QStringLiteral("not listed whole: the listing was cancelled (F5 lists "
                                        "the tree again)")
                       : QStringLiteral("listing…: what is inside is not known yet"));
  }
  if (f.on[0] != f.on[1]) {
    return QStringLiteral("On the %1 only: %2 (%3)")
        .arg(f.on[0] ? QStringLiteral("left") : QStringLiteral("right"),
             Count(c.files, "file", "files"), Count(c.differing_bytes, "byte", "bytes"));
  }
  // Equal files are taken out of all files, so 10 files with 7 equal gives 3 that differ.
  const std::uint64_t differ = c.files - c.equal;
  if (c.Differences() == 0) {
    return QStringLiteral("Everything inside is equal: %1").arg(Count(c.files, "file", "files"));
  }
  QStringList parts;
  if (c.left_newer != 0) parts << QStringLiteral("%1 newer on the left").arg(c.left_newer);
  if (c.right_newer != 0) parts << QStringLiteral("%1 newer on the right").arg(c.right_newer);
  if (c.left_only != 0) parts << QStringLiteral("%1 on the left only").arg(c.left_only);
  if (c.right_only != 0) parts << QStringLiteral("%1 on the right only").arg(c.right_only);
  if (c.adapted != 0) parts << QStringLiteral("%1 with an adapted copy").arg(c.adapted);
  if (c.same_time_differs != 0) {
    parts << QStringLiteral("%1 of the same time but different bytes").arg(c.same_time_differs);
  }
  QString text = QStringLiteral("%1 differ inside").arg(Count(differ, "file", "files"));
  if (!parts.isEmpty()) text += QStringLiteral(": ") + parts.join(QStringLiteral(", "));
  text += QStringLiteral(" (%1)").arg(Count(c.differing_bytes, "byte", "bytes"));
  // Folders present on one side only are counted across both sides together.
  if (c.left_only_folders + c.right_only_folders != 0) {
    text += QStringLiteral("; %1 on one side only")
                .arg(Count(c.left_only_folders + c.right_only_folders, "folder", "folders"));
  }
  if (c.unreadable_folders != 0) {
    text += QStringLiteral("; %1 cannot be read")
                .arg(Count(c.unreadable_folders, "folder", "folders"));
  }
  return text;
}

QVariant TreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() >= columnCount()) return QVariant();
  const Item item = ItemOf(index);
  // Ids of a different tree can reach this, so a folder out of range gives no data.
  if (item.folder >= tree_->folders.size()) return QVariant();
  const bool left = RowModel::LeftColumn(index.column());
  const RowField field = RowModel::FieldOf(index.column());
  const TreeFolder& folder = tree_->folders[item.folder];
  switch (role) {
    case Qt::DisplayRole:
      return FieldText(item, left, field);
    case Qt::ToolTipRole:
      if (item.IsFolder()) {
        return ExactText(folder.path) + QStringLiteral("/\n") + FolderSummary(item.folder);
      }
      return RowToolTip(folder.files, item.file);
    case Qt::TextAlignmentRole:
      // Alignment is taken from the header so that cells line up under their headings.
      return headerData(index.column(), Qt::Horizontal, role);
    case Qt::BackgroundRole: {
      QColor colour;
      if (item.IsFolder()) {
        // A folder with differences inside, or one absent on this side, gets no colour; the rows
        // inside carry the colour instead.
        if (folder.on[left ? 0 : 1] && folder.marker != kMarkerDiffersInside) {
          colour = MarkerColour(folder.marker, left);
        }
      } else {
        const Row& row = folder.files.rows[item.file];
        if (Shown(row, left)) colour = MarkerColour(row.marker, left);
      }
      return colour.isValid() ? QVariant(QBrush(colour)) : QVariant();
    }
    default:
      return QVariant();
  }
}

QVariant TreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) {
    return QAbstractItemModel::headerData(section, orientation, role);
  }
  return RowModel::ColumnHeader(section, role);
}

void TreeModel::Reset(bool begin) {
  if (begin) {
    beginResetModel();
    return;
  }
  // The caller replaces the tree between the begin call and this one, so Pick reads the new tree.
  Pick();
  endResetModel();
}

void TreeModel::SetDifferencesOnly(bool only) {
  // Setting the same value again does nothing and so avoids a needless reset.
  if (only == differences_only_) return;
  beginResetModel();
  differences_only_ = only;
  Pick();
  endResetModel();
}

void TreeModel::RowsChanged() {
  // Every shown row's fields and tooltip may have changed; the shape stays.
  emit layoutAboutToBeChanged();
  emit layoutChanged();
}
