// The item browser's table for Qt: the rows as a table model, and a proxy
// that filters them (id or type).
//
// Sorting is done by the table model itself, on the column's values (a
// stable sort of the rows, equal values in directory order): the proxy's
// own sort compares through QModelIndex and the proxy for every pair and
// took 200-350 ms for 60,000 rows, against a few milliseconds here. The
// proxy forwards a sort request to it and keeps the order it is given.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <memory>
#include <vector>

#include "app/browser_table.h"

namespace omf::gui {

class BrowserTableModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;

  // The rows in directory order; they are shown in the order last sorted.
  void SetRows(std::vector<app::BrowserRow> rows);
  const app::BrowserRow& Row(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  // The row that shows `entry`, or -1.
  int RowOfEntry(std::uint32_t entry) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // Rows can be dragged (the browser writes their items first).
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void sort(int column, Qt::SortOrder order) override;

 private:
  // Puts rows_ in the current sort order; fills row_of_entry_.
  void Arrange();

  std::vector<app::BrowserRow> rows_;
  std::vector<int> row_of_entry_;
  int sort_column_ = 0;
  Qt::SortOrder sort_order_ = Qt::AscendingOrder;
};

class BrowserFilterModel final : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

  void SetFilterText(const QString& text);
  void sort(int column, Qt::SortOrder order) override;

 protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

 private:
  const BrowserTableModel& Source() const { return static_cast<const BrowserTableModel&>(*sourceModel()); }
  app::RowFilter filter_{""};
};

}  // namespace omf::gui
