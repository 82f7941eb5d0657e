// Channel selection and the charts: the chart frame's title, the box colours, the scroll
// range, and the single or pair chart of all loaded records.
#pragma once

#include <QString>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QButtonGroup;
class QColor;

namespace kestul::ui {

class Form1;
class KeyStateMonitor;
class RecordView;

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

class ChannelCharts {
 public:
  ChannelCharts(Form1& form, RecordView& view, KeyStateMonitor& keys, QButtonGroup& options)
      : m_form(form), m_view(view), m_keys(keys), m_options(options) {}

  void SelectChannel(int k);
  void DrawChannelChart(int k);
  void DrawPairChart(int a, int b);
  int SelectedChannel() const { return m_selected; }

 private:
  // Fills the chart with the given channels over records 1..n (n > 0), one series each.
  void ShowChannelSeries(const std::vector<int>& channels, int spacing);

  Form1& m_form;
  RecordView& m_view;
  KeyStateMonitor& m_keys;
  QButtonGroup& m_options;
  int m_selected = 0;
};

}  // namespace kestul::ui
