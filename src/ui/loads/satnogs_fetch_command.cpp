// The window's fetch from the SatNOGS DB: see satnogs_fetch_command.h.
#include "loads/satnogs_fetch_command.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTimeZone>
#include <QWidget>

#include "archive/archive_store.h"
#include "archive/archive_writer.h"
#include "frame/frame_buffer.h"
#include "frame/reception.h"
#include "install_layout.h"
#include "load/load_target.h"
#include "loads/window_archive.h"
#include "publish/credentials.h"
#include "publish/satnogs_fetch.h"
#include "status_line.h"

namespace kestul::ui {
namespace {

// The token: the environment's, then the user's credentials file over it.
Status ReadToken(std::string& token) {
  // Environment values come first, so a credentials file, when present, can replace them; a file
  // that exists but cannot be read fails the whole token read instead of falling back to the
  // environment.
  publish::Credentials credentials = publish::CredentialsFromEnvironment(publish::kSatnogsPrefix);
  // The credentials file sits in the same folder as the user's settings file, whatever that file
  // is called.
  const QString path = QFileInfo(UserSettingsFilePath()).absolutePath() + "/credentials";
  if (QFileInfo::exists(path)) {
    const Status read = publish::ReadCredentialsFile(QFile::encodeName(path).toStdString(),
                                                     publish::kSatnogsPrefix, credentials);
    if (!read) return read;
  }
  token = credentials.token;
  return Status::Ok();
}

QString ProgressText(const publish::FetchProgress& p) {
  QString text = QString("Pages read: %1, frames: %2").arg(p.pages).arg(p.frames);
  // The reached time is shown only once the fetch reports one, so early progress has just the two
  // counts.
  if (p.reachedMillis) {
    text +=
        "\nReached " +
        QString::fromStdString(UtcLabelFromMillis(static_cast<std::uint64_t>(*p.reachedMillis))) +
        " UTC";
  }
  return text;
}

}  // namespace

SatnogsFetchCommand::SatnogsFetchCommand(QWidget& window, StatusLine& status, UserDialogs& dialogs)
    : QObject(&window),
      m_window(window),
      m_command(new QAction("Fetch from SatNOGS DB...", this)),
      m_status(status),
      m_dialogs(dialogs) {
  // The object name lets the action be found by name.
  m_command->setObjectName("MnuFetchSatnogs");
  connect(m_command, &QAction::triggered, this, &SatnogsFetchCommand::Choose);
}

SatnogsFetchCommand::~SatnogsFetchCommand() {
  m_stop = true;
  if (m_worker.joinable()) m_worker.join();
}

void SatnogsFetchCommand::SetSettings(const exporting::Settings& settings) {
  // An absent setting becomes an empty text, which Fetch later reports as not given.
  m_url = settings.satnogsUrl ? QString::fromStdString(*settings.satnogsUrl) : QString();
  m_norad = settings.noradId ? QString::fromStdString(*settings.noradId) : QString();
}

void SatnogsFetchCommand::Choose() {
  if (Running()) return;
  // The last day, up to now.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // The NORAD ID proposed is the last one chosen, or the configured one before any choice.
  FetchChoice proposal{now.addDays(-1), now, m_norad};
  if (const auto chosen = m_dialogs.ChooseFetchRange(&m_window, proposal)) {
    // Remembered even if Fetch then refuses the choice, so the next dialog proposes it again.
    m_norad = chosen->noradId;
    Fetch(*chosen);
  }
}

void SatnogsFetchCommand::Fetch(const FetchChoice& choice) {
  if (Running()) return;
  // Assigning to a std::thread that is still joinable terminates the program, so a worker that has
  // ended but was not joined is joined here first.
  if (m_worker.joinable()) m_worker.join();
  publish::FetchRequest request;
  publish::SatnogsSettingTexts texts;
  // The third member is whether the text was given; the name in the middle is what a failure
  // message calls it.
  texts.noradId = {choice.noradId.toStdString(), "NORAD ID", !choice.noradId.isEmpty()};
  texts.url = {m_url.toStdString(), "SATNOGS_URL in conf.ini", !m_url.isEmpty()};
  // The checks run in order and the first failure wins; the token is read only when everything
  // before it passed, and on any failure no thread starts and the command stays enabled.
  Status checked = publish::ResolveSatnogsStation(texts, false, request.station);
  if (checked && !(choice.from < choice.to))
    checked = Status::Failure("the range ends before it begins");
  if (checked && (m_archive == nullptr || !m_archive->Enabled())) {
    checked = Status::Failure(
        "a fetch goes into the mission archive, which is off (ARCHIVE in conf.ini)");
  }
  if (checked) checked = ReadToken(request.token);
  if (!checked) {
    m_status.Show("SatNOGS DB: " + QString::fromStdString(checked.Reason()));
    return;
  }
  request.fromMillis = choice.from.toMSecsSinceEpoch();
  // The end chosen is the last time taken: the whole of its second.
  request.toMillis = choice.to.toMSecsSinceEpoch() / 1000 * 1000 + 1000;
  // The path is taken here on the window's thread, so the worker never touches m_archive.
  const std::string archivePath = m_archive->Path();

  m_stop = false;
  // With m_done false, Running() is true as soon as the thread below exists, which also blocks
  // Choose and Fetch.
  m_done = false;
  m_command->setEnabled(false);
  // A range of 0 to 0 makes the dialog a busy indicator; with auto close and reset off it stays
  // until End removes it, and Cancel only asks the worker to stop.
  m_progress = new QProgressDialog("Fetching from the SatNOGS DB...", "Cancel", 0, 0, &m_window);
  m_progress->setObjectName("FetchSatnogsProgress");
  m_progress->setWindowTitle("Fetch from SatNOGS DB");
  m_progress->setMinimumDuration(0);
  m_progress->setAutoClose(false);
  m_progress->setAutoReset(false);
  connect(m_progress, &QProgressDialog::canceled, this, [this] { m_stop = true; });
  m_progress->show();
  m_status.Show("SatNOGS DB: fetching...");

  // The request and path are copied into the thread; m_stop is read through this, being atomic.
  m_worker = std::thread([this, request, archivePath] {
    // The archive on this thread's own connection.
    Status opened = Status::Ok();
    std::unique_ptr<ArchiveStore> store = ArchiveStore::Open(archivePath, opened);
    QString text;
    if (!store) {
      text = "SatNOGS DB: cannot archive: " + QString::fromStdString(opened.Reason());
    } else {
      ArchiveWriter writer(*store);
      FrameBuffer buffer;
      const LoadTarget target{buffer, writer};
      publish::FetchProgress counts;
      const Status fetched = publish::FetchSatnogsFrames(
          request, target, m_stop,
          [this](const publish::FetchProgress& p) {
            const QString shown = ProgressText(p);
            QMetaObject::invokeMethod(
                this, [this, shown] { ShowProgress(shown); }, Qt::QueuedConnection);
          },
          nullptr, counts);
      // The flush result is ignored because the writer keeps its last failure, which is checked
      // below.
      static_cast<void>(writer.Flush());  // a failure is LastFailure(), told below
      text = QString("SatNOGS DB: %1 pages, %2 frames; %3")
                 .arg(counts.pages)
                 .arg(counts.frames)
                 .arg(QString::fromStdString(FormatArchiveCounts(writer.Counts())));
      if (!writer.LastFailure()) {
        text += " - " + QString::fromStdString(writer.LastFailure().Reason());
      }
      if (!fetched) {
        text += m_stop ? QString(" - cancelled") : " - " + QString::fromStdString(fetched.Reason());
      }
    }
    // The last thing the worker does is queue End, so End's join waits only for the thread to
    // return.
    QMetaObject::invokeMethod(
        this, [this, text] { End(text); }, Qt::QueuedConnection);
  });
}

void SatnogsFetchCommand::ShowProgress(const QString& text) {
  // m_progress is a QPointer and may already be null when a late progress call arrives after End.
  if (m_progress) m_progress->setLabelText(text);
}

void SatnogsFetchCommand::End(const QString& text) {
  // Set before the join so Running() reports false from here on.
  m_done = true;
  if (m_worker.joinable()) m_worker.join();
  // deleteLater instead of delete, since End is itself running from the event loop.
  if (m_progress) m_progress->deleteLater();
  m_progress = nullptr;
  m_command->setEnabled(true);
  m_status.Show(text);
  emit FramesFetched(text);
}

}  // namespace kestul::ui
