// The mission history window: channel list, range field, chart, statistics, exports, live.
#include "history_window.h"

#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "decode/channel_catalogue.h"
#include "decode/channel_keys.h"
#include "export/byte_sink.h"
#include "export/channel_texts.h"
#include "export/csv_export.h"
#include "frame/reception_times.h"
#include "time_axis.h"

namespace kestul::ui {
namespace {

// Each view change restarts this single-shot timer, so the statistics are read once the view has
// rested for 120 ms rather than at every step of a drag or zoom.
constexpr int kStatisticsDelayMs = 120;
// OnNewFrames keeps refreshes from the source at least this far apart, counted from the start of
// the last RefreshFromSource.
constexpr int kFollowIntervalMs = 1000;
// WatchSource polls the source's Changed() at this interval on a repeating timer.
constexpr int kWatchIntervalMs = 1000;
// The CSV text is gathered in memory and written out each time it reaches 1 MiB, so an export of
// any length holds about one chunk at a time.
constexpr std::size_t kCsvChunkBytes = 1 << 20;

// Uses the system locale's decimal point only when it is a single ASCII character, because the
// separator is kept as a char for the CSV writer; any other point falls back to '.'. For example,
// a locale using ',' gives ','.
char SystemDecimalSeparator() {
  const QString point = QLocale::system().decimalPoint();
  return point.size() == 1 && point[0].unicode() < 0x80 ? static_cast<char>(point[0].unicode())
                                                        : '.';
}

// A trailing "..." is dropped from the accessible name, so "Export CSV..." is announced as "Export
// CSV" while the button still shows the dots.
QPushButton* Button(const QString& text, const QString& name, const QString& tip, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setAccessibleName(text.endsWith("...") ? text.chopped(3) : text);
  button->setToolTip(tip);
  return button;
}

// The channel list's ticks follow the selection of its rows (HistoryWindow::BuildChannelList):
// the check box itself is no second switch.
class TickFollowsSelection : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  // Returning false means the delegate never handles a click or key on the check box itself; the
  // view treats it as a plain click on the row, which changes the selection, and
  // TicksFromSelection turns that into the tick.
  bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&,
                   const QModelIndex&) override {
    return false;
  }
};

}  // namespace

