// Form1, the program's working window: the tab container with the 47 channel rows and the
// 26 status lamps, the time labels, the chart frame, the bottom bar and the menus.
//
// Every element carries its layout name as member name and as objectName. Elements that
// exist once per channel or lamp are arrays indexed by channel k or lamp j; their objectName
// is the name, an underscore and the index: Option1[5] is "Option1_5", Text1[46] is
// "Text1_46", Label2[k] is "Label2_k", Shape1[j] is "Shape1_j", Label_Status[j] is
// "Label_Status_j". The tab pages are "SSTab1_OBC", "SSTab1_Status" and "SSTab1_ADCS".
//
// The window holds the run's record model and builds the elements; each job is a part of its
// own that the window makes once the elements exist, hands the elements it owns and wires to
// the others: StatusLine (Text4 and the counter in Text2), RecordView (value boxes, lamps, time
// labels, HScroll1), ChannelCharts (option buttons, chart frame, chart, chart switch),
// LoadController (open commands, loads, progress, Esc, List3), ExportCommands (CSV and TLM),
// ScreenshotCommand (Command1, Picture2), LiveCommands (MnuConnectTnc) and HistoryCommand
// (MnuHistory, the mission history window). The elements are the
// window's own; tests and tools find them by their objectName.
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

#include "decode/channel_catalogue.h"
#include "records/record_model.h"
#include "user_dialogs.h"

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
class QWidget;
class QScrollBar;

namespace kestul::ui {

class AboutBox;
class CaptureSurface;
class ChannelChart;
class ChannelCharts;
class ExportCommands;
class HistoryCommand;
class KeyStateMonitor;
class LampShape;
class LimitsCommands;
class LiveCommands;
class LoadController;
class WindowArchive;
class RecordView;
class ScreenshotCommand;
class StatusLine;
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

  // The captions, units and lamp labels of the catalogue on the window, and the descriptions
  // made from them. Every load starts with them.
  void ApplyChannelCatalogue();
  // Loads paths as one selection: .kss files with the KISS reader, others as SatNOGS exports.
  void LoadFiles(const QStringList& paths);

  void ShowAboutBox();
  AboutBox* CurrentAboutBox() const;

  // The folder of the settings file and of screenshots by default, without final "/".
  const QString& ProgramFolder() const { return m_programFolder; }
  RecordModel& State() { return m_model; }
  const RecordModel& State() const { return m_model; }
  // The decimal separator of numbers shown; the user's regional one unless set.
  void SetDecimalSeparator(char separator);

  // The window's parts, for the program and its tests to give commands to.
  RecordView& Records() { return *m_recordView; }
  ChannelCharts& Charts() { return *m_charts; }
  LoadController& Loads() { return *m_loads; }
  ExportCommands& Exports() { return *m_exports; }
  ScreenshotCommand& Screenshot() { return *m_screenshot; }
  LiveCommands& LiveDecoding() { return *m_live; }
  LimitsCommands& LimitsOfWindow() { return *m_limits; }
  HistoryCommand& History() { return *m_history; }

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
  // The parts, once the elements exist, and what one part tells the others.
  void MakeParts(QString converter);
  // The prefix of screenshot paths := the default screenshot folder and "/", then "conf.ini"
  // (beside the program, else the user's) may set it and show or hide Command1. A missing or
  // unreadable file leaves the defaults.
  void ReadSettings();
  // Whatever may not run during a load: the open commands, connecting, exports, screenshots.
  void AllowCommands(bool allowed);
  // The limits part and what it tells the others.
  void MakeLimitsPart();

  RecordModel m_model;
  std::unique_ptr<UserDialogs> m_dialogs;
  KeyStateMonitor* m_keyState;
  QPointer<AboutBox> m_aboutBox;
  QString m_programFolder;

  // --- Elements of the window, by their layout names ---
  QWidget* m_client = nullptr;
  TabContainer* SSTab1 = nullptr;
  QPushButton* Command1 = nullptr;
  QPlainTextEdit* Text5 = nullptr;
  QListWidget* List3 = nullptr;
  CaptureSurface* Picture2 = nullptr;
  QMenu* MnuFile = nullptr;
  QAction* MenuFileOpen = nullptr;
  QAction* MnuOpenCSV = nullptr;
  QAction* MnuConnectTnc = nullptr;   // "Connect to KISS TNC..." / "Disconnect from KISS TNC"
  QAction* MnuLoadLimits = nullptr;   // "Load Limits..."
  QAction* MnuOutOfLimits = nullptr;  // "Out of Limits..."
  QAction* MnuLimitLines = nullptr;   // "Limit Lines", checkable
  QAction* MnuHistory = nullptr;      // "Mission History..."
  QAction* MenuFileExit = nullptr;
  QMenu* MnuSettings = nullptr;
  QAction* WriteCSVFile = nullptr;
  QAction* WriteJsonLinesFile = nullptr;
  QAction* WriteTLMFile = nullptr;
  QAction* MnuInfo = nullptr;

  // --- The parts, made once the elements exist ---
  std::unique_ptr<StatusLine> m_status;
  std::unique_ptr<RecordView> m_recordView;
  std::unique_ptr<ChannelCharts> m_charts;
  LoadController* m_loads = nullptr;  // a child object: it filters events during loads
  std::unique_ptr<ExportCommands> m_exports;
  std::unique_ptr<ScreenshotCommand> m_screenshot;
  std::unique_ptr<WindowArchive> m_archive;  // used by m_loads and m_live
  std::unique_ptr<LiveCommands> m_live;      // fills m_model: declared after it, so it goes first
  LimitsCommands* m_limits = nullptr;        // a child object
  QString m_title;                           // the window's title without the episode count
  std::unique_ptr<HistoryCommand> m_history;
};

}  // namespace kestul::ui
