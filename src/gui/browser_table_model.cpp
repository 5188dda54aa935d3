#include "gui/browser_table_model.h"

namespace omf::gui {

void BrowserTableModel::SetRows(std::vector<app::BrowserRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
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
    case Qt::TextAlignmentRole:
      return column == app::BrowserColumn::kKind ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                                 : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    default:
      return {};
  }
}

QVariant BrowserTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return QString(app::ColumnTitle(static_cast<app::BrowserColumn>(section)));
}

void BrowserFilterModel::SetFilterText(const QString& text) {
  filter_ = text.toStdString();
  invalidateFilter();
}

bool BrowserFilterModel::filterAcceptsRow(int source_row, const QModelIndex&) const {
  return app::RowMatches(Source().Row(source_row), filter_);
}

bool BrowserFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const auto column = static_cast<app::BrowserColumn>(left.column());
  const app::BrowserRow& a = Source().Row(left.row());
  const app::BrowserRow& b = Source().Row(right.row());
  const auto ka = app::SortKey(a, column);
  const auto kb = app::SortKey(b, column);
  return ka != kb ? ka < kb : a.index < b.index;  // equal values keep directory order
}

}  // namespace omf::gui