// The decimal separator is set from the system locale before the plot exists, so the plot can be
// given the same one straight away.
HistoryWindow::HistoryWindow(HistorySource* source, QWidget* parent)
    : QWidget(parent, Qt::Window), m_source(source), m_decimalSeparator(SystemDecimalSeparator()) {
  setObjectName("HistoryWindow");
  setWindowTitle("Mission History");
  setAccessibleName("Mission History");
  resize(1200, 800);

  // The plot is made first because the zoom buttons' lambdas and OnViewChanged read its view.
  m_plot = new HistoryPlot(source, this);
  m_plot->SetDecimalSeparator(QChar(m_decimalSeparator));

  // The range field and the commands.
  m_fromEdit = new QLineEdit(this);
  m_fromEdit->setObjectName("HistoryFrom");
  m_fromEdit->setAccessibleName("From (UTC)");
  m_fromEdit->setToolTip(
      "Start of the range shown, UTC: YYYY-MM-DD HH:MM:SS or ISO-8601 (2026-03-14T14:30:00Z). "
      "Press Enter to show it.");
  m_toEdit = new QLineEdit(this);
  m_toEdit->setObjectName("HistoryTo");
  m_toEdit->setAccessibleName("To (UTC)");
  m_toEdit->setToolTip(
      "End of the range shown, UTC: YYYY-MM-DD HH:MM:SS or ISO-8601; the range takes the whole "
      "of the last second typed (or minute, or day). Press Enter to show it.");
  // The minimum width fits a full time with milliseconds plus 16 px of frame, and Enter in either
  // field applies both fields together.
  for (QLineEdit* edit : {m_fromEdit, m_toEdit}) {
    edit->setMinimumWidth(QFontMetrics(edit->font()).horizontalAdvance("0000-00-00 00:00:00.000") +
                          16);
    connect(edit, &QLineEdit::returnPressed, this, &HistoryWindow::ApplyRangeFields);
  }
  m_showRange = Button("Show", "HistoryShowRange", "Show the range typed in From and To", this);
  m_wholeMission =
      Button("Whole mission", "HistoryWholeMission", "Show the whole mission (Home)", this);
  m_zoomIn = Button("Zoom in", "HistoryZoomIn", "Zoom in around the middle (+)", this);
  m_zoomOut = Button("Zoom out", "HistoryZoomOut", "Zoom out around the middle (-)", this);
  m_exportCsv = Button("Export CSV...", "HistoryExportCsv",
                       "Write the frames of the visible range to a CSV file", this);
  m_exportPng =
      Button("Export PNG...", "HistoryExportPng", "Save the chart as it is shown as a PNG", this);
  connect(m_showRange, &QPushButton::clicked, this, &HistoryWindow::ApplyRangeFields);
  connect(m_wholeMission, &QPushButton::clicked, this, &HistoryWindow::ShowWholeMission);
  // Halves the span around the middle, which stays put. For example, a 600 s view from 10:00 to
  // 10:10 becomes 300 s, from 10:02:30 to 10:07:30.
  connect(m_zoomIn, &QPushButton::clicked, this, [this] {
    m_plot->Zoom(0.5, m_plot->ViewFrom() + (m_plot->ViewTo() - m_plot->ViewFrom()) / 2);
  });
  connect(m_zoomOut, &QPushButton::clicked, this, [this] {
    m_plot->Zoom(2.0, m_plot->ViewFrom() + (m_plot->ViewTo() - m_plot->ViewFrom()) / 2);
  });
  connect(m_exportCsv, &QPushButton::clicked, this, &HistoryWindow::ChooseCsvFile);
  connect(m_exportPng, &QPushButton::clicked, this, &HistoryWindow::ChoosePngFile);

  // The '&' gives Alt+F and Alt+T mnemonics, and the buddy sends focus to the matching field.
  auto* fromLabel = new QLabel("&From", this);
  fromLabel->setBuddy(m_fromEdit);
  auto* toLabel = new QLabel("&To", this);
  toLabel->setBuddy(m_toEdit);
  // Pins each label at its natural width, so squeezing the bar narrows the fields rather than
  // clipping the labels.
  for (QLabel* label : {fromLabel, toLabel}) label->setMinimumWidth(label->sizeHint().width());
  auto* bar = new QHBoxLayout;
  bar->addWidget(fromLabel);
  bar->addWidget(m_fromEdit);
  bar->addWidget(toLabel);
  bar->addWidget(m_toEdit);
  bar->addWidget(m_showRange);
  bar->addSpacing(12);
  bar->addWidget(m_wholeMission);
  bar->addWidget(m_zoomIn);
  bar->addWidget(m_zoomOut);
  bar->addStretch(1);
  bar->addWidget(m_exportCsv);
  bar->addWidget(m_exportPng);

  // Channel list.
  m_channels = new QTreeWidget(this);
  m_channels->setObjectName("HistoryChannels");
  m_channels->setAccessibleName("Channels");
  m_channels->setToolTip("Tick the channels to show, one strip each, stacked");
  m_channels->setRootIsDecorated(false);
  m_channels->setUniformRowHeights(true);
  m_channels->setHeaderLabels({"Channel", "Unit", "Key"});
  // A row's selection is its tick: a click anywhere on the row, Space, and a screen reader's
  // toggle (which selects the cell) all tick or untick the channel alike.
  m_channels->setSelectionMode(QAbstractItemView::MultiSelection);
  m_channels->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_channels->setItemDelegate(new TickFollowsSelection(m_channels));
  // The list is built before the itemChanged and selectionChanged connections are made, so filling
  // and first selecting the rows triggers no ChannelsToggled.
  BuildChannelList();
  m_channels->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Check-state changes not made by the window itself are handled here, for example SetLampsShown,
  // which sets a tick without raising m_updatingList. The selection is brought into line with the
  // ticks, then the plot is told.
  connect(m_channels, &QTreeWidget::itemChanged, this, [this] {
    if (m_updatingList) return;
    SelectionFromTicks();
    ChannelsToggled();
  });
  connect(m_channels->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { TicksFromSelection(); });

  // Statistics of the visible range.
  m_statistics = new QPlainTextEdit(this);
  m_statistics->setObjectName("Statistics");
  m_statistics->setAccessibleName("Statistics");
  m_statistics->setToolTip(
      "Frames, min, max, mean, first and last UTC time of each shown channel in the visible range");
  m_statistics->setReadOnly(true);
  m_statistics->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_statistics->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

  m_status = new QLabel(this);
  m_status->setObjectName("HistoryStatus");
  m_status->setAccessibleName("Mission");
  m_status->setToolTip("The mission's frames and time span, and the outcome of the last command");

  auto* right = new QSplitter(Qt::Vertical, this);
  right->addWidget(m_plot);
  right->addWidget(m_statistics);
  right->setStretchFactor(0, 1);
  right->setStretchFactor(1, 0);
  right->setSizes({640, 120});
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(m_channels);
  split->addWidget(right);
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  split->setSizes({300, 900});

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(split, 1);
  layout->addWidget(m_status);

  // Single-shot, so start() from several changes in a row only pushes the one pending update
  // further out.
  m_statisticsTimer.setSingleShot(true);
  m_statisticsTimer.setInterval(kStatisticsDelayMs);
  connect(&m_statisticsTimer, &QTimer::timeout, this, &HistoryWindow::UpdateStatistics);
  // Also single-shot. OnNewFrames gives it a different wait each time, so it has no fixed
  // interval.
  m_followTimer.setSingleShot(true);
  connect(&m_followTimer, &QTimer::timeout, this, &HistoryWindow::RefreshFromSource);
  // The clock starts now, so the first OnNewFrames still waits out the rest of a second from
  // construction.
  m_sinceRefresh.start();
  m_watchTimer.setInterval(kWatchIntervalMs);
  connect(&m_watchTimer, &QTimer::timeout, this, &HistoryWindow::WatchSource);
  m_watchTimer.start();

  connect(m_plot, &HistoryPlot::ViewChanged, this, &HistoryWindow::OnViewChanged);
  connect(m_plot, &HistoryPlot::OpenPassRequested, this, &HistoryWindow::OpenPassRequested);
  connect(m_plot, &HistoryPlot::WholeMissionRequested, this, &HistoryWindow::ShowWholeMission);

  // Shows channel 0 to begin with; the lamp row is already ticked by BuildChannelList. The next
  // calls fill the range fields, status line and statistics at once instead of waiting for the
  // timers.
  SetShownChannels({0});
  OnViewChanged(m_plot->ViewFrom(), m_plot->ViewTo());
  ShowMissionLine();
  UpdateStatistics();
}

