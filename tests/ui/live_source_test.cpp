// Live decoding in the window against a KISS TNC played by a QTcpServer in the test: records
// as frames arrive (whole, several in one read, or a byte at a time), the view that follows
// the newest record or stays where the user put it, the status line, losing and regaining
// the connection, disconnecting, the full table, the question before opening files, the
// capture read back, and the records published to a real influxd and mosquitto started by
// the tests.
#include "live/live_source.h"

#include <sys/socket.h>

#include <QAction>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>
#include <set>

#include "chart_probe.h"
#include "charts/channel_chart.h"
#include "decode/channel_keys.h"
#include "export/number_format.h"
#include "intake/kiss_reader.h"
#include "limits/limits_commands.h"
#include "live/connect_dialog.h"
#include "load/file_loads.h"
#include "records/lamp_shape.h"
#include "servers.h"
#include "support/memory_loads.h"
#include "support/table_load.h"
#include "twips.h"
#include "ui_test_util.h"

namespace kestul::uitest {
namespace {

// A KISS frame on the wire: FEND, the bytes transposed, FEND.
std::string Wire(const std::string& frame) { return testsupport::KissFrame(frame); }

// A text timestamp frame (the reader drops its last byte) and a telemetry frame after it.
std::string Stamped(const std::string& timestamp, const std::string& frame) {
  return Wire("\x09" + timestamp + "Z") + Wire(frame);
}

// A telemetry frame whose channel 0 is `value` and channel 13 (the lamp bits) `lamps`.
std::string Frame(std::uint32_t value, std::uint32_t lamps = 0) {
  return TelemetryFrame({{0, value}, {13, lamps}});
}

// The TNC: listens on 127.0.0.1 and serves the connection it accepted last.
class Tnc {
 public:
  Tnc() { EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost)); }
  int Port() const { return m_server.serverPort(); }
  QString Where() const { return "127.0.0.1:" + QString::number(Port()); }

  bool Accept() {
    if (!WaitUntil([this] { return m_server.hasPendingConnections(); })) return false;
    m_client = m_server.nextPendingConnection();
    m_client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
  }
  void Send(const std::string& bytes) {
    m_client->write(bytes.data(), static_cast<qint64>(bytes.size()));
    m_client->flush();
  }
  // One byte per write, the window reading in between.
  void SendByteByByte(const std::string& bytes) {
    for (char byte : bytes) {
      m_client->write(&byte, 1);
      m_client->flush();
      QCoreApplication::processEvents();
      QThread::usleep(200);
      QCoreApplication::processEvents();
    }
  }
  // The TNC ends the connection.
  void Close() { m_client->disconnectFromHost(); }
  // The TNC resets the connection (RST, as a TNC that crashed or was killed).
  void Reset() {
    const linger abort{1, 0};
    setsockopt(static_cast<int>(m_client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abort,
               sizeof abort);
    m_client->abort();
  }
  // The window ended the connection.
  bool SeesClosed() {
    return WaitUntil([this] { return m_client->state() == QAbstractSocket::UnconnectedState; });
  }
  bool HasNewConnection(int ms) {
    return WaitUntil([this] { return m_server.hasPendingConnections(); }, ms);
  }
  void StopListening() { m_server.close(); }
  bool ListenAgain(int port) {
    return m_server.listen(QHostAddress::LocalHost, static_cast<quint16>(port));
  }

 private:
  QTcpServer m_server;
  QTcpSocket* m_client = nullptr;  // owned by the server
};

class LiveWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    w = MakeWindow();
    capture = m_dir.filePath("pass.kss");
  }

  // Connects through the menu command and its dialog, with a short wait between attempts.
  void Connect(int port) {
    w.dialogs->liveAnswers.push_back({"127.0.0.1", port, capture});
    El(Form()).MnuConnectTnc->trigger();
    ASSERT_NE(Form().LiveDecoding().Source(), nullptr);
    Form().LiveDecoding().Source()->SetReconnectInterval(100);
  }

  ui::Form1& Form() { return *w.form; }
  QString Status() { return El(Form()).Text4->text(); }
  int Count() { return Form().State().table.RecordCount(); }
  bool WaitForRecords(int count) {
    return WaitUntil([&] { return Count() == count; });
  }
  bool WaitForStatus(const QString& part) {
    return WaitUntil([&] { return Status().contains(part); });
  }

  QTemporaryDir m_dir;
  Window w;
  QString capture;
};

void ExpectSameRecords(const RecordTable& a, const RecordTable& b) {
  ASSERT_EQ(a.RecordCount(), b.RecordCount());
  for (int i = 1; i <= a.RecordCount(); ++i) {
    EXPECT_EQ(a.Record(i).Timestamp, b.Record(i).Timestamp) << "record " << i;
    EXPECT_EQ(a.Record(i).Values, b.Record(i).Values) << "record " << i;
  }
}

