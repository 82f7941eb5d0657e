// Channel selection and the two charts: what a click on an option button or the chart switch
// does.
#include "charts/channel_charts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>
#include <tuple>

#include "charts/channel_chart.h"
#include "key_state.h"
#include "limits/limit_check.h"
#include "records/record_view.h"
#include "twips.h"

namespace kestul::ui {
namespace {

// Above these row counts the axis gets a label and a tick every N rows.
constexpr int kSingleAutomaticRows = 100;
constexpr int kSingleLabelDivisor = 50;
constexpr int kPairAutomaticRows = 40;
constexpr int kPairLabelDivisor = 40;
// The channel shown first after a load: UHF Temp.
constexpr int kFirstChannel = 5;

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

ChannelCharts::ChannelCharts(const ChartWidgets& widgets, const RecordModel& model,
                             RecordView& view, KeyStateMonitor& keys)
    : m_widgets(widgets),
      m_model(model),
      m_view(view),
      m_keys(keys),
      m_options(new QButtonGroup(widgets.frame)) {
  m_options->setExclusive(true);
  for (int k = 0; k < kChannelCount; ++k) {
    QRadioButton* option = m_widgets.options[static_cast<std::size_t>(k)];
    m_options->addButton(option, k);
    QObject::connect(option, &QRadioButton::clicked, option, [this, k] { SelectChannel(k); });
    // A button ticked without a click (the toggle action a screen reader offers) selects the
    // channel too. A click ticks it between its press and its release, and is answered by the
    // click alone: the channel is selected once, with the keys held at the click.
    QObject::connect(option, &QRadioButton::pressed, option, [this, k] { m_pressed = k; });
    QObject::connect(option, &QRadioButton::released, option, [this] { m_pressed = -1; });
    QObject::connect(option, &QRadioButton::toggled, option, [this, k](bool checked) {
      if (checked && m_pressed != k) SelectChannel(k);
    });
  }
  QCheckBox* bars = m_widgets.barsOrLines;
  QObject::connect(bars, &QCheckBox::clicked, bars, [this] { DrawChannelChart(m_selected); });
  QObject::connect(bars, &QCheckBox::pressed, bars, [this] { m_barsPressed = true; });
  QObject::connect(bars, &QCheckBox::released, bars, [this] { m_barsPressed = false; });
  QObject::connect(bars, &QCheckBox::toggled, bars, [this] {
    if (!m_barsPressed) DrawChannelChart(m_selected);
  });
}

void ChannelCharts::ShowFirstChannel() {
  SelectChannel(kFirstChannel);
  const QSignalBlocker quiet(m_widgets.options[kFirstChannel]);
  m_widgets.options[kFirstChannel]->setChecked(true);
}

void ChannelCharts::Redraw() {
  // A copy: drawing sets what is charted anew.
  const std::vector<int> charted = m_charted;
  if (charted.size() == 2) {
    DrawPairChart(charted[0], charted[1]);
  } else if (charted.size() == 1) {
    DrawChannelChart(charted[0]);
  } else {
    DrawChannelChart(m_selected);
  }
}

void ChannelCharts::SelectChannel(int k) {
  if (k < 0 || k >= kChannelCount) return;
  const auto index = static_cast<std::size_t>(k);
  m_selected = k;

  const QString caption = m_widgets.options[index]->text();
  const QString unit = m_widgets.units[index]->text();
  m_widgets.frame->setTitle(unit.isEmpty() ? caption : caption + " (" + unit + ")");

  bool otherChecked = false;
  for (int i = 0; i < kChannelCount; ++i) {
    if (i == k) continue;
    m_view.SetValueBoxColor(i, kWhite);
    otherChecked = otherChecked || m_widgets.options[static_cast<std::size_t>(i)]->isChecked();
  }
  if (otherChecked) {
    // An exclusive group never lets its checked button go; clear the others by hand.
    m_options->setExclusive(false);
    for (int i = 0; i < kChannelCount; ++i) {
      if (i != k) m_widgets.options[static_cast<std::size_t>(i)]->setChecked(false);
    }
    m_options->setExclusive(true);
  }

  m_view.FitScrollRange();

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

void ChannelCharts::SetLimits(const LimitSet* limits) {
  m_limits = limits;
  Redraw();
}

void ChannelCharts::ShowLimitLines(bool shown) {
  m_showLimits = shown;
  Redraw();
}

void ChannelCharts::PrepareLimits(int k) {
  if (k < 0 || m_limits == nullptr || !m_showLimits ||
      !m_limits->channels[static_cast<std::size_t>(k)].Any()) {
    m_widgets.chart->SetLimits({}, {});
    return;
  }
  const ChannelLimits& limits = m_limits->channels[static_cast<std::size_t>(k)];
  const QColor yellow(m_limits->yellowColor.r, m_limits->yellowColor.g, m_limits->yellowColor.b);
  const QColor red(m_limits->redColor.r, m_limits->redColor.g, m_limits->redColor.b);
  std::vector<LimitLine> lines;
  for (const auto& [range, color, dashed] :
       {std::tuple{&limits.yellow, yellow, true}, std::tuple{&limits.red, red, false}}) {
    if (!range->set) continue;
    for (const double value : {range->lo, range->hi}) {
      if (std::isfinite(value)) lines.push_back({value, color, dashed});
    }
  }
  QList<int> marked;
  const RecordTable& table = m_model.table;
  for (int n = 1; n <= table.RecordCount(); ++n) {
    const double value = table.Record(n).Values[static_cast<std::size_t>(k)];
    if (CheckValue(limits, value).level != LimitLevel::kOk) marked.append(n - 1);
  }
  m_widgets.chart->SetLimits(std::move(lines), std::move(marked));
}

void ChannelCharts::DrawChannelChart(int k) {
  if (k < 0 || k >= kChannelCount) return;
  PrepareLimits(k);
  m_widgets.chart->SetChartType(m_widgets.barsOrLines->isChecked() ? ChartType::kBar2d
                                                                   : ChartType::kLine2d);
  const int n = m_model.table.RecordCount();
  if (n <= 0) {
    m_widgets.chart->ShowEmpty();
    m_charted.clear();
    return;
  }
  ShowChannelSeries({k}, SingleChartSpacing(n));
}

void ChannelCharts::DrawPairChart(int a, int b) {
  if (a < 0 || a >= kChannelCount || b < 0 || b >= kChannelCount) return;
  m_widgets.chart->SetSeriesColor(0, kPairFirst);
  m_widgets.chart->SetSeriesColor(1, kPairSecond);
  PrepareLimits(-1);
  const int n = m_model.table.RecordCount();
  if (n <= 0) {
    m_widgets.chart->ShowEmpty();
    m_charted.clear();
    return;
  }
  ShowChannelSeries({a, b}, PairChartSpacing(n));
}

void ChannelCharts::ShowChannelSeries(const std::vector<int>& channels, int spacing) {
  const RecordTable& table = m_model.table;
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
  m_charted = channels;
  m_widgets.chart->ShowData(labels, std::move(all), spacing);
}

}  // namespace kestul::ui
