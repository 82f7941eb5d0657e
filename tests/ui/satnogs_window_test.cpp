// The window and the SatNOGS DB, against the stand-in server of tests/support on 127.0.0.1: the
// connect dialog's sharing proposed from conf.ini, a live connection whose frames are each
// shared once (its end telling what was shared), settings that do not do refused before
// connecting, and File > "Fetch from SatNOGS DB..." into the archive with its progress dialog,
// which can cancel it.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimeZone>

#include "archive/archive_store.h"
#include "live/connect_dialog.h"
#include "loads/satnogs_fetch_command.h"
#include "support/kiss_bytes.h"
#include "support/satnogs_standin.h"
#include "ui_test_util.h"

namespace kestul::uitest {
namespace {

constexpr int kNorad = 99901;
constexpr char kToken[] = "window-token-4711";

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    text += kDigits[u >> 4];
    text += kDigits[u & 15];
  }
  return text;
}

// Frame i: a telemetry frame whose channel 0 is i, received at 17:00:0i.
std::string FrameOf(int i) { return TelemetryFrame({{0, static_cast<std::uint32_t>(i)}}); }
std::string LabelOf(int i) { return "2025-10-02 17:00:0" + std::to_string(i); }

class SatnogsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(m_server.Start());
  }
  QString Path(const QString& name) const { return m_dir.path() + "/" + name; }
  std::string Bytes(const QString& name) const {
    return QFile::encodeName(Path(name)).toStdString();
  }
  // A window whose conf.ini names the archive, the stand-in server and no rate limit, and
  // `more`.
  void Open(const std::string& more = "") {
    WriteFile(Path("conf.ini"), "ARCHIVE_PATH=" + Bytes("m.sqlite") + "\nSATNOGS_URL=" +
                                    m_server.BaseUrl() + "\nSHARE_RATE=0\n" + more);
    w = MakeWindow({m_dir.path(), {}});
  }
  QString StatusText() { return El(*w.form).Text4->text(); }
  bool WaitForStatus(const QString& part, int ms = 10000) {
    return WaitUntil([&] { return StatusText().contains(part); }, ms);
  }
  ArchiveInfo Archived() {
    kestul::Status status = kestul::Status::Ok();
    const auto store = ArchiveStore::Open(Bytes("m.sqlite"), status);
    ArchiveInfo info;
    EXPECT_TRUE(store) << status.Reason();
    if (store) {
      EXPECT_TRUE(store->Info(info).IsOk());
    }
    return info;
  }

  QTemporaryDir m_dir;
  testsupport::SatnogsStandin m_server;
  Window w;
};

// The dialog proposes sharing as conf.ini says, gives the fields back trimmed, and names every
// control for a screen reader.
TEST_F(SatnogsWindow, TheConnectDialogProposesSharingFromConfIni) {
  Open(
      "SHARE_FRAMES=1\nCALLSIGN=DL1ABC\nLATITUDE=48.1\nLONGITUDE=-11.6\nLOCATOR=JN58\n"
      "NORAD_ID=99901\n");
  El(*w.form).MnuConnectTnc->trigger();
  ASSERT_EQ(w.dialogs->liveProposals.size(), 1u);
  const ui::LiveSettings& proposal = w.dialogs->liveProposals[0];
  EXPECT_TRUE(proposal.shareSatnogs);
  EXPECT_EQ(proposal.callsign, "DL1ABC");
  EXPECT_EQ(proposal.position, "48.1, -11.6");
  EXPECT_EQ(proposal.noradId, "99901");

  ui::ConnectDialog dialog(proposal);
  auto* share = dialog.findChild<QCheckBox*>("ConnectShareSatnogs");
  auto* callsign = dialog.findChild<QLineEdit*>("ConnectCallsign");
  auto* position = dialog.findChild<QLineEdit*>("ConnectPosition");
  auto* norad = dialog.findChild<QLineEdit*>("ConnectNorad");
  ASSERT_TRUE(share && callsign && position && norad);
  EXPECT_TRUE(share->isChecked());
  EXPECT_EQ(share->text(), "Share frames with SatNOGS DB");
  position->setText(" JN58td ");
  callsign->setText("OK1XYZ ");
  share->setChecked(false);
  const ui::LiveSettings chosen = dialog.Settings();
  EXPECT_FALSE(chosen.shareSatnogs);
  EXPECT_EQ(chosen.position, "JN58td");
  EXPECT_EQ(chosen.callsign, "OK1XYZ");
  EXPECT_EQ(chosen.noradId, "99901");
  for (QWidget* control : std::initializer_list<QWidget*>{share, callsign, position, norad}) {
    EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
    EXPECT_FALSE(control->toolTip().isEmpty()) << control->objectName().toStdString();
  }
}

