// The window's dialogs as Qt shows them: the file dialog, message boxes, the connect dialog and
// the range of a fetch from the SatNOGS DB.
#pragma once

#include <optional>

#include "live/connect_dialog.h"
#include "user_dialogs.h"

namespace kestul::ui {

// The real dialogs.
class QtUserDialogs : public UserDialogs {
 public:
  OpenDialogResult ChooseFilesToOpen(QWidget* parent, const QString& title,
                                     const QStringList& filters) override;
  void ShowMessage(QWidget* parent, const QString& title, const QString& text,
                   QMessageBox::Icon icon) override;
  bool AskYesNo(QWidget* parent, const QString& title, const QString& text) override;
  std::optional<LiveSettings> ChooseLiveSettings(QWidget* parent,
                                                 const LiveSettings& proposal) override;
  std::optional<FetchChoice> ChooseFetchRange(QWidget* parent,
                                              const FetchChoice& proposal) override;

 private:
  QString m_lastFolder;                    // the next dialog opens where the last one chose
  std::optional<LiveSettings> m_lastLive;  // the next connection proposed where the last went
};

}  // namespace kestul::ui