TEST_F(LiveWindow, RecordsEnterAsFramesArriveAndTheCaptureReadsBackTheSame) {
  Tnc tnc;
  Connect(tnc.Port());
  EXPECT_EQ(El(Form()).MnuConnectTnc->text(), "Disconnect from KISS TNC");
  EXPECT_EQ(Form().State().InputPath, QFile::encodeName(capture).toStdString());
  ASSERT_TRUE(tnc.Accept());
  ASSERT_TRUE(WaitForStatus("Connected to " + tnc.Where()));

  // One frame in one write, one a byte at a time, then two in one write (the first without a
  // timestamp frame: it takes its arrival time).
  std::string sent = Stamped("2024-05-01 10:00:00", Frame(10));
  tnc.Send(sent);
  ASSERT_TRUE(WaitForRecords(1));
  EXPECT_EQ(El(Form()).Text2->text(), "#1 / 1");
  EXPECT_EQ(El(Form()).Label10->text(), "RX Timestamp: 2024-05-01 10:00:00");

  const std::string split = Stamped("2024-05-01 10:00:01", Frame(11));
  tnc.SendByteByByte(split);
  sent += split;
  ASSERT_TRUE(WaitForRecords(2));
  EXPECT_EQ(El(Form()).Text2->text(), "#2 / 2");
  EXPECT_EQ(El(Form()).Label10->text(), "RX Timestamp: 2024-05-01 10:00:01");

  const QString before = QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd HH:mm:ss");
  const std::string two = Wire(Frame(12)) + Stamped("2024-05-01 10:00:03", Frame(13, 5));
  tnc.Send(two);
  sent += two;
  ASSERT_TRUE(WaitForRecords(4));
  const QString after = QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd HH:mm:ss");
  const QString arrival = QString::fromStdString(Form().State().table.Record(3).Timestamp);
  EXPECT_TRUE(arrival >= before && arrival <= after) << arrival.toStdString();
  EXPECT_EQ(El(Form()).Text2->text(), "#4 / 4");
  EXPECT_EQ(El(Form()).Label10->text(), "RX Timestamp: 2024-05-01 10:00:03");
  const TlmRecord& newest = Form().State().table.Record(4);
  EXPECT_EQ(El(Form()).Text1[0]->text().toStdString(),
            *exporting::DisplayText(0, newest.Values[0], '.'));
  EXPECT_EQ(El(Form()).Text1[13]->text(), "5");
  // 7 frames: three timestamp frames and four telemetry frames.
  EXPECT_TRUE(Status().contains("7 frames received")) << Status().toStdString();
  // The chart of channel 5 grows at its own pace.
  EXPECT_TRUE(WaitUntil([&] { return Probe(El(Form()).MSChart1).RowCount() == 4; }));

  // The same values as the frames read from a file.
  testsupport::TableLoad fromFile;
  LoadObserver quiet;
  testsupport::LoadKissBytes(sent, fromFile.Target(), quiet);
  ASSERT_EQ(fromFile.table.RecordCount(), 4);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(fromFile.table.Record(i).Values, Form().State().table.Record(i).Values);
  }

  El(Form()).MnuConnectTnc->trigger();
  EXPECT_EQ(Form().LiveDecoding().Source(), nullptr);
  EXPECT_EQ(El(Form()).MnuConnectTnc->text(), "Connect to KISS TNC...");
  EXPECT_TRUE(Status().startsWith("Disconnected from " + tnc.Where() + " - 7 frames received"))
      << Status().toStdString();
  EXPECT_TRUE(tnc.SeesClosed());
  EXPECT_EQ(Count(), 4);

  // The capture gives the same records, arrival label included.
  testsupport::TableLoad readBack;
  LoadKissFile(capture.toStdString(), readBack.Target(), quiet);
  ExpectSameRecords(readBack.table, Form().State().table);

  // The exports are named after the capture.
  Form().Exports().ExportCsv();
  EXPECT_EQ(Status(), m_dir.filePath("pass.csv") + " has been written");
}

