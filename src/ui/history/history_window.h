// The mission history window: any channel over the whole mission on a UTC time axis. A list of
// the 47 channels and the lamps (check boxes), the chart (HistoryPlot), a range field for typed
// UTC times, the statistics of the visible range, CSV and PNG export of what is in view. It
// reads everything through a HistorySource and follows new frames of a live pass. Once a
// second it asks the source whether the mission changed (another program imported frames, a
// failure passed) and then reads the mission and the view again by itself.
//
// Non-modal and resizable; the main window opens it and connects OpenPassRequested to load
// that pass's frames into its table.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/reception_times.h"
#include "frame/status.h"
#include "history_plot.h"
#include "history_source.h"
#include "strip_model.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kestul::ui {

class HistoryWindow : public QWidget {
  Q_OBJECT
 public:
  // The gap (seconds) beyond which the line is broken and a pass ends unless conf.ini's
  // HISTORY_GAP_S says otherwise: the pass gap of the whole program.
  static constexpr double kDefaultGapSeconds = static_cast<double>(kPassGapMillis) / 1000;

  // `source` must outlive the window. Opens on the whole mission with Battery Volt and the
  // lamps shown.
  explicit HistoryWindow(HistorySource* source, QWidget* parent = nullptr);

  void SetGapSeconds(double seconds);
  double GapSeconds() const;
  // Limit lines per channel (yellow dashed, red solid); all empty clears them.
  void SetLimitLines(const std::array<LimitLines, kChannelCount>& lines);
  // The decimal separator of numbers shown and of the CSV export, as in the main window.
  void SetDecimalSeparator(char separator);

  // Channels shown, by index 0..46 (stacked in catalogue order), and the lamp strip.
  void SetShownChannels(const std::vector<int>& channels);
  std::vector<int> ShownChannels() const;
  void SetLampsShown(bool shown);

  std::int64_t ViewFrom() const { return m_plot->ViewFrom(); }
  std::int64_t ViewTo() const { return m_plot->ViewTo(); }
  void SetView(std::int64_t fromMs, std::int64_t toMs) { m_plot->SetView(fromMs, toMs); }
  HistoryPlot* Plot() const { return m_plot; }

  // The frames of the visible range in the CSV export's format (heading, one line per frame,
  // oldest first), written whole or not at all.
  Status ExportCsv(const QString& path);
  // The chart as it is on the screen.
  Status ExportPng(const QString& path);

  // Writes the statistics of the visible range now (they follow the view on their own a
  // moment after it stops changing).
  void UpdateStatistics();

 public slots:
  // New frames reached the source (a live pass, an import): the window reads the mission
  // again at most once a second, and a view whose right edge is at the newest frame follows.
  void OnNewFrames();
  // Home: the archive read again and the whole mission shown with axes that fit it, also when
  // the view is the whole mission already.
  void ShowWholeMission();

 signals:
  // Open the pass of frames [fromMs, toMs] (both inclusive) in the main window.
  void OpenPassRequested(std::int64_t fromMs, std::int64_t toMs);

 private:
  void BuildChannelList();
  void ChannelsToggled();
  // A channel is ticked exactly while its row is selected (see BuildChannelList).
  void TicksFromSelection();
  void SelectionFromTicks();
  void ApplyRangeFields();
  void OnViewChanged(std::int64_t fromMs, std::int64_t toMs);
  void RefreshFromSource();
  // The once-a-second look at the source: frames imported elsewhere, a failure that passed.
  void WatchSource();
  void ShowMissionLine();
  void ChooseCsvFile();
  void ChoosePngFile();
  QString NumberText(double value) const;

  HistorySource* m_source;
  HistoryPlot* m_plot;
  QTreeWidget* m_channels;
  QTreeWidgetItem* m_lampItem = nullptr;
  QLineEdit* m_fromEdit;
  QLineEdit* m_toEdit;
  QPushButton* m_showRange;
  QPushButton* m_wholeMission;
  QPushButton* m_zoomIn;
  QPushButton* m_zoomOut;
  QPushButton* m_exportCsv;
  QPushButton* m_exportPng;
  QPlainTextEdit* m_statistics;
  QLabel* m_status;
  QString m_message;  // the last command's outcome, after the mission line
  char m_decimalSeparator = '.';
  bool m_updatingList = false;
  QTimer m_statisticsTimer;
  QTimer m_followTimer;
  QTimer m_watchTimer;
  QElapsedTimer m_sinceRefresh;
  std::string m_problemShown;  // the source's problem as the mission line tells it
};

}  // namespace kestul::ui
