// Form1: layout, menus, the parts and their wiring, start-up, closing, dropped files and the
// about box.
#include "form1.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <vector>

#include "about_box.h"
#include "artwork.h"
#include "channel_tabs.h"
#include "charts/channel_chart.h"
#include "charts/channel_charts.h"
#include "export/number_format.h"
#include "export/settings_file.h"
#include "exports/capture_surface.h"
#include "exports/export_commands.h"
#include "exports/screenshot_command.h"
#include "fonts.h"
#include "history/history_command.h"
#include "install_layout.h"
#include "key_state.h"
#include "limits/limits_commands.h"
#include "live/live_commands.h"
#include "loads/load_controller.h"
#include "loads/satnogs_fetch_command.h"
#include "loads/window_archive.h"
#include "qt_user_dialogs.h"
#include "records/lamp_shape.h"
#include "records/record_view.h"
#include "status_line.h"
#include "tab_container.h"
#include "twips.h"
#include "user_dialogs.h"

namespace kestul::ui {
namespace {

// Height of the tab strip: 520 hundredths of a millimetre, about 295 twips.
constexpr int kTabStripHeight = 20;

// Rows of each tab, left to right; -1 leaves a column empty.
const std::vector<std::array<int, 3>> kObcRows = {
    {0, 1, 2},    {3, 4, 5},    {6, 7, 8},    {9, 10, 11},  {12, 13, 14},
    {15, 16, 17}, {18, 19, 20}, {21, 22, 23}, {24, 25, 26}, {30, 31, 32}};
const std::vector<std::array<int, 3>> kStatusRows = {{27, 28, 29}};
const std::vector<std::array<int, 3>> kAdcsRows = {
    {33, 34, 35}, {36, 37, 38}, {39, 40, 41}, {42, 43, 44}, {45, 46, -1}};

// Left edges of option button, value box and unit label in the three columns.
constexpr std::array<std::array<int, 3>, 3> kColumnLefts = {
    {{120, 2160, 3000}, {3600, 5640, 6480}, {7080, 9120, 9960}}};
// Left edges of lamp and lamp label in the four lamp columns.
constexpr std::array<std::array<int, 2>, 4> kLampLefts = {
    {{120, 600}, {2640, 3120}, {5160, 5640}, {7560, 8040}}};

// Puts an element that a part has built into its place on the window.
void Place(QWidget* element, QWidget* container, const QRect& place) {
  element->setParent(container);
  element->setGeometry(place);
}

char SystemDecimalSeparator() {
  const QString point = QLocale::system().decimalPoint();
  if (point.size() == 1 && point.at(0).unicode() < 0x80) return point.at(0).toLatin1();
  return '.';
}

}  // namespace

Form1::Form1(std::unique_ptr<UserDialogs> dialogs, ProgramLocations locations, QWidget* parent)
    : QMainWindow(parent),
      m_dialogs(dialogs ? std::move(dialogs) : std::make_unique<QtUserDialogs>()),
      m_keyState(new KeyStateMonitor(this)),
      m_programFolder(locations.programFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                                        : locations.programFolder) {
  // "/" alone stays the root; any other folder is kept without its final "/".
  while (m_programFolder.size() > 1 && m_programFolder.endsWith('/')) m_programFolder.chop(1);
  InstallFontSubstitutes();
  setObjectName("Form1");
  setWindowTitle("KESTUL Telemetry Decoder (ZORBE)");
  setWindowIcon(WindowIcon());
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFont(Face("MS Sans Serif", kFontSmallPx));

  BuildClient();
  MakeParts(std::move(locations.converter));
  PlaceElements();
  BuildMenus();
  ConnectParts();
  SetDecimalSeparator(SystemDecimalSeparator());

  // Start-up, before the window is first shown.
  ApplyChannelCatalogue();
  ReadSettings();
  m_limits->LoadAtStart();

  // Fixed size: the inner area below the menu bar is 720 x 601 pixels.
  const int menuHeight = menuBar()->heightForWidth(m_client->width()) > 0
                             ? menuBar()->heightForWidth(m_client->width())
                             : menuBar()->sizeHint().height();
  setFixedSize(m_client->width(), m_client->height() + menuHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  // Files are dropped on the window, not into its boxes.
  for (QWidget* child : findChildren<QWidget*>()) child->setAcceptDrops(false);
  setAcceptDrops(true);
}

Form1::~Form1() {
  if (m_aboutBox) delete m_aboutBox.data();
}

void Form1::BuildClient() {
  m_client = new QWidget(this);
  m_client->setObjectName("Form1_Client");
  m_client->setFixedSize(Px(10800), Px(9015));
  m_client->setAutoFillBackground(true);
  SetColor(m_client, QPalette::Window, kWindowGrey);
  setCentralWidget(m_client);

  QStringList captions;
  for (const char* caption : kTabCaptions) captions << caption;
  SSTab1 = new TabContainer("SSTab1", captions, kTabStripHeight, m_client);
  SSTab1->setGeometry(TwipsRect(120, 120, 10575, 3135));
}

void Form1::MakeParts(QString converter) {
  m_status = std::make_unique<StatusLine>();
  m_recordView = std::make_unique<RecordView>(m_model, *m_status);
  m_charts = std::make_unique<ChannelCharts>(m_model, *m_recordView, *m_keyState);
  m_loads = new LoadController(*this, m_model, *m_status, *m_dialogs);
  m_exports = std::make_unique<ExportCommands>(m_model, *m_recordView, *m_loads, *m_status, this);
  // "B" is left out of the pictures, as the button "S" itself.
  m_screenshot = std::make_unique<ScreenshotCommand>(
      *this, *m_client, std::vector<QWidget*>{m_charts->Elements().barsOrLines}, m_model, *m_loads,
      *m_status, *m_dialogs, m_programFolder, std::move(converter));
  m_live = std::make_unique<LiveCommands>(
      *this, m_model, LiveViews{m_recordView.get(), m_charts.get(), m_status.get()}, *m_dialogs,
      *m_loads);
  m_limits = new LimitsCommands(*this, m_model, *m_status, *m_dialogs, m_programFolder);
  m_history = std::make_unique<HistoryCommand>(*this, m_model, *m_loads, *m_status);
  // Every load and live session goes into the mission archive too, unless conf.ini says not.
  m_archive = std::make_unique<WindowArchive>();
  m_loads->SetArchive(m_archive.get());
  m_live->SetArchive(m_archive.get());
  m_fetch = new SatnogsFetchCommand(*this, *m_status, *m_dialogs);
  m_fetch->SetArchive(m_archive.get());
  connect(m_archive.get(), &WindowArchive::Idle, this, [this] {
    if (m_closeAfterArchive) close();
  });
}

void Form1::PlaceElements() {
  PlaceChannelRows();
  PlaceLamps();
  const RecordWidgets& records = m_recordView->Elements();
  Place(records.timeSpan, m_client, TwipsRect(120, 3360, 5535, 255));
  Place(records.receptionTime, m_client, TwipsRect(7560, 3360, 3135, 255));
  Place(m_charts->Elements().frame, m_client, TwipsRect(120, 3720, 10575, 4695));
  PlaceBottomBar();
  PlaceOffScreenElements();
}

void Form1::PlaceChannelRows() {
  const std::array<const std::vector<std::array<int, 3>>*, 3> tabs = {&kObcRows, &kStatusRows,
                                                                      &kAdcsRows};
  const ChartWidgets& charts = m_charts->Elements();
  const RecordWidgets& records = m_recordView->Elements();
  for (std::size_t tab = 0; tab < tabs.size(); ++tab) {
    QWidget* page = SSTab1->Page(static_cast<int>(tab));
    const auto& rows = *tabs[tab];
    for (std::size_t r = 0; r < rows.size(); ++r) {
      // The tenth row of "OBC" stands 360 twips below the ninth.
      const int top = r < 9 ? 480 + 240 * static_cast<int>(r) : 2760;
      for (std::size_t column = 0; column < 3; ++column) {
        const int k = rows[r][column];
        if (k < 0) continue;
        const auto index = static_cast<std::size_t>(k);
        const auto& lefts = kColumnLefts[column];
        // The mode boxes are taller, for the narrow face of their names.
        const bool modeBox = k == kObcModeChannel || k == kModeChangeChannel;
        Place(charts.options[index], page, TwipsRect(lefts[0], top, 1935, 255));
        Place(records.valueBoxes[index], page, TwipsRect(lefts[1], top, 735, modeBox ? 330 : 285));
        Place(charts.units[index], page, TwipsRect(lefts[2], top, 375, 255));
      }
    }
  }
}

void Form1::PlaceLamps() {
  QWidget* page = SSTab1->Page(static_cast<int>(ChannelTab::kStatus));
  const RecordWidgets& records = m_recordView->Elements();
  for (int j = 0; j < kLampCount; ++j) {
    const auto& lefts = kLampLefts[static_cast<std::size_t>(j / 8)];
    const int top = 1080 + 240 * (j % 8);
    Place(records.lamps[static_cast<std::size_t>(j)], page, TwipsRect(lefts[0], top, 375, 135));
    Place(records.lampLabels[static_cast<std::size_t>(j)], page,
          TwipsRect(lefts[1], top, 1695, 255));
  }
}

void Form1::PlaceBottomBar() {
  Place(m_screenshot->Elements().button, m_client, TwipsRect(120, 8520, 495, 315));
  Place(m_status->MessageBox(), m_client, TwipsRect(720, 8520, 7215, 285));
  Place(m_status->Counter(), m_client, TwipsRect(8280, 8520, 1095, 285));
  Place(m_recordView->Elements().scroll, m_client, TwipsRect(9480, 8520, 1215, 375));
}

void Form1::PlaceOffScreenElements() {
  // To the right of the inner area: they exist and work, but are never seen or focused.
  // Text5 stays empty: the frame log is kept by the record model, not in a widget.
  Text5 = new QPlainTextEdit(m_client);
  Text5->setObjectName("Text5");
  Text5->setGeometry(TwipsRect(11520, 4920, 8175, 3975));
  Text5->setFont(Face("Courier New", kFontSmallPx, true));
  Text5->setLineWrapMode(QPlainTextEdit::NoWrap);
  Text5->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Text5->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Text5->setReadOnly(true);
  Text5->setFocusPolicy(Qt::NoFocus);

  Place(m_loads->Elements().fileList, m_client, TwipsRect(11760, 360, 8055, 2010));
  Place(m_screenshot->Elements().surface, m_client, TwipsRect(11760, 2520, 1095, 615));
}

void Form1::BuildMenus() {
  MnuFile = menuBar()->addMenu("File");
  MnuFile->setObjectName("MnuFile");
  MnuFile->addAction(m_loads->Elements().openKiss);
  MnuFile->addAction(m_loads->Elements().openSatnogs);
  MnuFile->addAction(m_live->Command());
  MnuFile->addAction(m_history->Command());
  MnuFile->addAction(m_fetch->Command());
  const LimitsActions& limits = m_limits->Actions();
  MnuFile->addActions({limits.load, limits.outOfLimits, limits.limitLines});
  MenuFileExit = MnuFile->addAction("Exit");
  MenuFileExit->setObjectName("MenuFileExit");

  MnuSettings = menuBar()->addMenu("TLM File");
  MnuSettings->setObjectName("MnuSettings");
  const ExportActions& exports = m_exports->Actions();
  MnuSettings->addActions({exports.csv, exports.jsonLines, exports.tlm});

  // The menu title "Info" is itself the command.
  MnuInfo = menuBar()->addAction("Info");
  MnuInfo->setObjectName("MnuInfo");

  connect(MenuFileExit, &QAction::triggered, this, &Form1::close);
  connect(MnuInfo, &QAction::triggered, this, &Form1::ShowAboutBox);
}

void Form1::ConnectParts() {
  // A load shows each file read; while connected, files are only opened once the user has
  // chosen to disconnect. During a load nothing may start a live session, write what is only
  // half loaded, or take a picture of it (the open commands turn themselves off).
  m_loads->SetOpenCheck([this] { return m_live->EndBeforeOpen(); });
  connect(m_loads, &LoadController::FileRead, this, [this] {
    m_charts->ShowFirstChannel();
    m_recordView->Refresh();
  });
  // Frames fetched from the SatNOGS DB: an open history window reads the mission again.
  connect(m_fetch, &SatnogsFetchCommand::FramesFetched, m_history.get(),
          [this] { m_history->NewFramesArrived(); });
  connect(m_loads, &LoadController::CommandsAllowed, m_live.get(), &LiveCommands::Allow);
  connect(m_loads, &LoadController::CommandsAllowed, m_exports.get(), &ExportCommands::Allow);
  connect(m_loads, &LoadController::CommandsAllowed, m_screenshot.get(), &ScreenshotCommand::Allow);

  // A pass from the archive is shown as a file read, and replaces a live session only when
  // the user ends it.
  m_history->SetOpenCheck([this] { return m_live->EndBeforeOpen(); });
  m_history->SetLiveCheck([this] { return m_live->Source() != nullptr; });
  connect(m_history.get(), &HistoryCommand::PassLoaded, this, [this] {
    m_charts->ShowFirstChannel();
    m_recordView->Refresh();
  });

  // Limits: shown in the value boxes, the lamps, the chart and the history; a live session's
  // episodes counted in the title.
  connect(m_limits, &LimitsCommands::LimitLinesShown, m_charts.get(),
          &ChannelCharts::ShowLimitLines);
  connect(m_limits, &LimitsCommands::LimitsChanged, this, [this] {
    m_recordView->SetLimits(&m_limits->Limits());
    m_charts->SetLimits(&m_limits->Limits());
    m_history->SetLimits(m_limits->Limits());
  });
  connect(m_live.get(), &LiveCommands::SessionStarted, m_limits, &LimitsCommands::StartLive);
  m_live->SetLimits(&m_limits->LiveStep(), &m_limits->LiveSink());
  connect(m_live.get(), &LiveCommands::RecordsArrived, m_limits, &LimitsCommands::TellLive);
  connect(m_limits, &LimitsCommands::OpenEpisodesChanged, this, [this](int count) {
    if (m_title.isEmpty()) m_title = windowTitle();
    setWindowTitle(count > 0 ? m_title + " - " + QString::number(count) +
                                   (count == 1 ? " episode" : " episodes") + " out of limits"
                             : m_title);
  });
}

void Form1::ApplyChannelCatalogue() {
  m_charts->ApplyCatalogue();
  m_recordView->ApplyCatalogue();
}

void Form1::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (m_screenshot) m_screenshot->FitSurface();
}

void Form1::closeEvent(QCloseEvent* event) {
  if (m_loads->CloseWaitsForLoad()) {
    // A load is inside a call that lets events run; it stops at its next check and closes
    // the window then.
    event->ignore();
    return;
  }
  // A live session ends here, so that its last frames reach the archive with the others.
  if (m_live->Source() != nullptr) m_live->Disconnect();
  if (m_archive->Busy()) {
    // The archive's workers commit what they were handed; the window closes when they have.
    m_closeAfterArchive = true;
    m_status->ShowFromStart("Closing: the archive commits " +
                            QString::number(m_archive->FramesWaiting()) + " frames ...");
    event->ignore();
    return;
  }
  if (m_aboutBox) m_aboutBox->close();
  event->accept();
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
  if (m_loads->IsLoading() || !event->mimeData()->hasUrls()) return;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) {
      event->acceptProposedAction();
      return;
    }
  }
}

