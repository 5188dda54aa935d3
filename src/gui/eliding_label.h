// A label that shows a text too long for it with "…" in its middle, so
// that a long path or container name keeps its start and its end; the
// whole text is its tooltip then. Its width comes from the layout, not
// from its text.
#pragma once

#include <QLabel>

namespace omf::gui {

class ElidingLabel final : public QLabel {
  Q_OBJECT

 public:
  explicit ElidingLabel(QWidget* parent = nullptr);
  void SetFullText(const QString& text);
  const QString& FullText() const { return full_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Elide();
  QString full_;
};

}  // namespace omf::gui
