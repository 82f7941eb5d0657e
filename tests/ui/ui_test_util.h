// Helpers of the window tests: a dialog double, a window made with it, the window's elements
// found by their object names, records put straight into the window's table, and capture files
// with known telemetry.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QThread>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "charts/channel_chart.h"
#include "charts/channel_charts.h"
#include "decode/frame_decoder.h"
#include "exports/capture_surface.h"
#include "exports/export_commands.h"
#include "exports/screenshot_command.h"
#include "form1.h"
#include "live/live_commands.h"
#include "live/live_source.h"
#include "loads/load_controller.h"
#include "loads/window_archive.h"
#include "records/lamp_shape.h"
#include "records/record_view.h"
#include "support/field_packing.h"
#include "support/kiss_bytes.h"
#include "support/literal_decoder.h"
#include "tab_container.h"
#include "user_dialogs.h"

namespace kestul::uitest {

// Answers the open dialog, the questions, the connect dialog and the fetch's range from queues
// and records every dialog shown.
class FakeDialogs : public ui::UserDialogs {
 public:
  struct Message {
    QString title;
    QString text;
    QMessageBox::Icon icon;
  };

  ui::OpenDialogResult ChooseFilesToOpen(QWidget* /*parent*/, const QString& title,
                                         const QStringList& filters) override {
    titles.push_back(title);
    lastFilters = filters;
    if (onOpen) onOpen();
    if (answers.empty()) return {ui::OpenDialogResult::Outcome::kCancelled, {}};
    ui::OpenDialogResult answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void ShowMessage(QWidget* /*parent*/, const QString& title, const QString& text,
                   QMessageBox::Icon icon) override {
    messages.push_back({title, text, icon});
  }

  bool AskYesNo(QWidget* /*parent*/, const QString& title, const QString& text) override {
    questions.push_back({title, text, QMessageBox::Question});
    if (yesNoAnswers.empty()) return false;
    const bool answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
  }
  std::optional<ui::LiveSettings> ChooseLiveSettings(QWidget* /*parent*/,
                                                     const ui::LiveSettings& proposal) override {
    liveProposals.push_back(proposal);
    if (liveAnswers.empty()) return std::nullopt;
    const ui::LiveSettings answer = liveAnswers.front();
    liveAnswers.pop_front();
    return answer;
  }

  std::optional<ui::FetchChoice> ChooseFetchRange(QWidget* /*parent*/,
                                                  const ui::FetchChoice& proposal) override {
    fetchProposals.push_back(proposal);
    if (fetchAnswers.empty()) return std::nullopt;
    const ui::FetchChoice answer = fetchAnswers.front();
    fetchAnswers.pop_front();
    return answer;
  }

  // The dialog's answer for these full paths, the name buffer's limit included.
  void Choose(const QStringList& paths) { answers.push_back(ui::ChosenPathsResult(paths)); }
  void Choose(const QString& path) { Choose(QStringList{path}); }
  void Cancel() { answers.push_back({ui::OpenDialogResult::Outcome::kCancelled, {}}); }
  void TooMany() { answers.push_back({ui::OpenDialogResult::Outcome::kTooManyNames, {}}); }

  std::deque<ui::OpenDialogResult> answers;
  std::vector<QString> titles;
  QStringList lastFilters;
  std::vector<Message> messages;
  std::function<void()> onOpen;   // runs inside the dialog call
  std::deque<bool> yesNoAnswers;  // No when empty
  std::vector<Message> questions;
  std::deque<ui::LiveSettings> liveAnswers;  // cancelled when empty
  std::vector<ui::LiveSettings> liveProposals;
  std::deque<ui::FetchChoice> fetchAnswers;  // cancelled when empty
  std::vector<ui::FetchChoice> fetchProposals;
};

struct Window {
  std::unique_ptr<ui::Form1> form;
  FakeDialogs* dialogs;  // owned by the form
};

// `locations` as the window's maker gives them; by default the program's own.
inline Window MakeWindow(ui::ProgramLocations locations = {}) {
  auto dialogs = std::make_unique<FakeDialogs>();
  FakeDialogs* raw = dialogs.get();
  auto form = std::make_unique<ui::Form1>(std::move(dialogs), std::move(locations));
  form->SetDecimalSeparator('.');
  return {std::move(form), raw};
}

// The window's elements, found by their object names as a screen reader or a tool finds them:
// Option1[5] is "Option1_5", Shape1[j] is "Shape1_j". An element that is not there is null.
struct Elements {
  ui::TabContainer* SSTab1 = nullptr;
  std::array<QRadioButton*, kChannelCount> Option1{};
  std::array<QLineEdit*, kChannelCount> Text1{};
  std::array<QLabel*, kChannelCount> Label2{};
  std::array<ui::LampShape*, kLampCount> Shape1{};
  std::array<QLabel*, kLampCount> Label_Status{};
  QLabel* Label3 = nullptr;
  QLabel* Label10 = nullptr;
  QGroupBox* Frame1 = nullptr;
  ui::ChannelChart* MSChart1 = nullptr;
  QCheckBox* Check1 = nullptr;
  QPushButton* Command1 = nullptr;
  QLineEdit* Text4 = nullptr;
  QLineEdit* Text2 = nullptr;
  QScrollBar* HScroll1 = nullptr;
  QPlainTextEdit* Text5 = nullptr;
  QListWidget* List3 = nullptr;
  ui::CaptureSurface* Picture2 = nullptr;
  QMenu* MnuFile = nullptr;
  QAction* MenuFileOpen = nullptr;
  QAction* MnuOpenCSV = nullptr;
  QAction* MnuConnectTnc = nullptr;
  QAction* MenuFileExit = nullptr;
  QMenu* MnuSettings = nullptr;
  QAction* WriteCSVFile = nullptr;
  QAction* WriteJsonLinesFile = nullptr;
  QAction* WriteTLMFile = nullptr;
  QAction* MnuInfo = nullptr;
};

namespace detail {

template <typename T>
void Find(const QHash<QString, QObject*>& named, const QString& name, T*& element) {
  element = dynamic_cast<T*>(named.value(name));
}

template <typename T, std::size_t N>
void Find(const QHash<QString, QObject*>& named, const QString& name, std::array<T*, N>& elements) {
  for (std::size_t i = 0; i < N; ++i) Find(named, name + "_" + QString::number(i), elements[i]);
}

}  // namespace detail

inline Elements El(const ui::Form1& form) {
  // One walk over the window's objects.
  QHash<QString, QObject*> named;
  for (QObject* object : form.findChildren<QObject*>()) {
    if (!object->objectName().isEmpty()) named.insert(object->objectName(), object);
  }
  Elements e;
#define KESTUL_FIND(name) detail::Find(named, QStringLiteral(#name), e.name)
  KESTUL_FIND(SSTab1);
  KESTUL_FIND(Option1);
  KESTUL_FIND(Text1);
  KESTUL_FIND(Label2);
  KESTUL_FIND(Shape1);
  KESTUL_FIND(Label_Status);
  KESTUL_FIND(Label3);
  KESTUL_FIND(Label10);
  KESTUL_FIND(Frame1);
  KESTUL_FIND(MSChart1);
  KESTUL_FIND(Check1);
  KESTUL_FIND(Command1);
  KESTUL_FIND(Text4);
  KESTUL_FIND(Text2);
  KESTUL_FIND(HScroll1);
  KESTUL_FIND(Text5);
  KESTUL_FIND(List3);
  KESTUL_FIND(Picture2);
  KESTUL_FIND(MnuFile);
  KESTUL_FIND(MenuFileOpen);
  KESTUL_FIND(MnuOpenCSV);
  KESTUL_FIND(MnuConnectTnc);
  KESTUL_FIND(MenuFileExit);
  KESTUL_FIND(MnuSettings);
  KESTUL_FIND(WriteCSVFile);
  KESTUL_FIND(WriteJsonLinesFile);
  KESTUL_FIND(WriteTLMFile);
  KESTUL_FIND(MnuInfo);
#undef KESTUL_FIND
  return e;
}

// Empties the window's table and fills it with records: timestamp and a value per channel
// (channels not named hold `fill`).
inline void PutRecord(ui::Form1& form, const std::string& timestamp,
                      const std::map<int, double>& values, double fill = 0.0) {
  TlmRecord* slot = form.State().table.NextSlot();
  ASSERT_NE(slot, nullptr);
  slot->Timestamp = timestamp;
  slot->Values.fill(fill);
  for (const auto& [channel, value] : values)
    slot->Values[static_cast<std::size_t>(channel)] = value;
  form.State().table.Commit();
}

// "2024-05-01 HH:MM:SS" for the i-th second of the day from 10:00:00.
inline std::string TimestampOf(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "2024-05-01 %02d:%02d:%02d", 10 + i / 3600, (i / 60) % 60,
                i % 60);
  return text;
}

// Telemetry frames with raw field values by channel, and KISS captures of labelled frames.
using testsupport::KissCapture;
using testsupport::TelemetryFrame;

// A SatNOGS export line: timestamp, "|", the 90 frame bytes in hexadecimal (no command byte).
inline std::string SatnogsLine(const std::string& timestamp, const std::string& frame) {
  std::string line = timestamp + "|";
  for (std::size_t i = 1; i < frame.size(); ++i) {
    line += testsupport::HexPair(static_cast<std::uint8_t>(frame[i]));
  }
  return line + "\r\n";
}

inline void WriteFile(const QString& path, const std::string& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// The file's bytes; empty when it cannot be read.
inline std::string ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

// Lets events run until `done` holds or `timeoutMs` has passed; returns `done()`.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return done();
}

// Until the window's archiving (on its worker threads) has committed everything handed to it,
// and the status line has been told.
inline bool WaitForArchive(ui::Form1& form, int timeoutMs = 30000) {
  return WaitUntil([&] { return !form.Archive().Busy(); }, timeoutMs);
}

}  // namespace kestul::uitest