void Form1::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  if (paths.isEmpty() || m_loads->IsLoading()) return;
  event->acceptProposedAction();
  // The load runs after the drop has finished, not inside the drag and drop handling.
  QTimer::singleShot(0, this, [this, paths] { LoadFiles(paths); });
}

void Form1::ShowAboutBox() {
  if (m_aboutBox) {
    m_aboutBox->show();
    m_aboutBox->raise();
    m_aboutBox->activateWindow();
    return;
  }
  auto* box = new AboutBox();
  box->setAttribute(Qt::WA_DeleteOnClose);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    box->move(area.center() - QPoint(box->width() / 2, box->height() / 2));
  }
  m_aboutBox = box;
  box->show();
}

AboutBox* Form1::CurrentAboutBox() const { return m_aboutBox.data(); }

void Form1::ReadSettings() {
  m_screenshot->SetImagePath(
      QFile::encodeName(DefaultImageFolder(m_programFolder) + "/").toStdString());
  const exporting::SettingsFileResult file = exporting::ReadSettingsFile(
      QFile::encodeName(SettingsFilePath(m_programFolder)).toStdString());
  // Start-up shows no message box; a settings file that is not read is told on the terminal.
  if (!file.status) std::fprintf(stderr, "kestul-decoder: %s\n", file.status.Reason().c_str());
  if (!file.settings) return;
  const exporting::Settings& settings = *file.settings;
  // The value is the prefix of screenshot paths as it stands: the file's bytes are the
  // file system's bytes.
  if (settings.imagePath) m_screenshot->SetImagePath(*settings.imagePath);
  if (settings.screenshotVisible) m_screenshot->ShowButton(*settings.screenshotVisible);
  m_archive->Configure(settings.archiveEnabled.value_or(true), settings.archivePath.value_or(""));
  if (settings.archivePath) m_history->SetArchivePath(*settings.archivePath);
  if (settings.historyGapSeconds) m_history->SetGapSeconds(*settings.historyGapSeconds);
  m_live->SetSatnogsSettings(settings);
  m_fetch->SetSettings(settings);
}

void Form1::LoadFiles(const QStringList& paths) {
  std::vector<std::string> bytes;
  for (const QString& path : paths) bytes.push_back(QFile::encodeName(path).toStdString());
  m_loads->LoadFiles(bytes);
}

void Form1::SetDecimalSeparator(char separator) {
  m_recordView->SetDecimalSeparator(separator);
  m_charts->SetDecimalSeparator(separator);
  m_limits->SetDecimalSeparator(separator);
}

}  // namespace kestul::ui
