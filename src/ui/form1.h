// Form1, the program's working window: the tab container with the 47 channel rows and the
// 26 status lamps, the time labels, the chart frame, the bottom bar and the menus.
//
// The window is the shell. It holds the run's record model, makes its parts, places the
// elements each part has built, puts the parts' commands into its menus and connects what one
// part tells to the others. Each part builds its own elements and names them by their layout
// names, so that tests, window pictures and screen readers find them: StatusLine (Text4, Text2),
// RecordView (Text1_k, Shape1_j, Label_Status_j, Label3, Label10, HScroll1), ChannelCharts
// (Option1_k, Label2_k, Frame1 with MSChart1 and Check1), LoadController (MenuFileOpen,
// MnuOpenCSV, List3), ExportCommands (WriteCSVFile, WriteJsonLinesFile, WriteTLMFile),
// ScreenshotCommand (Command1, Picture2), LiveCommands (MnuConnectTnc), LimitsCommands
// (MnuLoadLimits, MnuOutOfLimits, MnuLimitLines) and HistoryCommand (MnuHistory). An element
// that exists once per channel k or lamp j is named with an underscore and the index:
// Option1[5] is "Option1_5". The window builds the rest itself: the tab container SSTab1 with
// its pages "SSTab1_OBC", "SSTab1_Status" and "SSTab1_ADCS", the frame log's box Text5 (kept
// empty), the menus, "Exit" and "Info".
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
class QMenu;
class QPlainTextEdit;
class QWidget;

namespace kestul::ui {

class AboutBox;
class ChannelCharts;
class ExportCommands;
class HistoryCommand;
class KeyStateMonitor;
class LimitsCommands;
class LiveCommands;
class LoadController;
class WindowArchive;
class RecordView;
class SatnogsFetchCommand;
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
  // made from them. Every load starts with them (each part puts them on again when the model
  // is emptied).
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
  SatnogsFetchCommand& SatnogsFetch() { return *m_fetch; }
  StatusLine& Status() { return *m_status; }
  // The archiving of loads and live sessions.
  WindowArchive& Archive() { return *m_archive; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The inner area below the menu bar and the tab container on it.
  void BuildClient();
  // The parts, each with the elements it builds.
  void MakeParts(QString converter);
  // The parts' elements in their places, in the order Tab visits them.
  void PlaceElements();
  void PlaceChannelRows();
  void PlaceLamps();
  void PlaceBottomBar();
  void PlaceOffScreenElements();
  void BuildMenus();
  // What one part tells the others.
  void ConnectParts();
  // The prefix of screenshot paths := the default screenshot folder and "/", then "conf.ini"
  // (beside the program, else the user's) may set it and show or hide Command1. A missing or
  // unreadable file leaves the defaults.
  void ReadSettings();

  RecordModel m_model;
  std::unique_ptr<UserDialogs> m_dialogs;
  KeyStateMonitor* m_keyState;
  QPointer<AboutBox> m_aboutBox;
  QString m_programFolder;

  // --- Elements of the window's own, by their layout names ---
  QWidget* m_client = nullptr;
  TabContainer* SSTab1 = nullptr;
  QPlainTextEdit* Text5 = nullptr;
  QMenu* MnuFile = nullptr;
  QAction* MenuFileExit = nullptr;
  QMenu* MnuSettings = nullptr;
  QAction* MnuInfo = nullptr;

  // --- The parts. Those with commands are child objects of the window, so that their
  // commands are found by their names too ---
  std::unique_ptr<StatusLine> m_status;
  std::unique_ptr<RecordView> m_recordView;
  std::unique_ptr<ChannelCharts> m_charts;
  LoadController* m_loads = nullptr;  // deleted with the window: it filters events during loads
  std::unique_ptr<ExportCommands> m_exports;
  std::unique_ptr<ScreenshotCommand> m_screenshot;
  std::unique_ptr<WindowArchive> m_archive;  // used by m_loads and m_live
  std::unique_ptr<LiveCommands> m_live;      // fills m_model: declared after it, so it goes first
  LimitsCommands* m_limits = nullptr;        // deleted with the window
  QString m_title;                           // the window's title without the episode count
  bool m_closeAfterArchive = false;          // a close waits for the archive's commit
  std::unique_ptr<HistoryCommand> m_history;
  SatnogsFetchCommand* m_fetch = nullptr;  // deleted with the window
};

}  // namespace kestul::ui
