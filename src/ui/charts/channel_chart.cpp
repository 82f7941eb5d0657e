// Drawing of the channel chart with Qt Charts. The bar and line series and both axes live as
// long as the chart; a new drawing fills them anew in one call each.
#include "charts/channel_chart.h"

#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsSimpleTextItem>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QScatterSeries>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "twips.h"

namespace kestul::ui {
namespace {

constexpr qreal kBarWidth = 0.8;  // share of a row's width taken by its bars
constexpr int kLabelPitch = 14;   // pixels per upright row label, gap included
constexpr int kLabelGap = 6;      // between the plot area and the row labels
constexpr int kLabelFontPx = 10;
// Thin bars would vanish: their outline is one pixel in the series colour. Lines are drawn
// two pixels wide (30 twips).
constexpr int kBarOutlineWidth = 1;
constexpr int kLineWidth = 2;

QFont LabelFont() {
  QFont font("MS Sans Serif");
  font.setPixelSize(kLabelFontPx);
  return font;
}

}  // namespace

ChannelChart::ChannelChart(QWidget* parent)
    : QChartView(parent),
      m_chart(new QChart()),
      m_barSeries(new QBarSeries()),
      m_axisY(new QValueAxis()),
      // The colours the chart's theme gives its first two series.
      m_colors{QColor(0x20, 0x9f, 0xdf), QColor(0x99, 0xca, 0x53)} {
  setChart(m_chart);
  setRenderHint(QPainter::Antialiasing, false);
  // A thousand bars come and go with every drawing: no spatial index to keep up, and one
  // repaint of the whole view instead of a region made of a thousand rectangles.
  scene()->setItemIndexMethod(QGraphicsScene::NoIndex);
  setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
  setOptimizationFlags(QGraphicsView::DontSavePainterState |
                       QGraphicsView::DontAdjustForAntialiasing);
  m_chart->setBackgroundRoundness(0);
  m_chart->legend()->setAlignment(Qt::AlignTop);
  m_chart->legend()->setFont(LabelFont());
  const int labelSpace = QFontMetrics(LabelFont()).horizontalAdvance("88:88:88") + kLabelGap + 4;
  m_chart->setMargins(QMargins(2, 0, 6, labelSpace));
  m_barSeries->setBarWidth(kBarWidth);
  for (std::size_t i = 0; i < m_lineSeries.size(); ++i) {
    auto* line = new QLineSeries();
    const int series = static_cast<int>(i);
    connect(line, &QLineSeries::hovered, this, [this, series](const QPointF& point, bool state) {
      OnHover(series, static_cast<int>(std::lround(point.x())), state);
    });
    m_lineSeries[i] = line;
  }
  for (QLineSeries*& line : m_limitSeries) line = new QLineSeries();
  m_marks = new QScatterSeries();
  m_marks->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
  m_marks->setMarkerSize(7);
  m_axisY->setLabelsFont(LabelFont());
  m_chart->addAxis(m_axisY, Qt::AlignLeft);
  m_axisX = new QCategoryAxis();
  m_axisX->setLabelsVisible(false);  // the row labels are drawn upright by PlaceRowLabels
  m_axisX->setGridLineVisible(false);
  m_axisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  m_chart->addAxis(m_axisX, Qt::AlignBottom);
  connect(m_chart, &QChart::plotAreaChanged, this, [this](const QRectF&) { PlaceRowLabels(); });
  ShowEmpty();
}

ChannelChart::~ChannelChart() {
  // Series not on the chart at the moment are ours to delete.
  DetachSeries({});
  delete m_barSeries;
  for (QLineSeries* line : m_lineSeries) delete line;
  for (QLineSeries* line : m_limitSeries) delete line;
  delete m_marks;
}

void ChannelChart::SetDecimalSeparator(char separator) {
  // The chart writes its numbers in a locale: one with the separator asked for, ASCII digits,
  // "-" before negative numbers and no digit grouping, as the value boxes have them.
  QLocale locale = separator == ',' ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c();
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  m_chart->setLocale(locale);
  m_chart->setLocalizeNumbers(true);
}

void ChannelChart::SetSeriesColor(int series, const QColor& color) {
  m_colors[static_cast<std::size_t>(series)] = color;
}

void ChannelChart::DetachSeries(const QList<QAbstractSeries*>& keep) {
  const QList<QAbstractSeries*> shown = m_chart->series();
  for (QAbstractSeries* series : shown) {
    if (!keep.contains(series)) m_chart->removeSeries(series);
  }
}

// Puts exactly `shown` on the chart (series already there stay attached, so that their axes keep
// their place), then fits the axes and places the labels.
void ChannelChart::ShowOnly(const QList<QAbstractSeries*>& shown) {
  DetachSeries(shown);
  UpdateAxisX();
  FitAxisY();
  const QList<QAbstractSeries*> onChart = m_chart->series();
  for (QAbstractSeries* item : shown) {
    if (onChart.contains(item)) continue;
    m_chart->addSeries(item);
    item->attachAxis(m_axisX);
    item->attachAxis(m_axisY);
  }
  HideLimitLegends();
  PlaceRowLabels();
}

void ChannelChart::ShowEmpty() {
  m_barSeries->clear();
  m_rowLabels.clear();
  m_series.clear();
  m_requestedSpacing = kAutomaticSpacing;
  ShowOnly(PrepareLimitSeries());
}

void ChannelChart::SetLimits(std::vector<LimitLine> lines, QList<int> markedRows) {
  if (lines.size() > kMaxLimitLines) lines.resize(kMaxLimitLines);
  m_limitLines = std::move(lines);
  m_markedRows = std::move(markedRows);
}

QList<QAbstractSeries*> ChannelChart::PrepareLimitSeries() {
  QList<QAbstractSeries*> shown;
  // The lines span the whole axis, one row wide when there are none.
  const qreal right = std::max(RowCount(), 1) - 0.5;
  for (std::size_t i = 0; i < m_limitLines.size(); ++i) {
    const LimitLine& limit = m_limitLines[i];
    QLineSeries* line = m_limitSeries[i];
    QPen pen(limit.color, kLineWidth);
    if (limit.dashed) pen.setStyle(Qt::DashLine);
    line->setPen(pen);
    line->replace(QList<QPointF>{{-0.5, limit.value}, {right, limit.value}});
    shown.append(line);
  }
  QList<QPointF> marks;
  if (!m_series.empty()) {
    const QList<qreal>& values = m_series.front().values;
    for (const int row : m_markedRows) {
      if (row >= 0 && row < values.size() && std::isfinite(values[row])) {
        marks.append(QPointF(row, values[row]));
      }
    }
  }
  if (!marks.isEmpty()) {
    const QColor color = m_limitLines.empty() ? QColor(Qt::red) : m_limitLines.back().color;
    m_marks->setColor(color);
    m_marks->setBorderColor(Qt::black);
    m_marks->replace(marks);
    shown.append(m_marks);
  }
  return shown;
}

void ChannelChart::HideLimitLegends() {
  // Limit lines and marks have no legend entry.
  for (QLineSeries* line : m_limitSeries) {
    for (QLegendMarker* marker : m_chart->legend()->markers(line)) marker->setVisible(false);
  }
  for (QLegendMarker* marker : m_chart->legend()->markers(m_marks)) marker->setVisible(false);
}

int ChannelChart::LimitLinesShown() const {
  int count = 0;
  for (QAbstractSeries* item : m_chart->series()) {
    for (QLineSeries* line : m_limitSeries) count += item == line ? 1 : 0;
  }
  return count;
}

int ChannelChart::MarksShown() const {
  return m_chart->series().contains(m_marks) ? static_cast<int>(m_marks->count()) : 0;
}

void ChannelChart::ShowData(const QStringList& rowLabels, std::vector<ChartSeries> series,
                            int labelSpacing) {
  m_rowLabels = rowLabels;
  m_series = std::move(series);
  if (m_series.size() > m_lineSeries.size()) m_series.resize(m_lineSeries.size());
  m_requestedSpacing = labelSpacing;
  m_shownType = m_type;

  // Series that stay on the chart are refilled in place; taking a series off the chart and
  // putting it back costs far more than new data.
  QList<QAbstractSeries*> shown;
  if (m_type == ChartType::kBar2d) {
    shown.append(m_barSeries);
  } else {
    for (std::size_t s = 0; s < m_series.size(); ++s) shown.append(m_lineSeries[s]);
  }
  DetachSeries(shown);

  if (m_type == ChartType::kBar2d) {
    m_barSeries->clear();
    QList<QBarSet*> sets;
    for (std::size_t s = 0; s < m_series.size(); ++s) {
      auto* set = new QBarSet(m_series[s].legend);
      set->append(m_series[s].values);
      set->setColor(m_colors[s]);
      set->setPen(QPen(m_colors[s], kBarOutlineWidth));
      const int index = static_cast<int>(s);
      connect(set, &QBarSet::hovered, this,
              [this, index](bool status, int row) { OnHover(index, row, status); });
      sets.append(set);
    }
    m_barSeries->append(sets);
  } else {
    for (std::size_t s = 0; s < m_series.size(); ++s) {
      QList<QPointF> points;
      points.reserve(m_series[s].values.size());
      for (qsizetype row = 0; row < m_series[s].values.size(); ++row) {
        points.append(QPointF(static_cast<qreal>(row), m_series[s].values[row]));
      }
      QLineSeries* line = m_lineSeries[s];
      line->setName(m_series[s].legend);
      line->setPen(QPen(m_colors[s], kLineWidth));
      line->replace(points);
    }
  }
  shown.append(PrepareLimitSeries());
  ShowOnly(shown);
}

void ChannelChart::UpdateAxisX() {
  // The axis keeps its place on the chart; only its categories change.
  const QStringList old = m_axisX->categoriesLabels();
  for (const QString& label : old) m_axisX->remove(label);

  const int n = RowCount();
  if (m_requestedSpacing == kAutomaticSpacing) {
    // As many labels as fit side by side.
    const int plotWidth = std::max(100, width() - 90);
    m_spacing = std::max(1, (n * kLabelPitch + plotWidth - 1) / plotWidth);
  } else {
    m_spacing = m_requestedSpacing;
  }
  // A category ends on each labelled row, so the axis draws its tick there; the keys only
  // have to be unique, the texts under the axis come from the row labels.
  m_axisX->setStartValue(-0.5);
  for (int row = 0; row < n; row += m_spacing) {
    m_axisX->append(QString::number(row), static_cast<qreal>(row));
  }
  m_axisX->setRange(-0.5, std::max(n, 1) - 0.5);
}

void ChannelChart::FitAxisY() {
  double low = 0.0;
  double high = 0.0;
  bool any = false;
  for (const ChartSeries& s : m_series) {
    for (qreal v : s.values) {
      if (!std::isfinite(v)) continue;
      low = any ? std::min(low, v) : v;
      high = any ? std::max(high, v) : v;
      any = true;
    }
  }
  // Limit lines stay in sight, also without data.
  for (const LimitLine& limit : m_limitLines) {
    low = any ? std::min(low, limit.value) : limit.value;
    high = any ? std::max(high, limit.value) : limit.value;
    any = true;
  }
  if (!any) {
    low = 0.0;
    high = 1.0;
  }
  if (m_shownType == ChartType::kBar2d || !any) {
    // Bars stand on zero.
    low = std::min(low, 0.0);
    high = std::max(high, 0.0);
  }
  if (high - low < 1e-9) {
    low -= 1.0;
    high += 1.0;
  }
  m_axisY->setRange(low, high);
  m_axisY->applyNiceNumbers();
  // Before the first chart and while nothing is loaded the plot area stays blank.
  m_axisY->setVisible(!m_series.empty() || !m_limitLines.empty());
}

QStringList ChannelChart::AxisLabelTexts() const {
  QStringList texts;
  for (int i = 0; i < m_labelsShown; ++i) {
    texts.append(m_labelItems[static_cast<std::size_t>(i)]->text());
  }
  return texts;
}

void ChannelChart::PlaceRowLabels() {
  const QRectF plot = m_chart->plotArea();
  const int n = RowCount();
  int used = 0;
  if (n > 0) {
    for (int row = 0; row < n; row += m_spacing) {
      if (static_cast<std::size_t>(used) == m_labelItems.size()) {
        auto* item = new QGraphicsSimpleTextItem(m_chart);
        item->setFont(LabelFont());
        item->setRotation(-90);
        m_labelItems.push_back(item);
      }
      QGraphicsSimpleTextItem* item = m_labelItems[static_cast<std::size_t>(used)];
      item->setText(m_rowLabels[row]);
      const QRectF box = item->boundingRect();
      const qreal x = plot.left() + (row + 0.5) / n * plot.width();
      // Turned a quarter left, the text runs upwards and ends just below the axis.
      item->setPos(x - box.height() / 2.0, plot.bottom() + kLabelGap + box.width());
      item->setVisible(true);
      ++used;
    }
  }
  for (std::size_t i = static_cast<std::size_t>(used); i < m_labelItems.size(); ++i) {
    m_labelItems[i]->setVisible(false);
  }
  m_labelsShown = used;
}

void ChannelChart::OnHover(int series, int row, bool entered) {
  QString text = toolTip();
  if (entered && series >= 0 && series < SeriesCount() && row >= 0 && row < RowCount()) {
    const ChartSeries& s = m_series[static_cast<std::size_t>(series)];
    if (row < s.values.size()) {
      const QString value =
          m_formatter ? m_formatter(s.channel, s.values[row]) : QString::number(s.values[row]);
      text = m_rowLabels[row] + "  " + s.legend + ": " + value;
    }
  }
  m_chart->setToolTip(text);
  if (QToolTip::isVisible()) QToolTip::showText(QCursor::pos(), text, this);
}

bool ChannelChart::event(QEvent* event) {
  // The chart item shows the widget's tool tip wherever no bar or point is hovered.
  if (event->type() == QEvent::ToolTipChange) m_chart->setToolTip(toolTip());
  return QChartView::event(event);
}

QPoint ChannelChart::RowPosition(int row, int series) const {
  if (series < 0 || series >= SeriesCount() || row < 0 || row >= RowCount()) return {};
  const QList<QAbstractSeries*> shown = m_chart->series();
  if (shown.isEmpty()) return {};
  const qreal value = m_series[static_cast<std::size_t>(series)].values[row];
  QPointF at(row, value);
  QAbstractSeries* target = shown.front();
  if (m_shownType == ChartType::kBar2d) {
    // Bars of a row stand side by side, centred on the row; aim at the middle of the bar.
    const qreal count = static_cast<qreal>(SeriesCount());
    at.setX(row + (series - (count - 1.0) / 2.0) * (kBarWidth / count));
    at.setY(value / 2.0);
  } else {
    target = shown.value(series, target);
  }
  const QPointF scenePoint = m_chart->mapToScene(m_chart->mapToPosition(at, target));
  return mapFromScene(scenePoint);
}

}  // namespace kestul::ui
