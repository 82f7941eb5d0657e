// The screenshot button: a copy of the window's inner area, without the chart switch and the
// button itself, saved as a BMP named after the file read last and handed to the converter. It
// owns the capture surface Picture2 and the prefix of screenshot paths.
#pragma once

#include <QObject>
#include <QString>
#include <string>
#include <vector>

#include "records/record_model.h"

class QWidget;

namespace kestul::ui {

class CaptureSurface;
class LoadController;
class StatusLine;
class UserDialogs;

// What a screenshot works with: the window (the converters' parent and the dialogs'), its
// inner area below the menu bar, the surface the copy is kept on, and the controls left out of
// the picture.
struct ScreenshotWidgets {
  QWidget* window = nullptr;
  QWidget* client = nullptr;
  CaptureSurface* surface = nullptr;  // Picture2
  std::vector<QWidget*> leftOut;      // Check1, Command1
};

class ScreenshotCommand : public QObject {
  Q_OBJECT
 public:
  // `programFolder` is searched for the converter; `converter` is the converter given by the
  // maker of the window, empty: searched for.
  ScreenshotCommand(ScreenshotWidgets widgets, const RecordModel& model,
                    const LoadController& loads, StatusLine& status, UserDialogs& dialogs,
                    QString programFolder, QString converter);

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
