// The Qt file dialog, message boxes and the connect dialog behind the window's dialog
// interface.
#include "qt_user_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>

namespace kestul::ui {

OpenDialogResult QtUserDialogs::ChooseFilesToOpen(QWidget* parent, const QString& title,
                                                  const QStringList& filters) {
  const QStringList paths =
      QFileDialog::getOpenFileNames(parent, title, m_lastFolder, filters.join(";;"));
  if (!paths.isEmpty()) m_lastFolder = QFileInfo(paths.front()).absolutePath();
  return ChosenPathsResult(paths);
}

void QtUserDialogs::ShowMessage(QWidget* parent, const QString& title, const QString& text,
                                QMessageBox::Icon icon) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  box.exec();
}

bool QtUserDialogs::AskYesNo(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

std::optional<LiveSettings> QtUserDialogs::ChooseLiveSettings(QWidget* parent,
                                                              const LiveSettings& proposal) {
  LiveSettings shown = proposal;
  if (m_lastLive) {
    shown.host = m_lastLive->host;
    shown.port = m_lastLive->port;
    shown.influxUrl = m_lastLive->influxUrl;
    shown.mqttAddress = m_lastLive->mqttAddress;
    shown.mqttTopic = m_lastLive->mqttTopic;
  }
  ConnectDialog dialog(shown, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  m_lastLive = dialog.Settings();
  return m_lastLive;
}

}  // namespace kestul::ui