// Row k holds channel k for k in 0..kChannelCount-1, which ShownChannels and SetShownChannels rely
// on when they call topLevelItem(k). The lamp row comes last and carries -1 as its channel.
void HistoryWindow::BuildChannelList() {
  m_updatingList = true;
  const auto& catalogue = ChannelCatalogue();
  const auto& keys = ChannelKeys();
  for (int k = 0; k < kChannelCount; ++k) {
    const auto index = static_cast<std::size_t>(k);
    const QString caption = QString::fromLatin1(catalogue[index].caption);
    const QString unit = QString::fromLatin1(catalogue[index].unit);
    auto* item = new QTreeWidgetItem(m_channels, {caption, unit, QString::fromLatin1(keys[index])});
    item->setData(0, Qt::UserRole, k);
    // Without ItemIsEditable the cells cannot be edited; a row can only be selected and ticked.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    item->setToolTip(0, QString("Show %1 (channel %2) over time").arg(caption).arg(k));
  }
  m_lampItem = new QTreeWidgetItem(m_channels, {"Status lamps", "", "status.*"});
  m_lampItem->setData(0, Qt::UserRole, -1);
  m_lampItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  // The lamp row starts ticked, matching the plot's lamp strip being shown by default.
  m_lampItem->setCheckState(0, Qt::Checked);
  m_lampItem->setToolTip(0, "Show the 26 status lamps over time: green on, grey off, amber both");
  m_updatingList = false;
  SelectionFromTicks();
}

