// The window's part of live decoding: the File menu command that connects to a KISS TNC or
// disconnects, the question before files are opened while connected, and the view that
// follows the records as they arrive.
#include "live/live_commands.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include "charts/channel_charts.h"
#include "live/live_source.h"
#include "loads/load_controller.h"
#include "loads/window_archive.h"
#include "records/record_view.h"
#include "status_line.h"

namespace kestul::ui {
namespace {

const char* const kConnectText = "Connect to KISS TNC...";
const char* const kDisconnectText = "Disconnect from KISS TNC";
const char* const kStillSending =
    "The last connection's records are still being published; connect again in a moment";

}  // namespace

LiveCommands::LiveCommands(QWidget& window, RecordModel& model, LiveViews views,
                           UserDialogs& dialogs, const LoadController& loads)
    : QObject(&window),
      m_window(window),
      m_command(new QAction(kConnectText, this)),
      m_model(model),
      m_views(views),
      m_dialogs(dialogs),
      m_loads(loads) {
  m_command->setObjectName("MnuConnectTnc");
  connect(m_command, &QAction::triggered, this, &LiveCommands::Toggle);
  connect(&m_publishing, &LivePublishing::StatusChanged, this, &LiveCommands::ShowStatus);
  connect(&m_publishing, &LivePublishing::Finished, this, &LiveCommands::ShowPublishingEnd);
}

LiveCommands::~LiveCommands() = default;

void LiveCommands::Allow(bool allowed) { m_command->setEnabled(allowed); }

void LiveCommands::Toggle() {
  if (m_source) {
    Disconnect();
    return;
  }
  if (m_loads.IsLoading()) return;
  LiveSettings proposal = DefaultLiveSettings();
  proposal.shareSatnogs = m_satnogsProposal.shareSatnogs;
  proposal.callsign = m_satnogsProposal.callsign;
  proposal.position = m_satnogsProposal.position;
  proposal.noradId = m_satnogsProposal.noradId;
  if (const auto chosen = m_dialogs.ChooseLiveSettings(&m_window, proposal)) {
    Connect(*chosen);
  }
}

void LiveCommands::Connect(const LiveSettings& settings) {
  if (m_loads.IsLoading() || m_source) return;
  // The publishers of the last session write the same spool; they finish first.
  if (m_publishing.Finishing()) {
    m_views.status->Show(kStillSending);
    return;
  }
  LiveSettings absolute = settings;
  absolute.capturePath = QFileInfo(settings.capturePath).absoluteFilePath();
  absolute.satnogsUrl = m_satnogsProposal.satnogsUrl;
  absolute.shareRate = m_satnogsProposal.shareRate;
  absolute.archivePath = m_archive != nullptr && m_archive->Enabled() ? m_archive->Path() : "";
  QString error;
  if (!m_publishing.Start(absolute, error)) {
    m_views.status->Show(error);
    return;
  }
  std::vector<RecordSink*> sinks;
  if (m_limitsEpisodes != nullptr) sinks.push_back(m_limitsEpisodes);
  for (RecordSink* publisher : m_publishing.Destinations()) sinks.push_back(publisher);
  auto source = std::make_unique<LiveSource>(m_model, absolute, nullptr, m_archive,
                                             std::move(sinks), m_limitsJudge);
  if (!source->OpenCapture(error)) {
    source.reset();
    m_publishing.Finish(false);
    m_views.status->Show(error);
    return;
  }
  // A new table, as for a load; the exports and screenshots are named after the capture.
  m_model.Reset();
  m_model.InputPath = QFile::encodeName(absolute.capturePath).toStdString();
  m_views.records->ClearTimes();
  m_views.records->SetLive(true);
  m_views.charts->ShowFirstChannel();
  m_views.status->ShowCount(m_views.records->CounterText());

  connect(source.get(), &LiveSource::FramesReceived, this, &LiveCommands::ShowNewRecords);
  connect(source.get(), &LiveSource::StatusChanged, this, &LiveCommands::ShowStatus);
  // The slow part, at a limited rate: the chart on display grows.
  connect(source.get(), &LiveSource::RedrawDue, this, [this] { m_views.charts->Redraw(); });
  m_source = std::move(source);
  m_command->setText(kDisconnectText);
  emit SessionStarted();
  m_source->Start();
}

void LiveCommands::SetSatnogsSettings(const exporting::Settings& settings) {
  auto text = [](const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
  };
  m_satnogsProposal.shareSatnogs = settings.shareFrames.value_or(false);
  m_satnogsProposal.callsign = text(settings.callsign);
  // Degrees win over a locator, as in kestul-cli.
  m_satnogsProposal.position = settings.latitude && settings.longitude
                                   ? text(settings.latitude) + ", " + text(settings.longitude)
                                   : text(settings.locator);
  m_satnogsProposal.noradId = text(settings.noradId);
  m_satnogsProposal.satnogsUrl = text(settings.satnogsUrl);
  m_satnogsProposal.shareRate = text(settings.shareRate);
}

void LiveCommands::Disconnect() {
  if (!m_source) return;
  m_source->Stop();  // the last bytes received still come in
  m_views.records->SetLive(false);
  m_views.charts->Redraw();
  m_endText = StatusText();
  m_views.status->ShowFromStart(m_endText);
  m_source.reset();
  // Sending what is left may wait for a server: away from the window's thread.
  m_publishing.Finish();
  m_command->setText(kConnectText);
}

bool LiveCommands::EndBeforeOpen() {
  if (!m_source) return true;
  if (!m_dialogs.AskYesNo(&m_window, m_window.windowTitle(),
                          "The window is connected to the KISS TNC at " + m_source->Where() +
                              ".\nDisconnect to open files?")) {
    return false;
  }
  Disconnect();
  return true;
}

void LiveCommands::ShowNewRecords() {
  // The view has moved on with the model's new records.
  ShowStatus();
  emit RecordsArrived();
}

QString LiveCommands::StatusText() const {
  QStringList parts{m_source->StatusText()};
  parts << m_publishing.StatusParts();
  return parts.join(" - ");
}

void LiveCommands::ShowStatus() {
  if (m_source) m_views.status->ShowFromStart(StatusText());
}

void LiveCommands::ShowPublishingEnd(const QStringList& lines) {
  // Added to the end of the session unless the window has told something else since.
  const QString shown = m_views.status->Text();
  if (m_source || lines.isEmpty() || (shown != m_endText && shown != kStillSending)) return;
  m_endText += " - " + lines.join(" - ");
  m_views.status->ShowFromStart(m_endText);
}

}  // namespace kestul::ui
