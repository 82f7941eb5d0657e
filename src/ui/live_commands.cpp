// The window's part of live decoding: the File menu command that connects to a KISS TNC or
// disconnects, the question before files are opened while connected, and the view that
// follows the records as they arrive.
#include "live_commands.h"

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
#include "load_controller.h"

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

LiveCommands::LiveCommands(Form1& form, UserDialogs& dialogs, LoadController& loads)
    : m_form(form), m_dialogs(dialogs), m_loads(loads) {}

LiveCommands::~LiveCommands() = default;

void LiveCommands::Toggle() {
  if (m_source) {
    Disconnect();
    return;
  }
  if (m_loads.IsLoading()) return;
  if (const auto chosen = m_dialogs.ChooseLiveSettings(&m_form, DefaultLiveSettings())) {
    Connect(*chosen);
  }
}

void LiveCommands::Connect(const LiveSettings& settings) {
  if (m_loads.IsLoading() || m_source) return;
  LiveSettings absolute = settings;
  absolute.capturePath = QFileInfo(settings.capturePath).absoluteFilePath();
  auto source = std::make_unique<LiveSource>(m_form.State(), absolute);
  QString error;
  if (!source->OpenCapture(error)) {
    m_form.Text4->setText(error);
    return;
  }
  // A new table, as for a load; the exports and screenshots are named after the capture.
  m_loads.ResetForLoad();
  m_form.State().InputPath = QFile::encodeName(absolute.capturePath).toStdString();
  m_form.Label3->clear();
  m_form.Label10->clear();
  m_form.SelectChannel(5);
  m_form.Option1[5]->setChecked(true);

  connect(source.get(), &LiveSource::FramesReceived, this, &LiveCommands::ShowNewRecords);
  connect(source.get(), &LiveSource::StatusChanged, this,
          [this] { ShowStatus(m_form.Text4, m_source->StatusText()); });
  connect(source.get(), &LiveSource::RedrawDue, this, &LiveCommands::RedrawChart);
  m_source = std::move(source);
  m_form.MnuConnectTnc->setText(kDisconnectText);
  m_source->Start();
}

void LiveCommands::Disconnect() {
  if (!m_source) return;
  m_source->Stop();  // the last bytes received still come in
  RedrawChart();
  ShowStatus(m_form.Text4, m_source->StatusText());
  m_source.reset();
  m_form.MnuConnectTnc->setText(kConnectText);
}

bool LiveCommands::EndBeforeOpen() {
  if (!m_source) return true;
  if (!m_dialogs.AskYesNo(&m_form, m_form.windowTitle(),
                          "The window is connected to the KISS TNC at " + m_source->Where() +
                              ".\nDisconnect to open files?")) {
    return false;
  }
  Disconnect();
  return true;
}

void LiveCommands::ShowNewRecords() {
  QScrollBar* scroll = m_form.HScroll1;
  const int count = m_form.State().table.RecordCount();
  // At the end, the view moves on with each new record; elsewhere it stays put.
  const bool follow = !scroll->isSliderDown() && scroll->value() == scroll->maximum();
  scroll->setMaximum(std::max(1, count));
  if (follow) scroll->setValue(scroll->maximum());
  m_form.RefreshRecordView();
  if (m_source) ShowStatus(m_form.Text4, m_source->StatusText());
}

void LiveCommands::RedrawChart() {
  // The chart on display grows: the pair or the single channel it shows.
  ChannelChart* chart = m_form.MSChart1;
  if (chart->SeriesCount() == 2) {
    m_form.DrawPairChart(chart->SeriesAt(0).channel, chart->SeriesAt(1).channel);
  } else if (chart->SeriesCount() == 1) {
    m_form.DrawChannelChart(chart->SeriesAt(0).channel);
  } else {
    m_form.DrawChannelChart(m_form.SelectedChannel());
  }
}

}  // namespace kestul::ui