// Saves and restores the flag instead of clearing it, so it can run inside another update. The
// setSelected calls emit selectionChanged, and TicksFromSelection then returns early because of
// the flag. Only rows that differ are touched.
void HistoryWindow::SelectionFromTicks() {
  const bool updating = m_updatingList;
  m_updatingList = true;
  for (int row = 0; row < m_channels->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = m_channels->topLevelItem(row);
    const bool ticked = item->checkState(0) == Qt::Checked;
    if (item->isSelected() != ticked) item->setSelected(ticked);
  }
  m_updatingList = updating;
}

// Raising the flag makes the itemChanged handler ignore the setCheckState calls below. The plot is
// then updated once after all rows have been brought into line, not once per row.
void HistoryWindow::TicksFromSelection() {
  if (m_updatingList) return;
  m_updatingList = true;
  bool changed = false;
  for (int row = 0; row < m_channels->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = m_channels->topLevelItem(row);
    const Qt::CheckState state = item->isSelected() ? Qt::Checked : Qt::Unchecked;
    if (item->checkState(0) != state) {
      item->setCheckState(0, state);
      changed = true;
    }
  }
  m_updatingList = false;
  if (changed) ChannelsToggled();
}

// Both the channel list and the lamp flag are sent on every change; the statistics follow through
// the delay timer.
void HistoryWindow::ChannelsToggled() {
  if (m_updatingList) return;
  m_plot->SetChannels(ShownChannels());
  m_plot->SetLampsShown(m_lampItem->checkState(0) == Qt::Checked);
  m_statisticsTimer.start();
}

// Only the channel rows are set, so the lamp row keeps its tick. Numbers outside
// 0..kChannelCount-1 and repeated numbers have no effect, and the order given is not kept: {5, 2}
// stacks channel 2 above channel 5, as ShownChannels lists them in ascending order.
void HistoryWindow::SetShownChannels(const std::vector<int>& channels) {
  m_updatingList = true;
  for (int k = 0; k < kChannelCount; ++k) {
    const bool shown = std::find(channels.begin(), channels.end(), k) != channels.end();
    m_channels->topLevelItem(k)->setCheckState(0, shown ? Qt::Checked : Qt::Unchecked);
  }
  m_updatingList = false;
  SelectionFromTicks();
  ChannelsToggled();
}

// Ascending channel order, which is the order in which the plot stacks the strips.
std::vector<int> HistoryWindow::ShownChannels() const {
  std::vector<int> shown;
  for (int k = 0; k < kChannelCount; ++k)
    if (m_channels->topLevelItem(k)->checkState(0) == Qt::Checked) shown.push_back(k);
  return shown;
}

void HistoryWindow::SetLampsShown(bool shown) {
  m_lampItem->setCheckState(0, shown ? Qt::Checked : Qt::Unchecked);
}

// Zero, negative, NaN (the comparison is false) and infinite values all fall back to the default.
// Seconds are rounded to milliseconds, so 2.5 gives 2500 ms.
void HistoryWindow::SetGapSeconds(double seconds) {
  if (!(seconds > 0) || !std::isfinite(seconds)) seconds = kDefaultGapSeconds;
  m_plot->SetGapMs(static_cast<std::int64_t>(std::llround(seconds * 1000)));
  ShowMissionLine();
}

