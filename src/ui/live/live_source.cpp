// The live source: QTcpSocket signals drive the attempts, the reads and the waits; the live
// reader does the rest.
#include "live/live_source.h"

#include <QDateTime>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstdint>

namespace kestul::ui {
namespace {

// Bytes taken from the socket per read.
constexpr qint64 kReadSize = qint64{64} << 10;

// The record table first (its answer counts), then the archive's writer and the other sinks.
std::vector<RecordSink*> AllDestinations(RecordModel& model, RecordSink* archive,
                                         std::vector<RecordSink*> sinks) {
  std::vector<RecordSink*> all{&model.tableSink};
  if (archive != nullptr) all.push_back(archive);
  all.insert(all.end(), sinks.begin(), sinks.end());
  return all;
}

QString Counted(std::int64_t count, const char* one, const char* many) {
  return QString::number(count) + " " + (count == 1 ? one : many);
}

}  // namespace

LiveSource::LiveSource(RecordModel& model, LiveSettings settings, QObject* parent,
                       WindowArchive* archive, std::vector<RecordSink*> sinks, RecordStep* step)
    : QObject(parent),
      m_model(model),
      m_settings(std::move(settings)),
      m_archive(archive != nullptr ? archive->Start() : ArchiveSession{}),
      m_destinations(AllDestinations(model, m_archive.work ? &m_archive.work->Sink() : nullptr,
                                     std::move(sinks))),
      m_reader(
          LoadTarget{model.frame, m_destinations, &model.log, step},
          [this](std::string_view bytes) { return WriteCapture(bytes); },
          HostPortText(m_settings.host, m_settings.port).toStdString()),
      m_socket(new QTcpSocket(this)),
      m_reconnectTimer(new QTimer(this)),
      m_connectTimer(new QTimer(this)),
      m_redrawTimer(new QTimer(this)),
      m_quietTimer(new QTimer(this)),
      m_linkTimes(LiveLinkTimesFromEnvironment()),
      m_buffer(new char[kReadSize]) {
  m_reconnectTimer->setSingleShot(true);
  m_reconnectTimer->setInterval(kReconnectMs);
  m_connectTimer->setSingleShot(true);
  m_connectTimer->setInterval(kConnectTimeoutMs);
  m_redrawTimer->setSingleShot(true);
  m_redrawTimer->setInterval(kRedrawMs);
  m_quietTimer->setSingleShot(true);
  // A frame is small and wanted at once.
  m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  m_socket->setReadBufferSize(kReadBufferBytes);

  connect(m_socket, &QTcpSocket::connected, this, &LiveSource::OnConnected);
  connect(m_socket, &QTcpSocket::readyRead, this, &LiveSource::OnReadyRead);
  connect(m_socket, &QTcpSocket::errorOccurred, this, &LiveSource::OnSocketError);
  connect(m_socket, &QTcpSocket::disconnected, this, &LiveSource::OnDisconnected);
  connect(m_reconnectTimer, &QTimer::timeout, this, &LiveSource::Connect);
  connect(m_connectTimer, &QTimer::timeout, this, &LiveSource::OnConnectTimeout);
  connect(m_redrawTimer, &QTimer::timeout, this, &LiveSource::OnRedrawTimer);
  connect(m_quietTimer, &QTimer::timeout, this, &LiveSource::OnQuietTimer);
  if (m_archive.work) {
    // The archive's worker tells a failure by its progress.
    connect(m_archive.work.get(), &ArchiveWork::ProgressChanged, this, [this] {
      if (m_archive.work->FailureText() != m_archiveFailure) {
        m_archiveFailure = m_archive.work->FailureText();
        emit StatusChanged();
      }
    });
  }
}

LiveSource::~LiveSource() {
  // The socket goes after this object's own members; it must not call back on its way out.
  m_socket->disconnect(this);
  m_endProbe.Release();
  m_socket->abort();
  // The archive's worker commits what it was handed; the window's archive waits for it.
  if (m_archive.work) m_archive.work->Finish();
}

bool LiveSource::OpenCapture(QString& error) {
  // Appended to, as a new link continues an earlier capture of the same name.
  const Status opened = m_capture.Open(QFile::encodeName(m_settings.capturePath).toStdString(),
                                       exporting::SinkKind::kLiveFileAppended);
  if (opened) return true;
  error = m_settings.capturePath +
          " could not be written: " + QString::fromStdString(m_capture.SystemReason());
  return false;
}

void LiveSource::SetReconnectInterval(int ms) { m_reconnectTimer->setInterval(ms); }

QString LiveSource::Where() const { return HostPortText(m_settings.host, m_settings.port); }

void LiveSource::Start() {
  if (m_phase != Phase::kIdle) return;
  Connect();
}

void LiveSource::Stop() {
  if (m_phase == Phase::kIdle) return;
  m_phase = Phase::kIdle;
  m_reconnectTimer->stop();
  m_connectTimer->stop();
  m_quietTimer->stop();
  // Whatever the socket still holds was received: it goes into the table and the capture.
  ReadReceived(-1);
  m_endProbe.Release();
  m_socket->abort();
  m_reader.EndStream();
  if (m_archive.work) m_archive.work->Finish();
  m_capture.Abandon();  // closes the capture: every write was flushed as it went
  m_problem.clear();
  emit StatusChanged();
}

void LiveSource::Connect() {
  m_phase = Phase::kConnecting;
  m_endProbe.Release();
  m_socket->abort();
  m_connectTimer->start();
  m_socket->connectToHost(m_settings.host, static_cast<quint16>(m_settings.port));
  emit StatusChanged();
}

void LiveSource::OnConnected() {
  if (m_phase != Phase::kConnecting) return;
  m_connectTimer->stop();
  m_phase = Phase::kConnected;
  m_problem.clear();
  ++m_connections;
  // A TNC whose host goes without a word is found by keepalive; its silence is told.
  m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
  EnableKeepAlive(static_cast<int>(m_socket->socketDescriptor()), m_linkTimes);
  m_endProbe.Watch(static_cast<int>(m_socket->socketDescriptor()));
  m_lastData.start();
  m_quietTold = 0;
  m_quietTimer->start(m_linkTimes.quietSeconds * 1000);
  emit StatusChanged();
}

void LiveSource::OnReadyRead() { ReadReceived(kBytesPerTurn); }

void LiveSource::OnQuietTimer() {
  if (m_phase != Phase::kConnected) return;
  const std::int64_t silentMs = m_lastData.elapsed();
  const std::int64_t next = NextQuietNote(m_linkTimes, m_quietTold);
  if (silentMs >= next * 1000) {
    m_quietTold = next;
    emit StatusChanged();
  }
  const std::int64_t due = NextQuietNote(m_linkTimes, m_quietTold) * 1000 - silentMs;
  m_quietTimer->start(static_cast<int>(std::max<std::int64_t>(1, due)));
}

void LiveSource::ReadReceived(qint64 limit) {
  m_turnPending = false;
  const std::int64_t framesBefore = m_reader.Counts().frames;
  const bool captureFailedBefore = m_reader.CaptureFailed();
  qint64 taken = 0;
  while (m_socket->bytesAvailable() > 0 && (limit < 0 || taken < limit)) {
    const qint64 got =
        m_socket->read(m_buffer.get(), limit < 0 ? kReadSize : std::min(kReadSize, limit - taken));
    if (got <= 0) break;
    taken += got;
    m_reader.Receive(reinterpret_cast<const std::uint8_t*>(m_buffer.get()),
                     static_cast<std::size_t>(got),
                     static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch()));
  }
  if (taken > 0) {
    m_lastData.start();
    if (m_quietTold > 0) {
      m_quietTold = 0;
      m_quietTimer->start(m_linkTimes.quietSeconds * 1000);
      emit StatusChanged();
    }
  }
  if (limit >= 0 && m_socket->bytesAvailable() > 0 && !m_turnPending) {
    m_turnPending = true;
    QTimer::singleShot(0, this, [this] {
      if (m_turnPending) ReadReceived(kBytesPerTurn);
    });
  }
  if (m_reader.Counts().frames == framesBefore) return;
  m_model.TellAdded();
  emit FramesReceived();
  if (m_reader.CaptureFailed() != captureFailedBefore) emit StatusChanged();
  if (m_redrawTimer->isActive()) {
    m_redrawPending = true;
  } else {
    emit RedrawDue();
    m_redrawTimer->start();
  }
}

