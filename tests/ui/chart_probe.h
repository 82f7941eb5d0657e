// The window's tests look inside the chart: its row count, label spacing and the texts under
// its axis, its series and where a row is drawn, as it shows them now.
#pragma once

#include <QBarSeries>
#include <QCategoryAxis>
#include <QLineSeries>
#include <QPoint>
#include <QStringList>

#include "charts/channel_chart.h"

namespace kestul::ui {

class ChannelChartProbe {
 public:
  explicit ChannelChartProbe(const ChannelChart* chart) : m_chart(*chart) {}

  int RowCount() const { return m_chart.RowCount(); }
  bool AutomaticSpacing() const { return m_chart.AutomaticSpacing(); }
  int EffectiveSpacing() const { return m_chart.EffectiveSpacing(); }
  QStringList AxisLabelTexts() const { return m_chart.AxisLabelTexts(); }
  // The series objects, whether on the chart at the moment or not.
  QBarSeries* BarSeries() const { return m_chart.m_barSeries; }
  QLineSeries* LineSeries(int i) const { return m_chart.m_lineSeries[static_cast<std::size_t>(i)]; }
  QCategoryAxis* CategoryAxis() const { return m_chart.m_axisX; }
  QPoint RowPosition(int row, int series) const { return m_chart.RowPosition(row, series); }

 private:
  const ChannelChart& m_chart;
};

}  // namespace kestul::ui

namespace kestul::uitest {

inline ui::ChannelChartProbe Probe(const ui::ChannelChart* chart) {
  return ui::ChannelChartProbe(chart);
}

}  // namespace kestul::uitest