double HistoryWindow::GapSeconds() const { return static_cast<double>(m_plot->GapMs()) / 1000; }

void HistoryWindow::SetLimitLines(const std::array<LimitLines, kChannelCount>& lines) {
  m_plot->SetLimitLines(lines);
}

// The statistics are rewritten at once; later CSV exports also use this separator.
void HistoryWindow::SetDecimalSeparator(char separator) {
  m_decimalSeparator = separator;
  m_plot->SetDecimalSeparator(QChar(separator));
  UpdateStatistics();
}

void HistoryWindow::ApplyRangeFields() {
  // To names the last time shown: the range ends after the whole of it, as kestul-cli's --to.
  const std::optional<std::int64_t> from = ParseUtcTime(m_fromEdit->text().toStdString());
  const std::optional<std::int64_t> to = ParseUtcRangeEnd(m_toEdit->text().toStdString());
  // The message quotes the From text when From failed to parse, otherwise the To text.
  if (!from || !to) {
    m_message = QString("Not a UTC time: \"%1\" (use YYYY-MM-DD HH:MM:SS or ISO-8601)")
                    .arg(!from ? m_fromEdit->text() : m_toEdit->text());
  } else if (*to <= *from) {
    m_message = "The end of the range must come after its start";
  } else {
    m_message.clear();
    m_plot->SetView(*from, *to);
    m_plot->setFocus();
    // A range shorter than the shortest view is shown widened, and the statistics are of the
    // view: say so.
    if (m_plot->ViewFrom() != *from || m_plot->ViewTo() != *to) {
      // The end is shown as ViewTo() - 1 because the view excludes its end; kMinSpanMs / 1000
      // gives the 5 s in the text.
      m_message =
          QString("Shown from %1 to %2 UTC: the shortest view is %3 s")
              .arg(FormatUtc(m_plot->ViewFrom(), true), FormatUtc(m_plot->ViewTo() - 1, true))
              .arg(static_cast<double>(HistoryPlot::kMinSpanMs) / 1000);
    }
  }
  // Runs on every outcome, so a new message replaces the last command's message and a success
  // clears it.
  ShowMissionLine();
}

void HistoryWindow::ShowWholeMission() {
  // Asked whether it changed, the archive notices frames written by others; the strips are
  // read again whatever it answers, so that their axes fit what the archive holds now.
  m_source->Changed();
  m_message.clear();
  // ReadAgain comes before the view changes, so the new view's data is read fresh even when the
  // extent has not moved.
  m_plot->ReadAgain();
  m_plot->ShowWholeMission();
  ShowMissionLine();
  m_statisticsTimer.start();
}

void HistoryWindow::OnViewChanged(std::int64_t fromMs, std::int64_t toMs) {
  const bool withMillis = toMs - fromMs < 60000;
  if (!m_fromEdit->hasFocus()) m_fromEdit->setText(FormatUtc(fromMs, withMillis));
  // The last millisecond in view, so that showing the fields again keeps the range.
  if (!m_toEdit->hasFocus()) m_toEdit->setText(FormatUtc(toMs - 1, withMillis));
  m_statisticsTimer.start();
}

// If a refresh is already pending, nothing is done; otherwise the refresh waits for the rest of
// the interval. For example, with the last refresh 300 ms ago it waits 700 ms, and after more than
// a second it runs at the next event loop turn.
void HistoryWindow::OnNewFrames() {
  if (m_followTimer.isActive()) return;
  const qint64 wait = std::max<qint64>(0, kFollowIntervalMs - m_sinceRefresh.elapsed());
  m_followTimer.start(static_cast<int>(wait));
}

void HistoryWindow::RefreshFromSource() {
  // The clock restarts before the refresh, so the next spacing counts from the start of this one.
  m_sinceRefresh.restart();
  m_plot->FollowNewFrames();
  ShowMissionLine();
  m_statisticsTimer.start();
}