void LiveSource::OnRedrawTimer() {
  if (!m_redrawPending) return;
  m_redrawPending = false;
  emit RedrawDue();
  m_redrawTimer->start();
}

void LiveSource::OnSocketError(QAbstractSocket::SocketError error) {
  if (m_phase == Phase::kConnecting) {
    EndConnection("cannot connect to " + Where() + ": " + m_socket->errorString());
  } else if (m_phase == Phase::kConnected) {
    // The connection may still be open (a read that failed once); when it is not, the
    // socket does not always report its end by "disconnected".
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
      EndConnection(error == QAbstractSocket::RemoteHostClosedError
                        ? Where() + ClosedOrReset()
                        : "connection to " + Where() + " lost: " + m_socket->errorString());
    }
  }
}

void LiveSource::OnDisconnected() {
  if (m_phase != Phase::kConnected) return;
  EndConnection(m_socket->error() == QAbstractSocket::RemoteHostClosedError ||
                        m_socket->error() == QAbstractSocket::UnknownSocketError
                    ? Where() + ClosedOrReset()
                    : "connection to " + Where() + " lost: " + m_socket->errorString());
}

QString LiveSource::ClosedOrReset() const {
  // Qt tells both as RemoteHostClosedError; the words are kestul-cli's.
  return m_endProbe.PeerReset() ? " reset the connection" : " closed the connection";
}

