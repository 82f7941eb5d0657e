// Channel selection and the charts: the option buttons, the chart frame's title, the box
// colours, the scroll range, and the single or pair chart of all loaded records. It builds and
// names the option buttons, the unit labels and the chart frame with the chart and the chart
// switch inside; the window places the buttons and labels on their tabs and the frame below
// them.
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "decode/channel_catalogue.h"
#include "limits/limit_set.h"
#include "records/record_model.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;

namespace kestul::ui {

class ChannelChart;
class KeyStateMonitor;
class RecordView;

// The elements of channel selection and the chart; the chart and its switch stand in the frame.
struct ChartWidgets {
  std::array<QRadioButton*, kChannelCount> options{};  // Option1
  std::array<QLabel*, kChannelCount> units{};          // Label2
  QGroupBox* frame = nullptr;                          // Frame1
  ChannelChart* chart = nullptr;                       // MSChart1
  QCheckBox* barsOrLines = nullptr;                    // Check1
};

// The pairs charted together when Shift or the right mouse button has just been pressed:
// choosing either channel of a pair draws both, the first as series 1.
inline constexpr std::array<std::pair<int, int>, 7> ChartPairs = {
    {{2, 4}, {3, 5}, {6, 8}, {7, 9}, {12, 13}, {14, 15}, {16, 17}}};
std::optional<std::pair<int, int>> ChartPairOf(int channel);

// Label spacing of the category axis: automatic (0) up to `threshold` rows, otherwise a
// label and a tick every round(n / divisor) rows, halves to the even neighbour.
int SingleChartSpacing(int rows);
int PairChartSpacing(int rows);

// Characters 12 to 19 of a timestamp (fewer when it is shorter).
QString RowLabelOf(const std::string& timestamp);

class ChannelCharts : public QObject {
  Q_OBJECT
 public:
  // A click on an option button chooses its channel; the chart switch redraws the chart of
  // the chosen channel as bars or lines. Every new load puts the catalogue's captions on the
  // buttons again.
  ChannelCharts(const RecordModel& model, RecordView& view, KeyStateMonitor& keys);

  // The elements, for the window to place.
  const ChartWidgets& Elements() const { return m_widgets; }
  // The captions and units of the channel catalogue on the buttons and labels, and the tool
  // tips that say which channel a Shift choice charts along.
  void ApplyCatalogue();
  // The decimal separator of the chart's axis and of its hover tool tip.
  void SetDecimalSeparator(char separator);

  void SelectChannel(int k);
  void DrawChannelChart(int k);
  void DrawPairChart(int a, int b);
  int SelectedChannel() const { return m_selected; }
  // After a load and when a live session starts: the channel shown first, checked.
  void ShowFirstChannel();
  // The chart on display again with the records there are now: the pair or the single channel
  // it shows, else the chosen channel.
  void Redraw();

  // The chart of one channel shows its limit lines (dashed yellow, solid red) and marks its
  // values outside them, also before any data, while the lines are switched on. Null or an
  // empty set: none. The set must outlive the charts or be replaced first.
  void SetLimits(const LimitSet* limits);
  void ShowLimitLines(bool shown);
  bool LimitLinesShown() const { return m_showLimits; }

 private:
  // The limit lines and marks of channel k (none for -1) for the next drawing.
  void PrepareLimits(int k);
  // Fills the chart with the given channels over records 1..n (n > 0), one series each.
  void ShowChannelSeries(const std::vector<int>& channels, int spacing);

  ChartWidgets m_widgets;
  const RecordModel& m_model;
  RecordView& m_view;
  KeyStateMonitor& m_keys;
  QButtonGroup* m_options;
  int m_selected = 0;
  int m_pressed = -1;          // the option button held down, between press and release
  bool m_barsPressed = false;  // the chart switch is held down
  std::vector<int> m_charted;  // the channels of the chart on display
  char m_separator = '.';
  const LimitSet* m_limits = nullptr;
  bool m_showLimits = true;
};

}  // namespace kestul::ui
