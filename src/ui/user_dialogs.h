// The window's dialogs with the user behind one interface: the multi-selection open dialog,
// the message box, the yes/no question, the dialog that connects to a KISS TNC and the range
// of a fetch from the SatNOGS DB. The program uses
// the Qt dialogs (qt_user_dialogs.h); tests put in a double that answers without a user and
// records what was asked. The parts of the window know this interface only.
#pragma once

#include <QDateTime>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace kestul::ui {

struct LiveSettings;  // live/connect_dialog.h

// What "Fetch from SatNOGS DB..." asks: the range (UTC; the end is the last time taken) and
// the satellite's NORAD ID.
struct FetchChoice {
  QDateTime from;
  QDateTime to;
  QString noradId;
};

// The open dialog keeps the chosen names in a buffer of this many characters.
inline constexpr int kOpenNameBufferChars = 2048;

struct OpenDialogResult {
  enum class Outcome { kChosen, kCancelled, kTooManyNames };
  Outcome outcome = Outcome::kCancelled;
  QStringList paths;  // for kChosen: the full path of each chosen file
};

// Characters the chosen names take in the dialog's name buffer: one file's full path; for
// several files their common folder, then each path relative to it, each after a separator.
qsizetype OpenDialogNameChars(const QStringList& paths);

// The dialog's answer for the chosen full paths: kCancelled for none, kTooManyNames when
// their names do not fit the name buffer, else kChosen with the paths.
OpenDialogResult ChosenPathsResult(const QStringList& paths);

class UserDialogs {
 public:
  virtual ~UserDialogs() = default;
  // Shows a file-open dialog with several files allowed; `filters` in Qt's form, the first
  // one shown first.
  virtual OpenDialogResult ChooseFilesToOpen(QWidget* parent, const QString& title,
                                             const QStringList& filters) = 0;
  // A modal message box with one OK button.
  virtual void ShowMessage(QWidget* parent, const QString& title, const QString& text,
                           QMessageBox::Icon icon) = 0;
  // A modal question with the buttons Yes and No; true for Yes.
  virtual bool AskYesNo(QWidget* parent, const QString& title, const QString& text) = 0;
  // The connect dialog filled with `proposal`; nothing when it is cancelled.
  virtual std::optional<LiveSettings> ChooseLiveSettings(QWidget* parent,
                                                         const LiveSettings& proposal) = 0;
  // The dialog of a fetch from the SatNOGS DB filled with `proposal`; nothing when it is
  // cancelled (and by default, for doubles that never fetch).
  virtual std::optional<FetchChoice> ChooseFetchRange(QWidget* /*parent*/,
                                                      const FetchChoice& /*proposal*/) {
    return std::nullopt;
  }
};

}  // namespace kestul::ui
