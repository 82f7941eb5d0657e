// Channel selection and the two charts: what a click on an option button or the chart switch
// does.
#include "channel_charts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <algorithm>

#include "channel_chart.h"
#include "form1.h"
#include "key_state.h"
#include "record_view.h"
#include "twips.h"

namespace kestul::ui {
namespace {

// Above these row counts the axis gets a label and a tick every N rows.
constexpr int kSingleAutomaticRows = 100;
constexpr int kSingleLabelDivisor = 50;
constexpr int kPairAutomaticRows = 40;
constexpr int kPairLabelDivisor = 40;

// rows / divisor to the nearest whole number, halves to the even neighbour.
int RoundedQuotient(int rows, int divisor) {
  const int quotient = rows / divisor;
  const int twiceRemainder = 2 * (rows % divisor);
  if (twiceRemainder > divisor) return quotient + 1;
  if (twiceRemainder == divisor) return quotient + (quotient % 2);
  return quotient;
}

int Spacing(int rows, int automaticRows, int divisor) {
  if (rows <= automaticRows) return ChannelChart::kAutomaticSpacing;
  return std::max(1, RoundedQuotient(rows, divisor));
}

}  // namespace

int SingleChartSpacing(int rows) {
  return Spacing(rows, kSingleAutomaticRows, kSingleLabelDivisor);
}

int PairChartSpacing(int rows) { return Spacing(rows, kPairAutomaticRows, kPairLabelDivisor); }

std::optional<std::pair<int, int>> ChartPairOf(int channel) {
  for (const auto& pair : ChartPairs) {
    if (pair.first == channel || pair.second == channel) return pair;
  }
  return std::nullopt;
}

QString RowLabelOf(const std::string& timestamp) {
  if (timestamp.size() < 12) return QString();
  const std::size_t length = std::min<std::size_t>(8, timestamp.size() - 11);
  return QString::fromLatin1(timestamp.data() + 11, static_cast<qsizetype>(length));
}

void ChannelCharts::SelectChannel(int k) {
  if (k < 0 || k >= kChannelCount) return;
  const auto index = static_cast<std::size_t>(k);
  m_selected = k;
  Form1& f = m_form;

  const QString caption = f.Option1[index]->text();
  const QString unit = f.Label2[index]->text();
  f.Frame1->setTitle(unit.isEmpty() ? caption : caption + " (" + unit + ")");

  bool otherChecked = false;
  for (int i = 0; i < kChannelCount; ++i) {
    if (i == k) continue;
    f.SetValueBoxColor(i, kWhite);
    otherChecked = otherChecked || f.Option1[static_cast<std::size_t>(i)]->isChecked();
  }
  if (otherChecked) {
    // An exclusive group never lets its checked button go; clear the others by hand.
    m_options.setExclusive(false);
    for (int i = 0; i < kChannelCount; ++i) {
      if (i != k) f.Option1[static_cast<std::size_t>(i)]->setChecked(false);
    }
    m_options.setExclusive(true);
  }

  // The minimum stays 1, also while no record is loaded; a value above the new maximum
  // drops to it.
  f.HScroll1->setRange(1, std::max(1, f.State().table.RecordCount()));
  f.Text2->setText(m_view.CounterText());
  m_view.ShowRecord(m_view.ScrollValue());

  // Both states are always asked for, so that both "pressed since" flags are cleared.
  const std::int16_t shift = m_keys.Query(KeyStateMonitor::Key::kShift);
  const std::int16_t right = m_keys.Query(KeyStateMonitor::Key::kRightButton);
  if (shift == KeyStateMonitor::kDownAndPressed || right == KeyStateMonitor::kDownAndPressed) {
    // A channel without a partner leaves the chart as it is.
    if (const auto pair = ChartPairOf(k)) DrawPairChart(pair->first, pair->second);
  } else {
    DrawChannelChart(k);
  }
}

void ChannelCharts::DrawChannelChart(int k) {
  if (k < 0 || k >= kChannelCount) return;
  m_form.MSChart1->SetChartType(m_form.Check1->isChecked() ? ChartType::kBar2d
                                                           : ChartType::kLine2d);
  const int n = m_form.State().table.RecordCount();
  if (n <= 0) {
    m_form.MSChart1->ShowEmpty();
    return;
  }
  ShowChannelSeries({k}, SingleChartSpacing(n));
}

void ChannelCharts::DrawPairChart(int a, int b) {
  if (a < 0 || a >= kChannelCount || b < 0 || b >= kChannelCount) return;
  m_form.MSChart1->SetSeriesColor(0, kPairFirst);
  m_form.MSChart1->SetSeriesColor(1, kPairSecond);
  const int n = m_form.State().table.RecordCount();
  if (n <= 0) {
    m_form.MSChart1->ShowEmpty();
    return;
  }
  ShowChannelSeries({a, b}, PairChartSpacing(n));
}

void ChannelCharts::ShowChannelSeries(const std::vector<int>& channels, int spacing) {
  const RecordTable& table = m_form.State().table;
  const int n = table.RecordCount();
  const auto& catalogue = ChannelCatalogue();
  QStringList labels;
  labels.reserve(n);
  std::vector<ChartSeries> all(channels.size());
  for (std::size_t s = 0; s < channels.size(); ++s) {
    all[s].channel = channels[s];
    all[s].legend = QString::fromLatin1(catalogue[static_cast<std::size_t>(channels[s])].caption);
    all[s].values.reserve(n);
  }
  for (int i = 1; i <= n; ++i) {
    const TlmRecord& record = table.Record(i);
    for (ChartSeries& series : all) {
      series.values.append(record.Values[static_cast<std::size_t>(series.channel)]);
    }
    labels.append(RowLabelOf(record.Timestamp));
  }
  m_form.MSChart1->ShowData(labels, std::move(all), spacing);
}

}  // namespace kestul::ui