TEST_F(LiveWindow, ViewStaysWhereTheUserScrolledAndFollowsAgainFromTheEnd) {
  Tnc tnc;
  Connect(tnc.Port());
  ASSERT_TRUE(tnc.Accept());
  std::string three;
  for (int i = 0; i < 3; ++i)
    three += Stamped(TimestampOf(i), Frame(static_cast<std::uint32_t>(i)));
  tnc.Send(three);
  ASSERT_TRUE(WaitForRecords(3));
  EXPECT_EQ(El(Form()).Text2->text(), "#3 / 3");

  El(Form()).HScroll1->setValue(1);
  // Two more; the newest lights lamps 0 and 2.
  tnc.Send(Stamped(TimestampOf(3), Frame(3)) + Stamped(TimestampOf(4), Frame(4, 5)));
  ASSERT_TRUE(WaitForRecords(5));
  EXPECT_EQ(El(Form()).HScroll1->value(), 1);
  EXPECT_EQ(El(Form()).HScroll1->maximum(), 5);
  EXPECT_EQ(El(Form()).Text2->text(), "#1 / 5");
  EXPECT_EQ(El(Form()).Label10->text(), "RX Timestamp: " + QString::fromStdString(TimestampOf(0)));
  EXPECT_EQ(El(Form()).Label3->text(),
            QString::fromStdString("time span: " + TimestampOf(0) + " -> " + TimestampOf(4)));
  EXPECT_EQ(El(Form()).Shape1[0]->FillColor(), ui::kLampOn);
  EXPECT_EQ(El(Form()).Shape1[1]->FillColor(), ui::kLampOff);
  EXPECT_EQ(El(Form()).Shape1[2]->FillColor(), ui::kLampOn);

  // Back at the end, the view follows again.
  El(Form()).HScroll1->setValue(5);
  tnc.Send(Stamped(TimestampOf(5), Frame(5)));
  ASSERT_TRUE(WaitForRecords(6));
  EXPECT_EQ(El(Form()).Text2->text(), "#6 / 6");
  EXPECT_EQ(El(Form()).Label10->text(), "RX Timestamp: " + QString::fromStdString(TimestampOf(5)));
}

TEST_F(LiveWindow, LostConnectionIsRetriedAndTheNewStreamStartsAfresh) {
  Tnc tnc;
  Connect(tnc.Port());
  ASSERT_TRUE(tnc.Accept());
  // A whole frame, then the TNC goes away in the middle of the next one.
  const std::string second = Stamped(TimestampOf(1), Frame(1));
  const std::size_t cut = second.size() - 40;
  tnc.Send(Stamped(TimestampOf(0), Frame(0)) + second.substr(0, cut));
  ASSERT_TRUE(WaitForRecords(1));
  tnc.Close();
  ASSERT_TRUE(WaitForStatus(tnc.Where() + " closed the connection - retrying"))
      << Status().toStdString();

  ASSERT_TRUE(tnc.Accept());
  ASSERT_TRUE(WaitForStatus("Connected to " + tnc.Where())) << Status().toStdString();
  EXPECT_EQ(Form().LiveDecoding().Source()->Connections(), 2);
  // The rest of the cut frame is no frame on the new connection; the table goes on.
  tnc.Send(second.substr(cut) + Stamped(TimestampOf(2), Frame(2)));
  ASSERT_TRUE(WaitForRecords(2));
  EXPECT_EQ(Form().State().table.Record(2).Timestamp, TimestampOf(2));
  EXPECT_EQ(El(Form()).Text2->text(), "#2 / 2");

  // Disconnected by the user: no more attempts.
  El(Form()).MnuConnectTnc->trigger();
  EXPECT_TRUE(tnc.SeesClosed());
  EXPECT_FALSE(tnc.HasNewConnection(500));
}

// A reset is told as a reset, in kestul-cli's words.
TEST_F(LiveWindow, AResetIsToldAsAReset) {
  Tnc tnc;
  Connect(tnc.Port());
  ASSERT_TRUE(tnc.Accept());
  tnc.Send(Stamped(TimestampOf(0), Frame(0)));
  ASSERT_TRUE(WaitForRecords(1));
  tnc.Reset();
  ASSERT_TRUE(WaitForStatus(tnc.Where() + " reset the connection - retrying"))
      << Status().toStdString();
  EXPECT_FALSE(Status().contains("closed the connection")) << Status().toStdString();
  // The retry connects again as after a close.
  ASSERT_TRUE(tnc.Accept());
  ASSERT_TRUE(WaitForStatus("Connected to " + tnc.Where())) << Status().toStdString();
}

TEST_F(LiveWindow, RefusedConnectionIsRetriedUntilTheTncListens) {
  Tnc tnc;
  const int port = tnc.Port();
  tnc.StopListening();
  Connect(port);
  ASSERT_TRUE(WaitForStatus("Cannot connect to 127.0.0.1:" + QString::number(port)))
      << Status().toStdString();
  EXPECT_TRUE(Status().contains("retrying")) << Status().toStdString();
  ASSERT_TRUE(tnc.ListenAgain(port));
  ASSERT_TRUE(tnc.Accept());
  ASSERT_TRUE(WaitForStatus("Connected to 127.0.0.1:" + QString::number(port)));
  tnc.Send(Stamped(TimestampOf(0), Frame(0)));
  EXPECT_TRUE(WaitForRecords(1));
}