// A live connection with sharing: each frame goes to the DB once as it arrives, and the
// status line tells what was shared once the connection has ended. Settings that do not do
// are told before anything connects.
TEST_F(SatnogsWindow, ALiveConnectionSharesEachFrameOnce) {
  Open();
  QTcpServer tnc;
  ASSERT_TRUE(tnc.listen(QHostAddress::LocalHost));
  ui::LiveSettings settings{"127.0.0.1", tnc.serverPort(), Path("pass.kss")};
  settings.shareSatnogs = true;
  settings.callsign = "DL1ABC";
  settings.position = "JN58td";
  w.dialogs->liveAnswers.push_back(settings);
  El(*w.form).MnuConnectTnc->trigger();
  EXPECT_EQ(w.form->LiveDecoding().Source(), nullptr);
  EXPECT_EQ(StatusText(), "SatNOGS DB: no NORAD ID of the satellite: give NORAD ID");

  settings.noradId = QString::number(kNorad);
  w.dialogs->liveAnswers.push_back(settings);
  El(*w.form).MnuConnectTnc->trigger();
  ASSERT_NE(w.form->LiveDecoding().Source(), nullptr) << StatusText().toStdString();
  ASSERT_TRUE(WaitUntil([&] { return tnc.hasPendingConnections(); }));
  QTcpSocket* client = tnc.nextPendingConnection();
  std::string bytes;
  for (int i = 0; i < 3; ++i) {
    bytes += testsupport::KissLabelFrame(LabelOf(i)) + testsupport::KissFrame(FrameOf(i));
  }
  client->write(bytes.data(), static_cast<qint64>(bytes.size()));
  client->flush();
  ASSERT_TRUE(WaitUntil([&] { return m_server.Stored().size() == 3; }))
      << StatusText().toStdString();
  El(*w.form).MnuConnectTnc->trigger();
  ASSERT_TRUE(WaitForStatus("shared: 3 sent, 0 waiting, 0 refused")) << StatusText().toStdString();
  const auto stored = m_server.Stored();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(stored[static_cast<std::size_t>(i)].at("frame"), Hex(FrameOf(i).substr(1)));
    EXPECT_EQ(stored[static_cast<std::size_t>(i)].at("timestamp"),
              "2025-10-02T17:00:0" + std::to_string(i) + ".000Z");
    EXPECT_EQ(stored[static_cast<std::size_t>(i)].at("latitude"), "48.15N");
  }
  EXPECT_EQ(Archived().frames, 3);
}

// File > "Fetch from SatNOGS DB...": the range and NORAD ID asked (proposed from conf.ini), the
// frames fetched into the archive with the token of the environment, the end on the status
// line; a slow fetch cancelled from its progress dialog keeps what came.
TEST_F(SatnogsWindow, FetchFromTheMenuFillsTheArchiveAndCanBeCancelled) {
  Open("NORAD_ID=99901\n");
  std::vector<testsupport::StandinFrame> held;
  for (int i = 0; i < 30; ++i) {
    held.push_back({Hex(FrameOf(i).substr(1)),
                    "2025-10-02T17:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00Z",
                    "OBS-JN58", 1});
  }
  m_server.SetFrames(kNorad, held);
  m_server.SetToken(kToken);
  qputenv("KESTUL_SATNOGS_TOKEN", kToken);
  const ui::FetchChoice range{QDateTime(QDate(2025, 10, 2), QTime(17, 0), QTimeZone::utc()),
                              QDateTime(QDate(2025, 10, 2), QTime(18, 0), QTimeZone::utc()),
                              QString::number(kNorad)};
  w.dialogs->fetchAnswers.push_back(range);
  QAction* command = w.form->findChild<QAction*>("MnuFetchSatnogs");
  ASSERT_NE(command, nullptr);
  command->trigger();
  ASSERT_EQ(w.dialogs->fetchProposals.size(), 1u);
  EXPECT_EQ(w.dialogs->fetchProposals[0].noradId, "99901");
  ASSERT_TRUE(WaitForStatus("frames new: 30, already in the archive: 0"))
      << StatusText().toStdString();
  EXPECT_TRUE(StatusText().startsWith("SatNOGS DB: 2 pages, 30 frames"))
      << StatusText().toStdString();
  EXPECT_FALSE(StatusText().contains(kToken));
  EXPECT_EQ(Archived().frames, 30);
  EXPECT_EQ(Archived().stations, 1);

  // Slow pages, cancelled while the first is awaited: the fetch ends there.
  m_server.SetDelay(std::chrono::milliseconds(400));
  w.dialogs->fetchAnswers.push_back(range);
  command->trigger();
  ASSERT_NE(w.form->SatnogsFetch().Progress(), nullptr);
  EXPECT_FALSE(command->isEnabled());
  auto* cancel = w.form->SatnogsFetch().Progress()->findChild<QPushButton*>();
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->text(), "Cancel");
  cancel->click();
  ASSERT_TRUE(WaitForStatus("cancelled")) << StatusText().toStdString();
  EXPECT_TRUE(command->isEnabled());
  qunsetenv("KESTUL_SATNOGS_TOKEN");
}

}  // namespace
}  // namespace kestul::uitest
