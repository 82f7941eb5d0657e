// The chart of the main window: records as rows along a category axis, one or two channels
// as series, drawn as 2-D bars or 2-D lines. It keeps its type and its series colours until
// they are set again, so that a chart drawn without a colour of its own keeps the last one.
//
// Row labels stand under the axis, turned upright so that about fifty of them fit. The axis
// puts a tick on every labelled row; with automatic spacing it labels as many rows as fit.
// Hovering a bar or a line point shows its row label and value as the chart's tool tip;
// elsewhere the tool tip is the one set on the widget.
#pragma once

#include <QChartView>
#include <QColor>
#include <QList>
#include <QStringList>
#include <array>
#include <functional>
#include <vector>

class QBarSeries;
class QBarSet;
class QCategoryAxis;
class QGraphicsSimpleTextItem;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

namespace kestul::ui {

enum class ChartType { kBar2d, kLine2d };

struct ChartSeries {
  int channel = 0;      // for the value text of the hover tool tip
  QString legend;       // the legend text of the series
  QList<qreal> values;  // one value per row
};

// A horizontal line at a limit of the charted channel.
struct LimitLine {
  double value = 0;
  QColor color;
  bool dashed = false;
};

class ChannelChart : public QChartView {
  Q_OBJECT
 public:
  static constexpr int kMaxSeries = 2;
  // Automatic label spacing.
  static constexpr int kAutomaticSpacing = 0;

  explicit ChannelChart(QWidget* parent = nullptr);
  ~ChannelChart() override;

  // Settings that last until set again.
  void SetChartType(ChartType type) { m_type = type; }
  void SetSeriesColor(int series, const QColor& color);
  // The decimal separator of the value axis's labels, like every other number on the window.
  void SetDecimalSeparator(char separator);
  // Turns a channel's value into the text of the hover tool tip.
  void SetValueFormatter(std::function<QString(int channel, double value)> formatter) {
    m_formatter = std::move(formatter);
  }

  // Draws `series` (one or two) over rows labelled `rowLabels`, with a label and a tick every
  // `labelSpacing` rows, or automatic spacing. Series and labels must have the same length.
  void ShowData(const QStringList& rowLabels, std::vector<ChartSeries> series, int labelSpacing);
  // No rows and no series.
  void ShowEmpty();

  // Limit lines drawn across the chart, with data or without, and the rows of the first
  // series to mark as outside its limits; they take effect with the next ShowData or
  // ShowEmpty and last until set again. Empty: none, the chart as without limits.
  void SetLimits(std::vector<LimitLine> lines, QList<int> markedRows);
  const std::vector<LimitLine>& LimitLines() const { return m_limitLines; }
  // The limit lines and marks on the chart now.
  int LimitLinesShown() const;
  int MarksShown() const;

 protected:
  bool event(QEvent* event) override;

 private:
  // What is on display. The window's tests read it through ChannelChartProbe (tests/ui).
  friend class ChannelChartProbe;
  int RowCount() const { return static_cast<int>(m_rowLabels.size()); }
  int SeriesCount() const { return static_cast<int>(m_series.size()); }
  bool AutomaticSpacing() const { return m_requestedSpacing == kAutomaticSpacing; }
  // The spacing in rows that is drawn (the chosen one when automatic).
  int EffectiveSpacing() const { return m_spacing; }
  // The texts under the axis.
  QStringList AxisLabelTexts() const;
  // Where row `row` of series `series` is drawn, in viewport coordinates (for hovering).
  QPoint RowPosition(int row, int series) const;

  void DetachSeries(const QList<QAbstractSeries*>& keep);
  void ShowOnly(const QList<QAbstractSeries*>& shown);
  void UpdateAxisX();
  void FitAxisY();
  void PlaceRowLabels();
  void OnHover(int series, int row, bool entered);
  // Fills the limit lines and the marks; returns those to show.
  QList<QAbstractSeries*> PrepareLimitSeries();
  void HideLimitLegends();

  QChart* m_chart;
  QBarSeries* m_barSeries;
  std::array<QLineSeries*, kMaxSeries> m_lineSeries{};
  QCategoryAxis* m_axisX;
  QValueAxis* m_axisY;
  std::array<QColor, kMaxSeries> m_colors;
  ChartType m_type = ChartType::kBar2d;
  ChartType m_shownType = ChartType::kBar2d;
  std::function<QString(int, double)> m_formatter;

  QStringList m_rowLabels;
  std::vector<ChartSeries> m_series;
  int m_requestedSpacing = kAutomaticSpacing;
  int m_spacing = 1;
  std::vector<QGraphicsSimpleTextItem*> m_labelItems;  // pool; the first m_labelsShown used
  int m_labelsShown = 0;

  static constexpr std::size_t kMaxLimitLines = 4;
  std::vector<LimitLine> m_limitLines;
  QList<int> m_markedRows;
  std::array<QLineSeries*, kMaxLimitLines> m_limitSeries{};
  QScatterSeries* m_marks = nullptr;
};

}  // namespace kestul::ui
