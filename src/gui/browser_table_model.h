// The item browser's table for Qt: the rows as a table model, and a proxy
// that filters (id or type) and sorts (by each column's value) without
// going through QVariant for every comparison, so 60,000 rows stay quick.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <vector>

#include "app/browser_table.h"

namespace omf::gui {

class BrowserTableModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;

  void SetRows(std::vector<app::BrowserRow> rows);
  const app::BrowserRow& Row(int row) const { return rows_[static_cast<std::size_t>(row)]; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<app::BrowserRow> rows_;
};

class BrowserFilterModel final : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

  void SetFilterText(const QString& text);

 protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  const BrowserTableModel& Source() const { return static_cast<const BrowserTableModel&>(*sourceModel()); }
  std::string filter_;
};

}  // namespace omf::gui
