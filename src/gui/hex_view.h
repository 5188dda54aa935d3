// The item browser's hexadecimal preview: a scrolling view over an item of
// any size that asks for the lines on screen only, one by one, and shows
// nothing where a line is still being read.
#pragma once

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <cstdint>
#include <functional>
#include <string>

namespace omf::gui {

class HexView final : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit HexView(QWidget* parent = nullptr);

  // Where the lines come from: how many there are, and the text of one
  // (false while it is not there yet).
  std::function<std::uint64_t()> line_count;
  std::function<bool(std::uint64_t line, std::string& text)> line_text;

  // The lines or their number have changed; `to_top` goes back to line 0.
  void Refresh(bool to_top);
  std::uint64_t FirstVisibleLine() const { return static_cast<std::uint64_t>(verticalScrollBar()->value()); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int VisibleLines() const;
  void UpdateRange();
};

}  // namespace omf::gui
