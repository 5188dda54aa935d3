/*
 * A scrolling view whose vertical scroll bar value is the first line shown, one step per line. It
 * reads the line count and the text of each line on screen through the two callbacks, and only
 * while painting. Refresh and resizes recompute both ranges: vertically so that the last page ends
 * on the last line, and horizontally over a fixed width of 78 characters. A line whose text is not
 * ready yet is left blank and drawn on a later repaint.
 */
#include "gui/hex_view.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>

namespace omf::gui {

HexView::HexView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // 78 characters: offset, 16 bytes in hex, the same as text.
  const int width = fontMetrics().horizontalAdvance(QString(78, QLatin1Char('0'))) + 8;
  horizontalScrollBar()->setRange(0, 0);
  // The minimum is capped at 320 pixels, so a wide font makes the view scroll sideways rather than
  // widen the window.
  viewport()->setMinimumWidth(std::min(width, 320));
  setMinimumHeight(fontMetrics().height() * 4);
}

int HexView::VisibleLines() const { return std::max(1, viewport()->height() / fontMetrics().height()); }

void HexView::UpdateRange() {
  const std::uint64_t count = line_count ? line_count() : 0;
  const std::uint64_t visible = static_cast<std::uint64_t>(VisibleLines());
  const std::uint64_t last = count > visible ? count - visible : 0;
  // The scroll bar holds an int, so the maximum is clamped to INT_MAX.
  verticalScrollBar()->setRange(0, static_cast<int>(std::min<std::uint64_t>(last, INT_MAX)));
  verticalScrollBar()->setPageStep(VisibleLines());
  verticalScrollBar()->setSingleStep(1);
  const int width = fontMetrics().horizontalAdvance(QString(78, QLatin1Char('0'))) + 8;
  // The 8 pixels added to the width are the 4-pixel margin drawn on each side (see x in
  // paintEvent).
  horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
}

void HexView::Refresh(bool to_top) {
  UpdateRange();
  if (to_top) verticalScrollBar()->setValue(0);
  viewport()->update();
}

void HexView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateRange();
}

void HexView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setFont(font());
  const QFontMetrics metrics = fontMetrics();
  const std::uint64_t count = line_count ? line_count() : 0;
  const std::uint64_t first = FirstVisibleLine();
  // Sideways scrolling shifts every line left by the scroll bar value, starting from the 4-pixel
  // margin.
  const int x = 4 - horizontalScrollBar()->value();
  std::string text;
  // The bound is <= rather than <, so a partly visible row at the bottom is drawn too.
  for (int i = 0; i <= VisibleLines(); ++i) {
    const std::uint64_t line = first + static_cast<std::uint64_t>(i);
    if (line >= count) break;
    if (line_text && line_text(line, text)) {
      painter.drawText(x, i * metrics.height() + metrics.ascent(),
                       QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    }
  }
}

void HexView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Home) {
    verticalScrollBar()->setValue(0);
  } else if (event->key() == Qt::Key_End) {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  } else {
    QAbstractScrollArea::keyPressEvent(event);
  }
}

}  // namespace omf::gui