TEST_F(LiveWindow, FullTableKeepsCapturingEveryFrame) {
  constexpr int kSent = RecordTable::kCapacity + 5;
  Tnc tnc;
  Connect(tnc.Port());
  ASSERT_TRUE(tnc.Accept());
  std::string frames;
  for (int i = 0; i < kSent; ++i) frames += Wire(Frame(static_cast<std::uint32_t>(i)));
  tnc.Send(frames);
  ASSERT_TRUE(WaitUntil([&] { return Form().LiveDecoding().Source()->Counts().frames == kSent; }));
  EXPECT_EQ(Count(), RecordTable::kCapacity);
  EXPECT_EQ(El(Form()).Text2->text(), "#1000 / 1000");
  EXPECT_TRUE(Status().contains("table full: 5 frames not shown, kept in the capture"))
      << Status().toStdString();

  El(Form()).MnuConnectTnc->trigger();
  testsupport::TableLoad readBack;
  LoadObserver quiet;
  const LoadCounts counts = LoadKissFile(capture.toStdString(), readBack.Target(), quiet);
  EXPECT_EQ(counts.telemetryFrames, kSent);
  ExpectSameRecords(readBack.table, Form().State().table);
}

// The limits watch a live session as its frames arrive: a red episode is told on the status
// line as it opens, and the episodes open now are counted in the window's title.
class LiveWindowWithLimits : public LiveWindow {
 protected:
  void SetUp() override {
    LiveWindow::SetUp();
    const QString limits = m_dir.filePath("limits.ini");
    WriteFile(limits, "[status.uhf1]\nexpect = 0\n");
    ASSERT_TRUE(Form().LimitsOfWindow().LoadFile(limits, false));
    title = Form().windowTitle();
  }
  // A telemetry frame with the UHF1 lamp lit (an episode) or dark.
  static std::string Uhf1(bool lit) {
    return Wire(Frame(0, lit ? 1u << FindLampByKey("status.uhf1") : 0u));
  }
  // Sends `bytes` and waits until the source has received `frames` frames in all.
  bool SendAndWait(Tnc& tnc, const std::string& bytes, std::int64_t frames) {
    tnc.Send(bytes);
    return WaitUntil([&] { return Form().LiveDecoding().Source()->Counts().frames == frames; });
  }
  QString OneOpen() const { return title + " - 1 episode out of limits"; }

  QString title;
};

TEST_F(LiveWindowWithLimits, RedEpisodeIsToldAndCountedInTheTitleUntilItCloses) {
  Tnc tnc;
  Connect(tnc.Port());
  ASSERT_TRUE(tnc.Accept());
  ASSERT_TRUE(SendAndWait(tnc, Uhf1(false) + Uhf1(false), 2));
  EXPECT_EQ(Form().windowTitle(), title);
  ASSERT_TRUE(SendAndWait(tnc, Uhf1(true), 3));
  EXPECT_TRUE(WaitUntil([&] { return Form().windowTitle() == OneOpen(); }))
      << Form().windowTitle().toStdString();
  EXPECT_TRUE(WaitForStatus("RED status.uhf1")) << Status().toStdString();
  ASSERT_TRUE(SendAndWait(tnc, Uhf1(false), 4));
  EXPECT_TRUE(WaitUntil([&] { return Form().windowTitle() == title; }))
      << Form().windowTitle().toStdString();
}

// Once the table is full, new frames are only counted and captured; the limits still see each.
TEST_F(LiveWindowWithLimits, EpisodesAreFoundAfterTheTableIsFull) {
  Tnc tnc;
  Connect(tnc.Port());
  ASSERT_TRUE(tnc.Accept());
  std::string dark;
  for (int i = 0; i < RecordTable::kCapacity + 3; ++i) dark += Uhf1(false);
  ASSERT_TRUE(SendAndWait(tnc, dark, RecordTable::kCapacity + 3));
  EXPECT_EQ(Count(), RecordTable::kCapacity);
  ASSERT_TRUE(SendAndWait(tnc, Uhf1(true), RecordTable::kCapacity + 4));
  EXPECT_TRUE(WaitUntil([&] { return Form().windowTitle() == OneOpen(); }))
      << Form().windowTitle().toStdString();
  EXPECT_TRUE(WaitForStatus("RED status.uhf1")) << Status().toStdString();
}

