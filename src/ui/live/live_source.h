// Live decoding in the window: a connection to a TNC's KISS TCP port, read on the window's
// thread with Qt's event-driven socket. Every frame received goes through the same live
// reader as in kestul-cli: telemetry frames into the window's record table, every frame into
// the capture file. A connection that fails or ends is tried again on its own until Stop().
#pragma once

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <memory>
#include <string_view>
#include <vector>

#include "export/byte_sink.h"
#include "live/connect_dialog.h"
#include "load/live_kiss_reader.h"
#include "load/live_link.h"
#include "load/record.h"
#include "loads/window_archive.h"
#include "records/record_model.h"

class QTcpSocket;
class QTimer;

namespace kestul::ui {

class LiveSource : public QObject {
  Q_OBJECT
 public:
  enum class Phase {
    kIdle,        // not started, or stopped by the user
    kConnecting,  // an attempt is under way
    kConnected,
    kWaiting,  // the last attempt failed or the connection ended; the next one is due
  };

  // Milliseconds between the end of a connection (or a failed attempt) and the next attempt.
  static constexpr int kReconnectMs = 2000;
  // An attempt that has not connected after this long is given up and tried again.
  static constexpr int kConnectTimeoutMs = 10000;
  // FramesReceived comes with every read; RedrawDue at most once in this many milliseconds.
  static constexpr int kRedrawMs = 250;
  // Bytes decoded in one turn of the event loop: a flood far above any TNC's rate is taken in
  // turns, so that the window keeps answering in between. The socket holds at most
  // kReadBufferBytes more; beyond them TCP makes the TNC wait.
  static constexpr qint64 kBytesPerTurn = qint64{64} << 10;
  static constexpr qint64 kReadBufferBytes = qint64{1} << 20;

  // Telemetry frames go into `model`'s record table and frame log (the model tells of the new
  // records after each read), into `archive` when given (through its worker thread, which
  // commits what has come whenever its queue runs dry; see archive/archive_queue.h for a full
  // queue)
  // and to each of `sinks` (every frame, also when the table is full: the limits' episodes,
  // the publishers). `step`, when given, judges each record before any of them reads it.
  LiveSource(RecordModel& model, LiveSettings settings, QObject* parent = nullptr,
             WindowArchive* archive = nullptr, std::vector<RecordSink*> sinks = {},
             RecordStep* step = nullptr);
  ~LiveSource() override;
  LiveSource(const LiveSource&) = delete;
  LiveSource& operator=(const LiveSource&) = delete;

  // Opens the capture file for appending (made when it does not exist). False, with the path
  // and the reason in `error`, when it cannot be written.
  bool OpenCapture(QString& error);
  // Makes the first attempt to connect.
  void Start();
  // Closes the connection and the capture file; no further attempts.
  void Stop();

  Phase CurrentPhase() const { return m_phase; }
  const LiveSettings& Settings() const { return m_settings; }
  // "host:port".
  QString Where() const;
  // Everything received since Start, over all connections.
  LoadCounts Counts() const { return m_reader.Counts(); }
  // Connections made since Start.
  int Connections() const { return m_connections; }
  // The state for the status line: where, what has come, and what went wrong.
  QString StatusText() const;

  // Tests shorten the wait between attempts.
  void SetReconnectInterval(int ms);

 signals:
  // Frames were received; the model has told of the new records among them.
  void FramesReceived();
  // The phase, or what the status line says beyond the counts, has changed.
  void StatusChanged();
  // Time to redraw what is slow to draw (the chart): after the first frames at once, then at
  // most every kRedrawMs while frames keep coming.
  void RedrawDue();

 private:
  void Connect();
  void OnConnected();
  void OnReadyRead();
  // Decodes at most `limit` bytes of what the socket holds; with bytes left over, the next
  // turn goes on (a limit below 0: everything it holds).
  void ReadReceived(qint64 limit);
  void OnQuietTimer();
  void OnSocketError(QAbstractSocket::SocketError error);
  void OnDisconnected();
  void OnConnectTimeout();
  void OnRedrawTimer();
  // The connection or the attempt has ended for `problem`; the next attempt is scheduled.
  void EndConnection(const QString& problem);
  // " closed the connection" or " reset the connection", as the TNC ended it.
  QString ClosedOrReset() const;
  bool WriteCapture(std::string_view bytes);

  RecordModel& m_model;
  LiveSettings m_settings;
  ArchiveSession m_archive;
  RecordFanOut m_destinations;  // the record table, then the archive and the other sinks
  LiveKissReader m_reader;
  QTcpSocket* m_socket;
  QTimer* m_reconnectTimer;
  QTimer* m_connectTimer;
  QTimer* m_redrawTimer;
  QTimer* m_quietTimer;
  QElapsedTimer m_lastData;  // since the last bytes of the connection
  LiveLinkTimes m_linkTimes;
  ConnectionEndProbe m_endProbe;  // how the connection ended: closed or reset by the TNC
  std::int64_t m_quietTold = 0;   // the silence told in the status line, in seconds
  bool m_turnPending = false;     // a read is due in the next turn of the event loop
  exporting::ByteSink m_capture;  // written and flushed frame by frame
  QString m_captureError;         // why the capture could not be written, once it could not
  QString m_problem;              // why the last connection or attempt ended
  QString m_archiveFailure;       // the archive's failure as last told
  std::unique_ptr<char[]> m_buffer;
  Phase m_phase = Phase::kIdle;
  int m_connections = 0;
  bool m_redrawPending = false;
};

}  // namespace kestul::ui
