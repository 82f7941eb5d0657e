// Form1, the program's working window: the tab container with the 47 channel rows and the
// 26 status lamps, the time labels, the chart frame, the bottom bar and the menus.
//
// Every element carries its layout name as member name and as objectName. Elements that
// exist once per channel or lamp are arrays indexed by channel k or lamp j; their objectName
// is the name, an underscore and the index: Option1[5] is "Option1_5", Text1[46] is
// "Text1_46", Label2[k] is "Label2_k", Shape1[j] is "Shape1_j", Label_Status[j] is
// "Label_Status_j". The tab pages are "SSTab1_OBC", "SSTab1_Status" and "SSTab1_ADCS".
//
// The window holds the run's decoder state and is the readers' observer: they tell it when a
// file starts, how far a long file has come, and when a file is done.
//
// List3's entries hold their path's bytes under kPathBytesRole; their text is for the eye.
//
// Outputs: the CSV export and the TLM report go beside the file read last; screenshots go to
// the folder of the settings file's IMAGE_PATH and are handed to the image converter.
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
#include "load/decoder_state.h"
#include "load/load_observer.h"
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
class QButtonGroup;
class QScrollBar;

namespace kestul::ui {

class AboutBox;
class CaptureSurface;
class ChannelChart;
class KeyStateMonitor;
class LampShape;
class TabContainer;

// Where an entry of List3 keeps its path as the file system's bytes.
inline constexpr int kPathBytesRole = Qt::UserRole + 1;

// The pairs charted together when Shift or the right mouse button has just been pressed:
// choosing either channel of a pair draws both, the first as series 1.
inline constexpr std::array<std::pair<int, int>, 7> ChartPairs = {
    {{2, 4}, {3, 5}, {6, 8}, {7, 9}, {12, 13}, {14, 15}, {16, 17}}};
std::optional<std::pair<int, int>> ChartPairOf(int channel);

// Label spacing of the category axis: automatic (0) up to `threshold` rows, otherwise a
// label and a tick every round(n / divisor) rows, halves to the even neighbour.
int SingleChartSpacing(int rows);
int PairChartSpacing(int rows);

// Characters 12 to 19 of a timestamp (fewer when it is shorter).
QString RowLabelOf(const std::string& timestamp);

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

class Form1 : public QMainWindow, public LoadObserver {
  Q_OBJECT
 public:
  using Reader = LoadCounts (*)(const std::string& path, DecoderState& state,
                                LoadObserver& observer);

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
  int SelectedChannel() const { return m_selectedChannel; }

  // --- Open commands ---
  void OpenKissFile();
  void OpenSatnogsCsv();
  // Loads paths as one selection: .kss files with the KISS reader, others as SatNOGS exports.
  void LoadFiles(const QStringList& paths);
  // The same for paths as the file system's bytes (the command line), whatever they hold.
  void LoadFiles(const std::vector<std::string>& paths);
  bool IsLoading() const { return m_loading; }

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

  DecoderState& State() { return m_state; }
  const DecoderState& State() const { return m_state; }
  KeyStateMonitor& KeyState() { return *m_keyState; }
  // The decimal separator of numbers shown; the user's regional one unless set.
  void SetDecimalSeparator(char separator);
  char DecimalSeparator() const { return m_decimalSeparator; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

  // LoadObserver: the window's part of a load.
  void OnFileStart() override;
  void OnProgress(std::int64_t k) override;
  void OnFileDone() override;
  bool StopRequested() const override;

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
  void SetValueBoxColor(int k, const QColor& color);
  // Fills the chart with the given channels over records 1..n (n > 0), one series each.
  void ShowChannelSeries(const std::vector<int>& channels, int spacing);
  QString RecordCountText() const;
  int ScrollValue() const;
  void SetLamps();

  void RunOpenCommand(const QString& title, const QStringList& filters, Reader reader);
  void ResetForLoad();
  void SetList3(const std::vector<std::string>& paths);
  // The paths in List3, in its order, as bytes.
  std::vector<std::string> ListedPaths() const;
  void EnableCommandsOutsideLoads(bool enabled);
  void ReadListedFiles(Reader reader);
  void SyncFrameLog();

  // Writes an export file whole or not at all and tells the outcome in Text4.
  void WriteExport(const std::string& path, const std::string& bytes);
  // The input paths of the last load, which no export may write over.
  std::vector<std::string> LoadedInputs() const;
  void StartConverter(const std::string& bmpPath);

  DecoderState m_state;
  std::unique_ptr<UserDialogs> m_dialogs;
  KeyStateMonitor* m_keyState;
  QWidget* m_client;
  QButtonGroup* m_optionGroup;
  QPointer<AboutBox> m_aboutBox;
  int m_selectedChannel = 0;
  char m_decimalSeparator = '.';
  bool m_loading = false;
  bool m_closeRequested = false;
  bool m_takingScreenshot = false;
  QString m_programFolder;
  QString m_converter;         // given by the maker of the window; empty: searched for
  std::size_t m_logShown = 0;  // bytes of the frame log already in Text5
};

}  // namespace kestul::ui