TEST_F(LiveWindow, OpeningFilesWhileConnectedAsksToDisconnectFirst) {
  const QString file = m_dir.filePath("old.kss");
  WriteFile(file, KissCapture({{TimestampOf(0), Frame(0)}, {TimestampOf(1), Frame(1)}}));
  Tnc tnc;
  Connect(tnc.Port());
  ASSERT_TRUE(tnc.Accept());
  tnc.Send(Stamped(TimestampOf(7), Frame(7)));
  ASSERT_TRUE(WaitForRecords(1));

  // No: the connection stays and nothing is opened, neither by the menu nor by a drop.
  w.dialogs->yesNoAnswers = {false, false};
  El(Form()).MenuFileOpen->trigger();
  Form().LoadFiles({file});
  EXPECT_EQ(w.dialogs->questions.size(), 2u);
  EXPECT_TRUE(w.dialogs->titles.empty());
  ASSERT_NE(Form().LiveDecoding().Source(), nullptr);
  EXPECT_EQ(Count(), 1);

  // Yes: disconnected, then the file is opened.
  w.dialogs->yesNoAnswers = {true};
  w.dialogs->Choose(file);
  El(Form()).MenuFileOpen->trigger();
  EXPECT_EQ(Form().LiveDecoding().Source(), nullptr);
  EXPECT_TRUE(tnc.SeesClosed());
  EXPECT_EQ(w.dialogs->titles.size(), 1u);
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(El(Form()).MnuConnectTnc->text(), "Connect to KISS TNC...");
}

TEST_F(LiveWindow, CaptureThatCannotBeWrittenIsToldAndNothingChanges) {
  PutRecord(Form(), TimestampOf(0), {{0, 1.0}});
  Tnc tnc;
  capture = m_dir.filePath("no/such/folder/pass.kss");
  w.dialogs->liveAnswers.push_back({"127.0.0.1", tnc.Port(), capture});
  El(Form()).MnuConnectTnc->trigger();
  EXPECT_EQ(Form().LiveDecoding().Source(), nullptr);
  EXPECT_TRUE(Status().startsWith(capture + " could not be written: ")) << Status().toStdString();
  EXPECT_EQ(El(Form()).MnuConnectTnc->text(), "Connect to KISS TNC...");
  EXPECT_EQ(Count(), 1);
  EXPECT_FALSE(tnc.HasNewConnection(200));
}

TEST_F(LiveWindow, MenuCommandProposesTheDefaultsAndCancelConnectsNothing) {
  El(Form()).MnuConnectTnc->trigger();
  ASSERT_EQ(w.dialogs->liveProposals.size(), 1u);
  const ui::LiveSettings& proposal = w.dialogs->liveProposals.front();
  EXPECT_EQ(proposal.host, "127.0.0.1");
  EXPECT_EQ(proposal.port, 8001);
  EXPECT_TRUE(proposal.capturePath.startsWith(QDir::homePath() + "/kestul-live-"));
  EXPECT_EQ(Form().LiveDecoding().Source(), nullptr);
  EXPECT_EQ(El(Form()).MnuConnectTnc->text(), "Connect to KISS TNC...");
}

// Connected with no record yet, no record is on display: the counter says so, also after
// frames that are no telemetry; the first record makes it "#1 / 1".
TEST_F(LiveWindow, CounterShowsNoRecordUntilTheFirstArrives) {
  Tnc tnc;
  Connect(tnc.Port());
  ASSERT_TRUE(tnc.Accept());
  ASSERT_TRUE(WaitForStatus("Connected to " + tnc.Where())) << Status().toStdString();
  EXPECT_EQ(El(Form()).Text2->text(), "#0 / 0");
  tnc.Send(Wire("\x01\x02\x03"));
  ASSERT_TRUE(WaitUntil([&] { return Form().LiveDecoding().Source()->Counts().frames == 1; }));
  EXPECT_EQ(El(Form()).Text2->text(), "#0 / 0");
  tnc.Send(Stamped(TimestampOf(0), Frame(0)));
  ASSERT_TRUE(WaitForRecords(1));
  EXPECT_EQ(El(Form()).Text2->text(), "#1 / 1");
}

// A TNC that says nothing: its silence is told in the status line (the times are made short
// through KESTUL_KEEPALIVE_SECONDS), and the note goes once data comes again.
TEST_F(LiveWindow, SilenceIsTold) {
  qputenv("KESTUL_KEEPALIVE_SECONDS", "1");
  Tnc tnc;
  Connect(tnc.Port());
  qunsetenv("KESTUL_KEEPALIVE_SECONDS");
  ASSERT_TRUE(tnc.Accept());
  ASSERT_TRUE(WaitForStatus("Connected to " + tnc.Where() + " - no data for 2 s"))
      << Status().toStdString();
  ASSERT_TRUE(WaitForStatus("no data for 4 s")) << Status().toStdString();
  tnc.Send(Stamped(TimestampOf(0), Frame(0)));
  ASSERT_TRUE(WaitForRecords(1));
  EXPECT_TRUE(WaitUntil([&] { return !Status().contains("no data"); })) << Status().toStdString();
}

