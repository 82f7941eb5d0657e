// The Qt file dialog, message boxes, the connect dialog and the fetch's range behind the
// window's dialog interface.
#include "qt_user_dialogs.h"

#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

namespace kestul::ui {

OpenDialogResult QtUserDialogs::ChooseFilesToOpen(QWidget* parent, const QString& title,
                                                  const QStringList& filters) {
  // QFileDialog takes its filters as one text separated by ";;"; the first call starts in an empty
  // folder, which the dialog replaces with its own default.
  const QStringList paths =
      QFileDialog::getOpenFileNames(parent, title, m_lastFolder, filters.join(";;"));
  // Cancelling returns no paths and keeps the folder remembered before.
  if (!paths.isEmpty()) m_lastFolder = QFileInfo(paths.front()).absolutePath();
  return ChosenPathsResult(paths);
}

void QtUserDialogs::ShowMessage(QWidget* parent, const QString& title, const QString& text,
                                QMessageBox::Icon icon) {
  // Modal with a single Ok button; the call returns once the box is closed.
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  box.exec();
}

bool QtUserDialogs::AskYesNo(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
  // No is the default, so pressing Enter declines.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

std::optional<LiveSettings> QtUserDialogs::ChooseLiveSettings(QWidget* parent,
                                                              const LiveSettings& proposal) {
  LiveSettings shown = proposal;
  // The last accepted values replace the proposal's for the fields copied here; the rest keep the
  // proposal's values.
  if (m_lastLive) {
    shown.host = m_lastLive->host;
    shown.port = m_lastLive->port;
    shown.influxUrl = m_lastLive->influxUrl;
    shown.mqttAddress = m_lastLive->mqttAddress;
    shown.mqttTopic = m_lastLive->mqttTopic;
    shown.shareSatnogs = m_lastLive->shareSatnogs;
    shown.callsign = m_lastLive->callsign;
    shown.position = m_lastLive->position;
    shown.noradId = m_lastLive->noradId;
  }
  ConnectDialog dialog(shown, parent);
  // A cancelled dialog leaves m_lastLive as it was.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  m_lastLive = dialog.Settings();
  return m_lastLive;
}

std::optional<FetchChoice> QtUserDialogs::ChooseFetchRange(QWidget* parent,
                                                           const FetchChoice& proposal) {
  QDialog dialog(parent);
  dialog.setObjectName("FetchSatnogsDialog");
  dialog.setWindowTitle("Fetch from SatNOGS DB");
  auto timeEdit = [&](const QDateTime& value, const char* name, const QString& tip) {
    // The value is converted to UTC and the edit's time spec set to UTC, so a proposal of 14:00 at
    // UTC+2 shows as 12:00:00 UTC and dateTime() gives UTC back.
    auto* edit = new QDateTimeEdit(value.toTimeZone(QTimeZone::utc()), &dialog);
    edit->setTimeSpec(Qt::UTC);
    edit->setDisplayFormat("yyyy-MM-dd HH:mm:ss 'UTC'");
    edit->setCalendarPopup(true);
    edit->setObjectName(name);
    edit->setAccessibleName(tip);
    edit->setToolTip(tip);
    return edit;
  };
  QDateTimeEdit* from = timeEdit(proposal.from, "FetchFrom", "The first time of the range (UTC)");
  QDateTimeEdit* to = timeEdit(proposal.to, "FetchTo", "The last time of the range (UTC)");
  auto* norad = new QLineEdit(proposal.noradId, &dialog);
  norad->setObjectName("FetchNorad");
  norad->setAccessibleName("NORAD ID");
  norad->setToolTip("The satellite's NORAD ID (NORAD_ID in conf.ini)");
  auto* form = new QFormLayout;
  form->addRow("From:", from);
  form->addRow("To:", to);
  form->addRow("NORAD ID:", norad);
  // The buttons, edits and layouts are children of the dialog on the stack and go with it when the
  // method returns.
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setText("Fetch");
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(form);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // The range is not checked here; Fetch refuses an end that is not after the start. Spaces around
  // the NORAD ID are trimmed off.
  return FetchChoice{from->dateTime(), to->dateTime(), norad->text().trimmed()};
}

}  // namespace kestul::ui
