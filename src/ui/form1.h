// Form1, the program's working window: the tab container with the 47 channel rows and the
// 26 status lamps, the time labels, the chart frame, the bottom bar and the menus.
//
// Every element carries its layout name as member name and as objectName. Elements that
// exist once per channel or lamp are arrays indexed by channel k or lamp j; their objectName
// is the name, an underscore and the index: Option1[5] is "Option1_5", Text1[46] is
// "Text1_46", Label2[k] is "Label2_k", Shape1[j] is "Shape1_j", Label_Status[j] is
// "Label_Status_j". The tab pages are "SSTab1_OBC", "SSTab1_Status" and "SSTab1_ADCS".
//
// The window holds the run's decoder state and builds the elements; each job is a part of its
// own that the window owns and hands its commands to: LoadController (open commands, loads,
// progress, Esc), RecordView (value boxes, lamps, time labels), ChannelCharts (channel
// selection and charts), ExportCommands (CSV and TLM) and ScreenshotCommand.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "channel_charts.h"
#include "decode/channel_catalogue.h"
#include "load_controller.h"
#include "user_dialogs.h"
#include "window_state.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QButtonGroup;
class QScrollBar;

namespace kestul::ui {

class AboutBox;
class CaptureSurface;
class ChannelChart;
class ExportCommands;
class KeyStateMonitor;
class LampShape;
class LiveCommands;
class LiveSource;
class RecordView;
class ScreenshotCommand;
class TabContainer;

// Where the window finds the files beside the program. Tests point them at folders of their
// own; the program leaves both empty.
struct ProgramLocations {
  // The first place searched for "conf.ini" and the image converter, and the default
  // screenshot folder when the user may write there. Empty: the folder of the program's
  // executable.
  QString programFolder;
  // The image converter to start after a screenshot. Empty: "nconvert" in the program's
  // folder, else in its private helper folder, else on PATH.
  QString converter;
};

class Form1 : public QMainWindow {
  Q_OBJECT
 public:
  // Without `dialogs` the window uses the Qt file dialog and message box.
  explicit Form1(std::unique_ptr<UserDialogs> dialogs = nullptr, ProgramLocations locations = {},
                 QWidget* parent = nullptr);
  ~Form1() override;

  // --- Elements of the window ---
  TabContainer* SSTab1;
  std::array<QRadioButton*, kChannelCount> Option1{};
  std::array<QLineEdit*, kChannelCount> Text1{};
  std::array<QLabel*, kChannelCount> Label2{};
  std::array<LampShape*, kLampCount> Shape1{};
  std::array<QLabel*, kLampCount> Label_Status{};
  QLabel* Label3;
  QLabel* Label10;
  QGroupBox* Frame1;
  ChannelChart* MSChart1;
  QCheckBox* Check1;
  QPushButton* Command1;
  QLineEdit* Text4;
  QLineEdit* Text2;
  QScrollBar* HScroll1;
  QPlainTextEdit* Text5;
  QListWidget* List3;
  CaptureSurface* Picture2;
  QMenu* MnuFile;
  QAction* MenuFileOpen;
  QAction* MnuOpenCSV;
  QAction* MnuConnectTnc;  // "Connect to KISS TNC..." / "Disconnect from KISS TNC"
  QAction* MenuFileExit;
  QMenu* MnuSettings;
  QAction* WriteCSVFile;
  QAction* WriteTLMFile;
  QAction* MnuInfo;

  // --- Start-up ---
  void ApplyChannelCatalogue();
  // ImagePath := the default screenshot folder and "/", then "conf.ini" (beside the program,
  // else the user's) may set it and show or hide Command1. A missing or unreadable file
  // leaves the defaults.
  void ReadSettings();
  void PrepareCaptureSurface();
  void FitCaptureSurface();

  // --- Record view ---
  void ShowRecord(int n);
  void RefreshRecordView();

  // --- Channel selection and charts ---
  void SelectChannel(int k);
  void DrawChannelChart(int k);
  void DrawPairChart(int a, int b);
  int SelectedChannel() const;

  // --- Open commands ---
  void OpenKissFile();
  void OpenSatnogsCsv();
  // Loads paths as one selection: .kss files with the KISS reader, others as SatNOGS exports.
  void LoadFiles(const QStringList& paths);
  // The same for paths as the file system's bytes (the command line), whatever they hold.
  void LoadFiles(const std::vector<std::string>& paths);
  bool IsLoading() const;

  // --- Live decoding from a KISS TNC ---
  // Opens the capture file, empties the table as a load does and connects. A capture file
  // that cannot be written is told in Text4 and nothing else changes.
  void ConnectToTnc(const LiveSettings& settings);
  void DisconnectFromTnc();
  // The live source while connected (or trying to connect), else null.
  LiveSource* Live() const;
  // Before files are opened: while connected, asks to disconnect. False when the user keeps
  // the connection; nothing is opened then.
  bool EndLiveBeforeOpen();

  // --- About box ---
  void ShowAboutBox();
  AboutBox* CurrentAboutBox() const;

  // --- Exports and screenshot ---
  // All records into "<input>.csv", the record on display into "<input>.tlm", beside the file
  // read last; an input file of the load is never written over.
  void ExportCsv();
  void ExportTlmReport();
  // The inner area below the menu bar, without Check1 and Command1, into Picture2 and a BMP
  // named after the file read last; then the image converter turns it into a PNG.
  void TakeScreenshot();
  // The folder of the settings file and of screenshots by default, without final "/".
  const QString& ProgramFolder() const { return m_programFolder; }
  // The converter a screenshot would start now; empty when there is none.
  QString ConverterProgram() const;

  WindowState& State() { return m_state; }
  const WindowState& State() const { return m_state; }
  void SetValueBoxColor(int k, const QColor& color);
  // The decimal separator of numbers shown; the user's regional one unless set.
  void SetDecimalSeparator(char separator);
  char DecimalSeparator() const { return m_decimalSeparator; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildLayout();
  void BuildChannelRows();
  void BuildLamps();
  void BuildBottomBar();
  void BuildOffScreenElements();
  void BuildMenus();
  // Tool tips of the option buttons and accessible names of the value boxes and lamps, from
  // the captions, units and lamp labels on the window.
  void DescribeElements();

  WindowState m_state;
  std::unique_ptr<UserDialogs> m_dialogs;
  KeyStateMonitor* m_keyState;
  QWidget* m_client;
  QButtonGroup* m_optionGroup;
  QPointer<AboutBox> m_aboutBox;
  char m_decimalSeparator = '.';
  QString m_programFolder;
  // The parts, made once the elements exist.
  std::unique_ptr<RecordView> m_recordView;
  std::unique_ptr<ChannelCharts> m_charts;
  LoadController* m_loads = nullptr;  // a child object: it filters events during loads
  std::unique_ptr<ExportCommands> m_exports;
  std::unique_ptr<ScreenshotCommand> m_screenshot;
  std::unique_ptr<LiveCommands> m_live;  // fills m_state: declared after it, so it goes first
};

}  // namespace kestul::ui