void LiveSource::OnConnectTimeout() {
  if (m_phase != Phase::kConnecting) return;
  EndConnection("cannot connect to " + Where() + ": no answer");
}

void LiveSource::EndConnection(const QString& problem) {
  const bool wasConnected = m_phase == Phase::kConnected;
  m_phase = Phase::kWaiting;
  m_connectTimer->stop();
  m_quietTimer->stop();
  if (wasConnected) ReadReceived(-1);  // the bytes that came before the end
  m_endProbe.Release();
  m_reader.EndStream();
  m_problem = problem;
  // The socket is reset by the next attempt, not inside its own signal.
  m_reconnectTimer->start();
  emit StatusChanged();
}

bool LiveSource::WriteCapture(std::string_view bytes) {
  if (m_capture.Write(bytes)) return true;
  if (m_captureError.isEmpty()) m_captureError = QString::fromStdString(m_capture.SystemReason());
  return false;
}

QString LiveSource::StatusText() const {
  QStringList parts;
  if (!m_captureError.isEmpty()) {
    parts << m_settings.capturePath + " could not be written: " + m_captureError;
  }
  if (!m_archive.openFailure.isEmpty()) parts << m_archive.openFailure;
  if (m_archive.work && !m_archive.work->FailureText().isEmpty()) {
    parts << "not archived: " + m_archive.work->FailureText();
  }
  const LoadCounts counts = m_reader.Counts();
  switch (m_phase) {
    case Phase::kIdle:
      parts << "disconnected from " + Where();
      break;
    case Phase::kConnecting:
      // A new attempt after a failed one keeps telling why it is made.
      parts << (m_problem.isEmpty() ? "connecting to " + Where() + " ..."
                                    : m_problem + " - retrying");
      break;
    case Phase::kConnected:
      parts << "connected to " + Where();
      if (m_quietTold > 0) parts << QString::fromStdString(QuietText(m_quietTold));
      break;
    case Phase::kWaiting:
      parts << m_problem + " - retrying every " +
                   QString::number(m_reconnectTimer->interval() / 1000.0) + " s";
      break;
  }
  parts << Counted(counts.frames, "frame received", "frames received");
  if (counts.droppedTableFull > 0) {
    parts << "table full: " + Counted(counts.droppedTableFull, "frame", "frames") +
                 " not shown, kept in the capture";
  }
  if (counts.framesTooLong > 0) {
    parts << Counted(counts.framesTooLong, "frame", "frames") + " skipped (longer than 513 bytes)";
  }
  parts << "capture " + m_settings.capturePath;
  QString text = parts.join(" - ");
  text[0] = text[0].toUpper();
  return text;
}

}  // namespace kestul::ui
