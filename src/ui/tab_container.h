// The tab container of the main window: a strip of equally wide tabs in one row over a
// framed pane. Every page covers the whole container, tab strip included, so that the
// elements on a page are placed from the container's top left corner as the layout gives
// them; the strip lies above the pages and takes the clicks on the tabs.
#pragma once

#include <QStringList>
#include <QWidget>
#include <vector>

class QTabBar;

namespace kestul::ui {

class TabContainer : public QWidget {
  Q_OBJECT
 public:
  // `stripHeight` in pixels; pages are named objectName() + "_" + caption.
  TabContainer(const QString& name, const QStringList& captions, int stripHeight,
               QWidget* parent = nullptr);

  QWidget* Page(int index) const { return m_pages[static_cast<std::size_t>(index)]; }
  int CurrentIndex() const;
  void SetCurrentIndex(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowPage(int index);

  QTabBar* m_bar;
  std::vector<QWidget*> m_pages;
  int m_stripHeight;
};

}  // namespace kestul::ui