// A flood far above any TNC's rate is decoded in bounded turns: no turn takes more than the
// frames of one bounded read, and an event posted meanwhile is answered before the flood has
// been taken in.
TEST_F(LiveWindow, FloodIsTakenInBoundedTurns) {
  Tnc tnc;
  Connect(tnc.Port());
  ASSERT_TRUE(tnc.Accept());
  ASSERT_TRUE(WaitForStatus("Connected to " + tnc.Where())) << Status().toStdString();
  ui::LiveSource* source = Form().LiveDecoding().Source();
  const std::string one = Wire(Frame(7));
  constexpr int kFrames = 40000;
  std::string flood;
  for (int i = 0; i < kFrames; ++i) flood += one;
  std::int64_t seen = 0;
  std::int64_t largestTurn = 0;
  std::int64_t framesWhenAnswered = -1;
  QObject::connect(source, &ui::LiveSource::FramesReceived, source, [&] {
    const std::int64_t frames = source->Counts().frames;
    largestTurn = std::max(largestTurn, frames - seen);
    if (seen == 0) {
      QTimer::singleShot(0, source, [&] { framesWhenAnswered = source->Counts().frames; });
    }
    seen = frames;
  });
  tnc.Send(flood);
  ASSERT_TRUE(WaitUntil([&] { return source->Counts().frames == kFrames; }, 60000));
  const auto perTurn = static_cast<std::int64_t>(ui::LiveSource::kBytesPerTurn) /
                           static_cast<std::int64_t>(one.size()) +
                       1;
  EXPECT_LE(largestTurn, perTurn);
  EXPECT_GE(framesWhenAnswered, 0);
  EXPECT_LT(framesWhenAnswered, kFrames);
}

// The lines of a file or of a subscriber's log.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', from)) {
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

std::string ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// The number after `"key":` in a JSON line.
double JsonNumber(const std::string& line, const std::string& key) {
  const std::size_t at = line.find("\"" + key + "\":");
  return at == std::string::npos ? -1e300
                                 : std::strtod(line.c_str() + at + key.size() + 3, nullptr);
}

