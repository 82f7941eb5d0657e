// The window's part of live decoding: the File menu command that connects to a KISS TNC or
// disconnects, the question before files are opened while connected, and the view that
// follows the records as they arrive.
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <algorithm>

#include "channel_chart.h"
#include "form1.h"
#include "live_source.h"

namespace kestul::ui {
namespace {

const char* const kConnectText = "Connect to KISS TNC...";
const char* const kDisconnectText = "Disconnect from KISS TNC";

// The status is longer than the box at times: its beginning, which says the state, shows.
void ShowStatus(QLineEdit* box, const QString& text) {
  box->setText(text);
  box->setCursorPosition(0);
}

}  // namespace

void Form1::ToggleTncConnection() {
  if (m_live) {
    DisconnectFromTnc();
    return;
  }
  if (m_loading) return;
  if (const auto chosen = m_dialogs->ChooseLiveSettings(this, DefaultLiveSettings())) {
    ConnectToTnc(*chosen);
  }
}

void Form1::ConnectToTnc(const LiveSettings& settings) {
  if (m_loading || m_live) return;
  LiveSettings absolute = settings;
  absolute.capturePath = QFileInfo(settings.capturePath).absoluteFilePath();
  auto source = std::make_unique<LiveSource>(m_state, absolute);
  QString error;
  if (!source->OpenCapture(error)) {
    Text4->setText(error);
    return;
  }
  // A new table, as for a load; the exports and screenshots are named after the capture.
  ResetForLoad();
  m_state.InputPath = QFile::encodeName(absolute.capturePath).toStdString();
  Label3->clear();
  Label10->clear();
  SelectChannel(5);
  Option1[5]->setChecked(true);

  connect(source.get(), &LiveSource::FramesReceived, this, &Form1::ShowLiveRecords);
  connect(source.get(), &LiveSource::StatusChanged, this,
          [this] { ShowStatus(Text4, m_live->StatusText()); });
  connect(source.get(), &LiveSource::RedrawDue, this, &Form1::RedrawLiveChart);
  m_live = std::move(source);
  MnuConnectTnc->setText(kDisconnectText);
  m_live->Start();
}

void Form1::DisconnectFromTnc() {
  if (!m_live) return;
  m_live->Stop();  // the last bytes received still come in
  RedrawLiveChart();
  ShowStatus(Text4, m_live->StatusText());
  m_live.reset();
  MnuConnectTnc->setText(kConnectText);
}

bool Form1::EndLiveBeforeOpen() {
  if (!m_live) return true;
  if (!m_dialogs->AskYesNo(this, windowTitle(),
                           "The window is connected to the KISS TNC at " + m_live->Where() +
                               ".\nDisconnect to open files?")) {
    return false;
  }
  DisconnectFromTnc();
  return true;
}

void Form1::ShowLiveRecords() {
  const int count = m_state.table.RecordCount();
  // At the end, the view moves on with each new record; elsewhere it stays put.
  const bool follow = !HScroll1->isSliderDown() && HScroll1->value() == HScroll1->maximum();
  HScroll1->setMaximum(std::max(1, count));
  if (follow) HScroll1->setValue(HScroll1->maximum());
  RefreshRecordView();
  if (m_live) ShowStatus(Text4, m_live->StatusText());
}

void Form1::RedrawLiveChart() {
  // The chart on display grows: the pair or the single channel it shows.
  if (MSChart1->SeriesCount() == 2) {
    DrawPairChart(MSChart1->SeriesAt(0).channel, MSChart1->SeriesAt(1).channel);
  } else if (MSChart1->SeriesCount() == 1) {
    DrawChannelChart(MSChart1->SeriesAt(0).channel);
  } else {
    DrawChannelChart(m_selectedChannel);
  }
  SyncFrameLog();
}

}  // namespace kestul::ui
