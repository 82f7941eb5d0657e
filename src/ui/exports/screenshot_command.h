// The screenshot button: a copy of the window's inner area, without the chart switch and the
// button itself, saved as a BMP named after the file read last and handed to the converter. It
// builds and names the button Command1 and the capture surface Picture2, which the window
// places, and keeps the prefix of screenshot paths.
#pragma once

#include <QObject>
#include <QString>
#include <string>
#include <vector>

#include "records/record_model.h"

class QPushButton;
class QWidget;

namespace kestul::ui {

class CaptureSurface;
class LoadController;
class StatusLine;
class UserDialogs;

// The elements of the screenshot.
struct ScreenshotWidgets {
  QPushButton* button = nullptr;      // Command1, "S"
  CaptureSurface* surface = nullptr;  // Picture2, never shown: the copy is kept on it
};

class ScreenshotCommand : public QObject {
  Q_OBJECT
 public:
  // `window` is the converters' parent and the dialogs'; the picture is of `area`, the inner
  // area below the menu bar, without the controls `leftOut` and the button. `programFolder` is
  // searched for the converter; `converter` is the converter given by the maker of the window,
  // empty: searched for.
  ScreenshotCommand(QWidget& window, QWidget& area, std::vector<QWidget*> leftOut,
                    const RecordModel& model, const LoadController& loads, StatusLine& status,
                    UserDialogs& dialogs, QString programFolder, QString converter);

  // The elements, for the window to place.
  const ScreenshotWidgets& Elements() const { return m_widgets; }
  // The button on or off: off while a load runs.
  void Allow(bool allowed);
  // The button shown or hidden (conf.ini).
  void ShowButton(bool shown);

  void TakeScreenshot();
  // The converter a screenshot would start now; empty when there is none.
  QString ConverterProgram() const;
  // The prefix of screenshot paths: a folder and "/", or whatever the settings file gave.
  const std::string& ImagePath() const { return m_imagePath; }
  void SetImagePath(std::string path) { m_imagePath = std::move(path); }
  // The capture surface covers the inner area.
  void FitSurface();

 private:
  void StartConverter(const std::string& bmpPath);

  QWidget& m_window;
  QWidget& m_area;
  std::vector<QWidget*> m_leftOut;  // the button among them
  ScreenshotWidgets m_widgets;
  const RecordModel& m_model;
  const LoadController& m_loads;
  StatusLine& m_status;
  UserDialogs& m_dialogs;
  QString m_programFolder;
  QString m_converter;
  std::string m_imagePath;
  bool m_taking = false;  // a shot is being taken; events run inside it
};

}  // namespace kestul::ui