// A pass published from the dialog's settings: every record reaches the real InfluxDB with its
// value and a subscriber of the real broker once; the end of the publishing is told.
TEST_F(LiveWindow, EveryRecordIsPublishedToInfluxDbAndMqttOnce) {
  constexpr int kRecords = 40;
  testsupport::InfluxServer influx;
  ASSERT_TRUE(influx.Start()) << "influxd did not start; see " << influx.Folder();
  ASSERT_TRUE(influx.CreateDatabase("kestul"));
  testsupport::MosquittoServer broker;
  ASSERT_TRUE(broker.Start());
  testsupport::ChildProcess subscriber;
  const QString log = m_dir.filePath("sub.txt");
  ASSERT_TRUE(subscriber.Start({"stdbuf", "-oL", "mosquitto_sub", "-d", "-h", "127.0.0.1", "-p",
                                std::to_string(broker.Port()), "-q", "1", "-t", "station/7"},
                               log.toStdString()));
  ASSERT_TRUE(WaitUntil([&] { return ReadAll(log).find("SUBACK") != std::string::npos; }, 30000));
  const auto payloads = [&log] {
    std::vector<std::string> lines;
    for (const std::string& line : Lines(ReadAll(log))) {
      if (!line.empty() && line[0] == '{') lines.push_back(line);
    }
    return lines;
  };

  Tnc tnc;
  ui::LiveSettings settings{"127.0.0.1", tnc.Port(), capture};
  settings.influxUrl = QString::fromStdString(influx.WriteUrl("kestul"));
  settings.mqttAddress = "127.0.0.1:" + QString::number(broker.Port());
  settings.mqttTopic = "station/7";
  w.dialogs->liveAnswers.push_back(settings);
  El(Form()).MnuConnectTnc->trigger();
  ASSERT_NE(Form().LiveDecoding().Source(), nullptr) << Status().toStdString();
  ASSERT_TRUE(tnc.Accept());
  // A pass at a pace: a few records at a time.
  for (int i = 0; i < kRecords; i += 4) {
    std::string some;
    for (int j = i; j < i + 4; ++j) {
      some += Stamped(TimestampOf(j), Frame(static_cast<std::uint32_t>(1000 + 37 * j)));
    }
    tnc.Send(some);
    ASSERT_TRUE(WaitForRecords(i + 4));
  }
  ASSERT_TRUE(WaitForStatus("MQTT: connected to 127.0.0.1:" + QString::number(broker.Port())))
      << Status().toStdString();
  El(Form()).MnuConnectTnc->trigger();
  ASSERT_TRUE(WaitForStatus("InfluxDB: 40 points sent")) << Status().toStdString();
  EXPECT_TRUE(Status().contains("MQTT: 40 messages acknowledged")) << Status().toStdString();
  EXPECT_TRUE(Status().startsWith("Disconnected from " + tnc.Where())) << Status().toStdString();

  const std::string key = ChannelKeys()[0];
  const auto rows =
      testsupport::CsvRows(influx.Query("kestul", "SELECT " + key + " FROM kestul ORDER BY time"));
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRecords) + 1);
  for (int i = 0; i < kRecords; ++i) {
    ASSERT_EQ(rows[static_cast<std::size_t>(i) + 1].size(), 4U);  // name, tags, time, value
    EXPECT_DOUBLE_EQ(std::strtod(rows[static_cast<std::size_t>(i) + 1][3].c_str(), nullptr),
                     Form().State().table.Record(i + 1).Values[0])
        << "record " << i + 1;
  }

  ASSERT_TRUE(WaitUntil([&] { return payloads().size() >= kRecords; }, 30000)) << payloads().size();
  QThread::msleep(500);  // a message twice would arrive by now
  subscriber.Stop();
  const std::vector<std::string> received = payloads();
  ASSERT_EQ(received.size(), static_cast<std::size_t>(kRecords));
  EXPECT_EQ(std::set<std::string>(received.begin(), received.end()).size(), received.size());
  for (int i = 0; i < kRecords; ++i) {
    const std::string& line = received[static_cast<std::size_t>(i)];
    std::string time = TimestampOf(i);
    time[10] = 'T';
    EXPECT_NE(line.find("\"time\":\"" + time + "Z\""), std::string::npos) << line;
    EXPECT_DOUBLE_EQ(JsonNumber(line, key), Form().State().table.Record(i + 1).Values[0]) << line;
  }
}

// A URL with credentials in it is refused and nothing connects; a server that is away is told
// in the status line while the records wait in the spool beside the capture, and the end
// does not hold the window up.
TEST_F(LiveWindow, PublishingProblemsAreToldInTheStatusLine) {
  Tnc tnc;
  ui::LiveSettings settings{"127.0.0.1", tnc.Port(), capture};
  settings.influxUrl = "http://kestul:secret@127.0.0.1:8086/write?db=kestul";
  w.dialogs->liveAnswers.push_back(settings);
  El(Form()).MnuConnectTnc->trigger();
  EXPECT_EQ(Form().LiveDecoding().Source(), nullptr);
  EXPECT_TRUE(Status().startsWith("InfluxDB: the InfluxDB URL may not hold credentials"))
      << Status().toStdString();
  EXPECT_FALSE(Status().contains("secret"));
  EXPECT_FALSE(tnc.HasNewConnection(200));

  settings.influxUrl =
      "http://127.0.0.1:" + QString::number(testsupport::FreePort()) + "/write?db=kestul";
  w.dialogs->liveAnswers.push_back(settings);
  Form().LiveDecoding().Publishing().SetStopWaits(std::chrono::milliseconds(300),
                                                  std::chrono::milliseconds(300));
  El(Form()).MnuConnectTnc->trigger();
  ASSERT_NE(Form().LiveDecoding().Source(), nullptr) << Status().toStdString();
  ASSERT_TRUE(tnc.Accept());
  tnc.Send(Stamped(TimestampOf(0), Frame(0)) + Stamped(TimestampOf(1), Frame(1)));
  ASSERT_TRUE(WaitForRecords(2));
  const QString spool = m_dir.filePath("kestul.influx-spool.lp");
  ASSERT_TRUE(WaitForStatus("points wait in " + spool)) << Status().toStdString();
  EXPECT_TRUE(Status().startsWith("Connected to " + tnc.Where())) << Status().toStdString();

  El(Form()).MnuConnectTnc->trigger();
  EXPECT_TRUE(Form().LiveDecoding().Publishing().Finishing());
  // They share the spool with the next connection's: it waits until they have finished.
  w.dialogs->liveAnswers.push_back(settings);
  El(Form()).MnuConnectTnc->trigger();
  EXPECT_EQ(Form().LiveDecoding().Source(), nullptr);
  EXPECT_TRUE(Status().startsWith("The last connection's records are still being published"))
      << Status().toStdString();
  ASSERT_TRUE(WaitForStatus("InfluxDB: 0 points sent")) << Status().toStdString();
  EXPECT_TRUE(
      Status().contains("InfluxDB: points not sent yet wait in " + spool + " for the next run"))
      << Status().toStdString();
  EXPECT_FALSE(Form().LiveDecoding().Publishing().Finishing());
  EXPECT_EQ(Lines(ReadAll(spool)).size(), 2U);
}

