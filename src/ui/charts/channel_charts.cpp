// Channel selection and the two charts: what a click on an option button or the chart switch
// does.
#include "charts/channel_charts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>
#include <tuple>

#include "charts/channel_chart.h"
#include "export/number_format.h"
#include "fonts.h"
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

// An option button that answers a click anywhere on it, not only on its circle and caption:
// the whole 129-pixel row button selects the channel.
class RowOptionButton : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// A check box that paints its own ground in its palette's window colour. A widget with a style
// sheet does not fill its background from its palette, so without this the chart below would
// show through around the box and the caption.
class GroundedCheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      QPainter painter(this);
      painter.fillRect(rect(), palette().color(QPalette::Window));
    }
    QCheckBox::paintEvent(event);
  }
};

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

ChannelCharts::ChannelCharts(const RecordModel& model, RecordView& view, KeyStateMonitor& keys)
    : m_model(model), m_view(view), m_keys(keys) {
  for (int k = 0; k < kChannelCount; ++k) {
    auto* option = new RowOptionButton;
    option->setObjectName(QString("Option1_%1").arg(k));
    option->setAutoFillBackground(true);
    SetColor(option, QPalette::Window, kWindowGrey);
    m_widgets.options[static_cast<std::size_t>(k)] = option;
    auto* unit = new QLabel;
    unit->setObjectName(QString("Label2_%1").arg(k));
    unit->setAutoFillBackground(true);
    SetColor(unit, QPalette::Window, kWindowGrey);
    m_widgets.units[static_cast<std::size_t>(k)] = unit;
  }

  QGroupBox* frame = new QGroupBox;
  frame->setObjectName("Frame1");
  frame->setFont(Face("MS Sans Serif", kFontFramePx, true));
  frame->setAutoFillBackground(true);
  SetColor(frame, QPalette::Window, kWindowGrey);
  m_widgets.frame = frame;

  ChannelChart* chart = new ChannelChart(frame);
  chart->setObjectName("MSChart1");
  chart->setGeometry(TwipsRect(120, 240, 10335, 4335));
  chart->setFont(Face("MS Sans Serif", kFontSmallPx));
  chart->setToolTip("graphical value");
  chart->SetValueFormatter([this](int channel, double value) {
    const auto text = exporting::DisplayText(channel, value, m_separator);
    return text ? QString::fromLatin1(text->data(), static_cast<qsizetype>(text->size()))
                : QString::number(value);
  });
  m_widgets.chart = chart;

  QCheckBox* bars = new GroundedCheckBox("B", frame);
  bars->setObjectName("Check1");
  bars->setGeometry(TwipsRect(9960, 4320, 375, 255));
  bars->setFont(Face("MS Sans Serif", kFontSmallPx));
  bars->setChecked(true);
  // The box and its caption must fit 25 pixels.
  bars->setStyleSheet("QCheckBox { spacing: 2px; }");
  SetColor(bars, QPalette::Window, kWindowGrey);
  bars->setToolTip("Bars or lines");
  bars->raise();  // stands over the chart's lower right corner
  m_widgets.barsOrLines = bars;

  m_options = new QButtonGroup(frame);
  m_options->setExclusive(true);
  for (int k = 0; k < kChannelCount; ++k) {
    QRadioButton* option = m_widgets.options[static_cast<std::size_t>(k)];
    m_options->addButton(option, k);
    connect(option, &QRadioButton::clicked, this, [this, k] { SelectChannel(k); });
    // A button ticked without a click (the toggle action a screen reader offers) selects the
    // channel too. A click ticks it between its press and its release, and is answered by the
    // click alone: the channel is selected once, with the keys held at the click.
    connect(option, &QRadioButton::pressed, this, [this, k] { m_pressed = k; });
    connect(option, &QRadioButton::released, this, [this] { m_pressed = -1; });
    connect(option, &QRadioButton::toggled, this, [this, k](bool checked) {
      if (checked && m_pressed != k) SelectChannel(k);
    });
  }
  connect(bars, &QCheckBox::clicked, this, [this] { DrawChannelChart(m_selected); });
  connect(bars, &QCheckBox::pressed, this, [this] { m_barsPressed = true; });
  connect(bars, &QCheckBox::released, this, [this] { m_barsPressed = false; });
  connect(bars, &QCheckBox::toggled, this, [this] {
    if (!m_barsPressed) DrawChannelChart(m_selected);
  });
  connect(&m_model, &RecordModel::RecordsReset, this, &ChannelCharts::ApplyCatalogue);
}

void ChannelCharts::ApplyCatalogue() {
  const auto& channels = ChannelCatalogue();
  for (std::size_t k = 0; k < m_widgets.options.size(); ++k) {
    m_widgets.options[k]->setText(QString::fromLatin1(channels[k].caption));
    const char* unit = channels[k].unit;
    // A channel without a unit keeps its label as it is: empty since the window was made.
    if (unit[0] != '\0') m_widgets.units[k]->setText(QString::fromLatin1(unit));
  }
  for (int k = 0; k < kChannelCount; ++k) {
    if (const auto pair = ChartPairOf(k)) {
      const int partner = pair->first == k ? pair->second : pair->first;
      m_widgets.options[static_cast<std::size_t>(k)]->setToolTip(
          "Shift or right button: chart with " +
          m_widgets.options[static_cast<std::size_t>(partner)]->text());
    }
  }
}

void ChannelCharts::SetDecimalSeparator(char separator) {
  m_separator = separator;
  m_widgets.chart->SetDecimalSeparator(separator);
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