// Changed() is asked once per tick. When nothing changed, the mission line is still redrawn if the
// source's problem text differs from the one shown, so a problem that appears or clears is
// reported.
void HistoryWindow::WatchSource() {
  if (m_source->Changed()) {
    // The frames in view may have changed without the view moving: its strips and axes are
    // read again, the mission line and the statistics follow (with the refresh a live pass
    // has already asked for, when there is one).
    m_plot->ReadAgain();
    // When a follow refresh is already pending, it will update the line and statistics itself.
    if (!m_followTimer.isActive()) RefreshFromSource();
  } else if (m_source->Problem() != m_problemShown) {
    ShowMissionLine();
  }
}

// A problem from the source takes the place of the frame counts. The problem is stored so
// WatchSource can tell when it changes. The gap note is always added, and the last command's
// message comes at the end.
void HistoryWindow::ShowMissionLine() {
  const MissionExtent& extent = m_plot->Extent();
  // While the source cannot be read the chart keeps what it showed; the line says why.
  const std::string problem = m_source->Problem();
  m_problemShown = problem;
  QString line = !problem.empty() ? "Mission: " + QString::fromLocal8Bit(problem.c_str())
                 : extent.frames == 0
                     ? QString("Mission: no frames yet")
                     : QString("Mission: %1 frames, %2 to %3 UTC")
                           .arg(extent.frames)
                           .arg(FormatUtc(extent.firstMs), FormatUtc(extent.lastMs));
  line += QString("; line broken after %1 s without frames").arg(GapSeconds());
  if (!m_message.isEmpty()) line += ". " + m_message;
  m_status->setText(line);
}

QString HistoryWindow::NumberText(double value) const {
  // Seven significant digits, and 'g' switches to an exponent for large or small values. For
  // example, 1234567.8 gives "1234568", and 0.5 with ',' as separator gives "0,5".
  QString text = QString::number(value, 'g', 7);
  if (m_decimalSeparator != '.') text.replace('.', QChar(m_decimalSeparator));
  return text;
}

void HistoryWindow::UpdateStatistics() {
  // Stops a pending delayed call, so a direct call is not followed by a second identical one.
  m_statisticsTimer.stop();
  const std::int64_t fromMs = m_plot->ViewFrom();
  const std::int64_t toMs = m_plot->ViewTo();
  QStringList lines;
  lines << QString("Visible: %1 to %2 UTC").arg(FormatUtc(fromMs), FormatUtc(toMs - 1));
  const std::vector<int> shown = ShownChannels();
  // The column is at least as wide as "Channel" (7). Otherwise it is caption plus unit plus 3 for
  // " [" and "]": a 7-letter caption with unit "V" needs 11. The negative widths below left-align.
  int captionWidth = 7;
  for (const int channel : shown)
    captionWidth = std::max<int>(
        captionWidth, static_cast<int>(std::strlen(
                          ChannelCatalogue()[static_cast<std::size_t>(channel)].caption)) +
                          static_cast<int>(std::strlen(
                              ChannelCatalogue()[static_cast<std::size_t>(channel)].unit)) +
                          3);
  lines << QString("%1 %2 %3 %4 %5  %6  %7")
               .arg("Channel", -captionWidth)
               .arg("frames", 9)
               .arg("min", 12)
               .arg("max", 12)
               .arg("mean", 12)
               .arg("first (UTC)", -19)
               .arg("last (UTC)");
  for (const int channel : shown) {
    const auto& info = ChannelCatalogue()[static_cast<std::size_t>(channel)];
    const QString unit = QString::fromLatin1(info.unit);
    const QString caption = unit.isEmpty()
                                ? QString::fromLatin1(info.caption)
                                : QString("%1 [%2]").arg(QString::fromLatin1(info.caption), unit);
    const RangeStatistics stats = m_source->Statistics(channel, fromMs, toMs);
    // A channel without frames in the view shows only its caption and a count of 0, since the
    // other fields mean nothing.
    if (stats.frames == 0) {
      lines << QString("%1 %2").arg(caption, -captionWidth).arg(0, 9);
      continue;
    }
    lines << QString("%1 %2 %3 %4 %5  %6  %7")
                 .arg(caption, -captionWidth)
                 .arg(stats.frames, 9)
                 .arg(NumberText(stats.min), 12)
                 .arg(NumberText(stats.max), 12)
                 .arg(NumberText(stats.mean), 12)
                 .arg(FormatUtc(stats.firstMs))
                 .arg(FormatUtc(stats.lastMs));
  }
  if (shown.empty()) lines << "(no channel ticked)";
  const std::string problem = m_source->Problem();
  // A problem with the source goes above everything else, ahead of the "Visible" line.
  if (!problem.empty()) lines.prepend(QString::fromLocal8Bit(problem.c_str()));
  m_statistics->setPlainText(lines.join('\n'));
}