TEST(ConnectDialog, NamesAndFields) {
  const QDateTime when(QDate(2024, 5, 1), QTime(10, 15, 30), QTimeZone::utc());
  EXPECT_EQ(ui::DefaultCapturePath(when), QDir::homePath() + "/kestul-live-20240501-101530.kss");
  EXPECT_EQ(ui::HostPortText("::1", 8001), "[::1]:8001");
  EXPECT_EQ(ui::HostPortText("tnc.local", 8001), "tnc.local:8001");

  ui::ConnectDialog dialog({"127.0.0.1", 8001, "/tmp/a.kss"});
  auto* host = dialog.findChild<QLineEdit*>("ConnectHost");
  auto* port = dialog.findChild<QSpinBox*>("ConnectPort");
  auto* file = dialog.findChild<QLineEdit*>("ConnectCapture");
  QPushButton* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
  ASSERT_TRUE(host && port && file && ok);
  EXPECT_EQ(port->value(), 8001);
  EXPECT_TRUE(ok->isEnabled());
  host->setText("  ");
  EXPECT_FALSE(ok->isEnabled());
  host->setText("[::1]");
  file->clear();
  EXPECT_FALSE(ok->isEnabled());
  file->setText("/tmp/b.kss");
  port->setValue(8002);
  EXPECT_TRUE(ok->isEnabled());
  const ui::LiveSettings chosen = dialog.Settings();
  EXPECT_EQ(chosen.host, "::1");
  EXPECT_EQ(chosen.port, 8002);
  EXPECT_EQ(chosen.capturePath, "/tmp/b.kss");
  EXPECT_TRUE(chosen.influxUrl.isEmpty());
  EXPECT_TRUE(chosen.mqttAddress.isEmpty());
  EXPECT_EQ(chosen.mqttTopic, "kestul/telemetry");

  // Publishing: optional fields, given back trimmed; an emptied topic is the default one.
  auto* influx = dialog.findChild<QLineEdit*>("ConnectInflux");
  auto* mqtt = dialog.findChild<QLineEdit*>("ConnectMqtt");
  auto* topic = dialog.findChild<QLineEdit*>("ConnectMqttTopic");
  ASSERT_TRUE(influx && mqtt && topic);
  influx->setText(" http://127.0.0.1:8086/write?db=kestul ");
  mqtt->setText("broker.local:1883 ");
  topic->clear();
  const ui::LiveSettings published = dialog.Settings();
  EXPECT_EQ(published.influxUrl, "http://127.0.0.1:8086/write?db=kestul");
  EXPECT_EQ(published.mqttAddress, "broker.local:1883");
  EXPECT_EQ(published.mqttTopic, "kestul/telemetry");
  EXPECT_TRUE(ok->isEnabled());
  // A malformed address turns Connect off and says why, as kestul-cli refuses it.
  auto* problem = dialog.findChild<QLabel*>("ConnectProblem");
  ASSERT_TRUE(problem);
  EXPECT_TRUE(problem->isHidden());
  struct Bad {
    QLineEdit* field;
    const char* text;
    const char* said;
  };
  for (const Bad& bad : {Bad{influx, "http://127.0.0.1:99999/write", "port \"99999\""},
                         Bad{influx, "http://[::1/write", "IPv6 address"},
                         Bad{mqtt, "broker.local:70000", "MQTT broker"}}) {
    const QString before = bad.field->text();
    bad.field->setText(bad.text);
    EXPECT_FALSE(ok->isEnabled()) << bad.text;
    EXPECT_FALSE(problem->isHidden()) << bad.text;
    EXPECT_TRUE(problem->text().contains(bad.said)) << problem->text().toStdString();
    bad.field->setText(before);
    EXPECT_TRUE(ok->isEnabled()) << bad.text;
    EXPECT_TRUE(problem->isHidden());
  }
  // Every control is named for a screen reader and explained by a tool tip.
  for (QWidget* control : std::initializer_list<QWidget*>{host, port, file, influx, mqtt, topic}) {
    EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
    EXPECT_FALSE(control->toolTip().isEmpty()) << control->objectName().toStdString();
  }
}

}  // namespace
}  // namespace kestul::uitest
