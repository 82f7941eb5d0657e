// Tab strip, pane frame and pages of the tab container.
#include "tab_container.h"

#include <QPainter>
#include <QTabBar>

namespace kestul::ui {

TabContainer::TabContainer(const QString& name, const QStringList& captions, int stripHeight,
                           QWidget* parent)
    : QWidget(parent), m_bar(new QTabBar(this)), m_stripHeight(stripHeight) {
  setObjectName(name);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  setPalette(pal);

  for (const QString& caption : captions) {
    auto* page = new QWidget(this);
    page->setObjectName(name + "_" + caption);
    m_pages.push_back(page);
    m_bar->addTab(caption);
  }
  m_bar->setObjectName(name + "_Tabs");
  m_bar->setExpanding(true);
  m_bar->setDrawBase(false);
  m_bar->setFocusPolicy(Qt::TabFocus);
  m_bar->raise();
  connect(m_bar, &QTabBar::currentChanged, this, &TabContainer::ShowPage);
  ShowPage(0);
}

int TabContainer::CurrentIndex() const { return m_bar->currentIndex(); }

void TabContainer::SetCurrentIndex(int index) { m_bar->setCurrentIndex(index); }

void TabContainer::ShowPage(int index) {
  for (std::size_t i = 0; i < m_pages.size(); ++i) {
    m_pages[i]->setVisible(static_cast<int>(i) == index);
  }
}

void TabContainer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_bar->setGeometry(0, 0, width(), m_stripHeight);
  for (QWidget* page : m_pages) page->setGeometry(rect());
}

void TabContainer::paintEvent(QPaintEvent* /*event*/) {
  // The pane in the container's own colour (the style would lighten it), with a thin
  // outline that the selected tab opens into.
  QPainter painter(this);
  const QRect pane(0, m_stripHeight - 1, width(), height() - m_stripHeight + 1);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(pane.adjusted(0, 0, -1, -1));
}

}  // namespace kestul::ui
