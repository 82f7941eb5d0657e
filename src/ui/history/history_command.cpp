// The window's part for the mission history: see history_command.h.
#include "history/history_command.h"

#include <QAction>
#include <QWidget>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>

#include "archive/archive_store.h"
#include "archive_history_source.h"
#include "history_window.h"
#include "load/load_target.h"
#include "loads/load_controller.h"
#include "status_line.h"

namespace kestul::ui {
namespace {

// How often the window is told of new frames while a live pass runs (it reads at most once a
// second on its own).
constexpr int kLiveFollowMs = 500;

}  // namespace

// The command is a child of `window` and is deleted with it. The action is a child of the command.
// A window made later by Open() starts from the gap and limit values held here.
HistoryCommand::HistoryCommand(QWidget& window, RecordModel& model, const LoadController& loads,
                               StatusLine& status)
    : QObject(&window),
      m_window(window),
      m_command(new QAction("Mission History...", this)),
      m_model(model),
      m_loads(loads),
      m_status(status),
      m_archivePath(DefaultArchivePath()),
      m_gapSeconds(HistoryWindow::kDefaultGapSeconds) {
  m_command->setObjectName("MnuHistory");
  m_command->setToolTip("The whole mission from the archive, any channel over UTC time");
  connect(m_command, &QAction::triggered, this, &HistoryCommand::Open);
  m_liveTimer.setInterval(kLiveFollowMs);
  connect(&m_liveTimer, &QTimer::timeout, this, &HistoryCommand::FollowLive);
}

// The window is deleted here, in the body, because it reads m_source. Members are destroyed after
// the body, so the source outlives the window. If the window is already gone, the QPointer is null
// and the delete does nothing.
HistoryCommand::~HistoryCommand() { delete m_historyWindow.data(); }

// With no window open, the new path is only stored, and the next Open() makes a source over it.
void HistoryCommand::SetArchivePath(std::string path) {
  if (path == m_archivePath) return;
  m_archivePath = std::move(path);
  if (!m_historyWindow) return;
  // The window reads its source until it goes: a new source takes a new window.
  const bool shown = m_historyWindow->isVisible();
  // The window must go before its source is reset. The window is made again only if it was on
  // screen.
  delete m_historyWindow.data();
  m_source.reset();
  if (shown) Open();
}

void HistoryCommand::SetGapSeconds(double seconds) {
  m_gapSeconds = seconds;
  if (m_historyWindow) m_historyWindow->SetGapSeconds(seconds);
}

// The first call makes the source and the window. The window is a child of the main window
// (deleted with it), but the Qt::Window flag makes it a separate top-level window. Later calls
// make the existing window read the mission again.
void HistoryCommand::Open() {
  if (!m_historyWindow) {
    m_source = std::make_unique<ArchiveHistorySource>(m_archivePath);
    auto* history = new HistoryWindow(m_source.get(), &m_window);
    history->setWindowFlag(Qt::Window);
    history->SetGapSeconds(m_gapSeconds);
    history->SetLimitLines(m_limitLines);
    connect(history, &HistoryWindow::OpenPassRequested, this,
            [this](std::int64_t firstMs, std::int64_t lastMs) { LoadPass(firstMs, lastMs); });
    m_historyWindow = history;
  } else {
    m_historyWindow->OnNewFrames();
  }
  m_historyWindow->show();
  m_historyWindow->raise();
  m_historyWindow->activateWindow();
  // Started on every Open(). FollowLive() stops it once the window is hidden or gone.
  m_liveTimer.start();
}

// Each of the kChannelCount channels gets its lines from limits.channels at the same index. A
// range that is not set leaves both of its lines empty. For example, yellow set with lo = -inf and
// hi = 50 gives only a yellow high line at 50.
void HistoryCommand::SetLimits(const LimitSet& limits) {
  // An open side of a range (infinite) draws no line.
  const auto side = [](double value) {
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
  };
  for (std::size_t k = 0; k < m_limitLines.size(); ++k) {
    const ChannelLimits& channel = limits.channels[k];
    LimitLines lines;
    if (channel.yellow.set) {
      lines.yellowLow = side(channel.yellow.lo);
      lines.yellowHigh = side(channel.yellow.hi);
    }
    if (channel.red.set) {
      lines.redLow = side(channel.red.lo);
      lines.redHigh = side(channel.red.hi);
    }
    m_limitLines[k] = lines;
  }
  if (m_historyWindow) m_historyWindow->SetLimitLines(m_limitLines);
}

// When no live check is given, the timer only runs until the window is hidden.
void HistoryCommand::FollowLive() {
  if (!m_historyWindow || !m_historyWindow->isVisible()) {
    m_liveTimer.stop();
    return;
  }
  if (m_liveCheck && m_liveCheck()) m_historyWindow->OnNewFrames();
}

// Returns 0 without touching the table while a load runs or the open check refuses.
int HistoryCommand::LoadPass(std::int64_t firstMs, std::int64_t lastMs) {
  if (m_loads.IsLoading() || (m_openCheck && !m_openCheck())) return 0;
  std::error_code ec;
  // A missing archive is only reported. Opening it here would create nothing useful.
  if (!std::filesystem::exists(m_archivePath, ec)) {
    m_status.Show(QString("Mission History: no archive yet (%1)")
                      .arg(QString::fromLocal8Bit(m_archivePath.c_str())));
    return 0;
  }
  Status status = Status::Ok();
  std::unique_ptr<ArchiveStore> store = ArchiveStore::Open(m_archivePath, status);
  if (!store) {
    m_status.Show("Mission History: " + QString::fromLocal8Bit(status.Reason().c_str()));
    return 0;
  }
  // From here on the table is replaced, even if the read below fails part way.
  m_model.Reset();
  m_model.InputPath = m_archivePath;
  int records = 0;
  bool more = false;
  std::string firstLabel, lastLabel;
  const LoadTarget target{m_model.frame, m_model.tableSink, nullptr};
  RecordStage stage(target);
  stage.Start(SourceInfo{SourceKind::kKissFile, m_archivePath});
  LoadCounts counts;
  // One is added to lastMs so the store's end-exclusive range includes a frame stamped exactly at
  // lastMs.
  status = store->ForEachFrame(firstMs, lastMs + 1, [&](const ArchivedFrame& frame) {
    LoadArchivedFrame(frame, m_model.frame);
    // A refused store ends the walk: returning false stops the visits, and `more` marks the pass
    // as cut short.
    if (!stage.Store(Reception{frame.utcMillis, frame.station}, frame.sourceKind, counts)) {
      more = true;
      return false;
    }
    if (records == 0) firstLabel = m_model.frame.TimestampLabel();
    lastLabel = m_model.frame.TimestampLabel();
    ++records;
    return true;
  });
  m_model.TellAdded();
  QString text;
  if (!status) {
    text = "Mission History: " + QString::fromLocal8Bit(status.Reason().c_str());
  } else if (records == 0) {
    text = "Mission History: no frames in that range";
  } else {
    // The date once when the pass lies within one day.
    const QString last = lastLabel.compare(0, 11, firstLabel, 0, 11) == 0
                             ? QString::fromStdString(lastLabel.substr(11))
                             : QString::fromStdString(lastLabel);
    text = QString("Mission History: %1 records of %2 .. %3")
               .arg(records)
               .arg(QString::fromStdString(firstLabel), last);
    if (more) text += " (the first of a longer pass)";
  }
  // Emitted on every path past the reset, including failure and zero records, because the table
  // was cleared either way.
  emit PassLoaded();
  m_status.Show(text);
  return records;
}

}  // namespace kestul::ui