// Exports the frames of the plot's view [from, to), oldest first. The heading is put in the buffer
// even when Open failed, but in that case nothing is written and the message gives the system
// reason.
Status HistoryWindow::ExportCsv(const QString& path) {
  exporting::ByteSink writer;
  Status status =
      writer.Open(QFile::encodeName(path).toStdString(), exporting::SinkKind::kWholeFile);
  std::string buffer;
  buffer.reserve(kCsvChunkBytes + 4096);
  exporting::AppendCsvHeading(buffer, exporting::CatalogueCaptions());
  std::int64_t frames = 0;
  if (status) {
    m_source->ForEachFrame(m_plot->ViewFrom(), m_plot->ViewTo(),
                           [&](std::int64_t, std::string_view label, const ChannelValues& values) {
                             exporting::AppendCsvRecord(buffer, label, values, m_decimalSeparator);
                             ++frames;
                             // Flushes once the buffer reaches a chunk; the reserve leaves 4096
                             // bytes of room for the record that crosses the mark.
                             if (buffer.size() >= kCsvChunkBytes) {
                               status = writer.Write(buffer);
                               buffer.clear();
                             }
                             // Returning false stops ForEachFrame at the first write that fails,
                             // so no more frames are formatted.
                             return status.IsOk();
                           });
  }
  // The last part-chunk is written only if every earlier step succeeded, and Finish only after it.
  if (status) status = writer.Write(buffer);
  if (status) status = writer.Finish();
  m_message = status ? QString("%1 frames written to %2").arg(frames).arg(path)
                     : QString("%1: %2").arg(path, QString::fromLocal8Bit(writer.SystemReason()));
  ShowMissionLine();
  return status;
}

Status HistoryWindow::ExportPng(const QString& path) {
  // grab() renders the plot widget as it is shown, and the format is given as PNG whatever suffix
  // the path has.
  const bool saved = m_plot->grab().save(path, "PNG");
  const Status status =
      saved ? Status::Ok() : Status::Failure("the picture could not be written there");
  m_message = saved ? QString("Chart saved to %1").arg(path)
                    : QString("%1: %2").arg(path, QString::fromStdString(status.Reason()));
  ShowMissionLine();
  return status;
}

void HistoryWindow::ChooseCsvFile() {
  const QString path = QFileDialog::getSaveFileName(this, "Export the visible range as CSV",
                                                    QString(), "CSV files (*.csv)");
  // A cancelled dialog returns an empty path, and nothing is exported.
  if (!path.isEmpty()) static_cast<void>(ExportCsv(path));  // its outcome is on the mission line
}

void HistoryWindow::ChoosePngFile() {
  const QString path =
      QFileDialog::getSaveFileName(this, "Save the chart as PNG", QString(), "PNG images (*.png)");
  if (!path.isEmpty()) static_cast<void>(ExportPng(path));  // as above
}

}  // namespace kestul::ui
