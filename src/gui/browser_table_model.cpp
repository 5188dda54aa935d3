/*
 * Keeps the browser rows in the order of the chosen column and maps each entry index to the row
 * that shows it. That map lets selections and persistent indexes follow entries across a sort. The
 * filter proxy on top decides only which rows are shown; sort requests made on it are passed
 * straight to the table model.
 */
#include "gui/browser_table_model.h"

#include <algorithm>
#include <numeric>

namespace omf::gui {

void BrowserTableModel::SetRows(std::vector<app::BrowserRow> rows) {
  // A full reset: views and the proxy drop every index and read the rows again, now in the current
  // sort order.
  beginResetModel();
  rows_ = std::move(rows);
  Arrange();
  endResetModel();
}

void BrowserTableModel::Arrange() {
  const auto column = static_cast<app::BrowserColumn>(sort_column_);
  // Each key is computed once per row instead of once per comparison.
  std::vector<std::uint64_t> keys(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) keys[i] = app::SortKey(rows_[i], column);
  std::vector<std::size_t> order(rows_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const bool descending = sort_order_ == Qt::DescendingOrder;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (keys[a] != keys[b]) return descending ? keys[a] > keys[b] : keys[a] < keys[b];
    return rows_[a].index < rows_[b].index;  // equal values keep directory order
  });
  std::vector<app::BrowserRow> sorted;
  sorted.reserve(rows_.size());
  for (std::size_t i : order) sorted.push_back(rows_[i]);
  rows_ = std::move(sorted);
  // An entry whose index is not below the row count gets no mapping, and RowOfEntry answers -1 for
  // it.
  row_of_entry_.assign(rows_.size(), -1);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].index < row_of_entry_.size()) row_of_entry_[rows_[i].index] = static_cast<int>(i);
  }
}

int BrowserTableModel::RowOfEntry(std::uint32_t entry) const {
  return entry < row_of_entry_.size() ? row_of_entry_[entry] : -1;
}

void BrowserTableModel::sort(int column, Qt::SortOrder order) {
  // Out-of-range columns, Qt's -1 for no sort among them, leave the order and indexes alone,
  // before any layout signal is emitted.
  if (column < 0 || column >= app::kBrowserColumnCount) return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Persistent indexes, such as the proxy's and the selection's, are recorded by the entry they
  // show and then moved to that entry's new row. An entry without a row gets an invalid index.
  const QModelIndexList before = persistentIndexList();
  std::vector<std::uint32_t> entries;  // what each persistent index shows
  entries.reserve(static_cast<std::size_t>(before.size()));
  for (const QModelIndex& index : before) entries.push_back(Row(index.row()).index);
  sort_column_ = column;
  sort_order_ = order;
  Arrange();
  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype i = 0; i < before.size(); ++i) {
    after.push_back(index(RowOfEntry(entries[static_cast<std::size_t>(i)]), before[i].column()));
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int BrowserTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int BrowserTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : app::kBrowserColumnCount;
}

QVariant BrowserTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const auto column = static_cast<app::BrowserColumn>(index.column());
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(app::CellText(Row(index.row()), column));
    case Qt::TextAlignmentRole: {
      // Words to the left, numbers to the right.
      const bool words = column == app::BrowserColumn::kKind || column == app::BrowserColumn::kStatus;
      const Qt::Alignment align = words ? Qt::AlignLeft : Qt::AlignRight;
      return static_cast<int>(align | Qt::AlignVCenter);
    }
    default:
      return {};
  }
}

Qt::ItemFlags BrowserTableModel::flags(const QModelIndex& index) const {
  const Qt::ItemFlags base = QAbstractTableModel::flags(index);
  // Only real cells can be dragged.
  return index.isValid() ? base | Qt::ItemIsDragEnabled : base;
}

QVariant BrowserTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return QString(app::ColumnTitle(static_cast<app::BrowserColumn>(section)));
}

void BrowserFilterModel::SetFilterText(const QString& text) {
  filter_ = app::RowFilter(text.toStdString());
  // One layout change: invalidateFilter() removes and inserts the rows range
  // by range, and the view answers each range (hundreds of milliseconds
  // for 60,000 rows filtered down to a scattered few).
  invalidate();
}

// The proxy's own sort never runs, so it keeps the table model's row order.
void BrowserFilterModel::sort(int column, Qt::SortOrder order) { sourceModel()->sort(column, order); }

bool BrowserFilterModel::filterAcceptsRow(int source_row, const QModelIndex&) const {
  // source_row is a table model row, so the filter looks at the row it shows, whatever the sort
  // order.
  return filter_.Matches(Source().Row(source_row));
}

}  // namespace omf::gui
