// The screenshot button: a copy of the window's inner area, without the chart switch and the
// button itself, saved as a BMP named after the file read last and handed to the converter.
#pragma once

#include <QString>
#include <string>

class QWidget;

namespace kestul::ui {

class Form1;
class UserDialogs;

class ScreenshotCommand {
 public:
  // `client` is the inner area below the menu bar; `converter` the converter given by the
  // maker of the window, empty: searched for.
  ScreenshotCommand(Form1& form, QWidget& client, UserDialogs& dialogs, QString converter)
      : m_form(form), m_client(client), m_dialogs(dialogs), m_converter(std::move(converter)) {}

  void TakeScreenshot();
  // The converter a screenshot would start now; empty when there is none.
  QString ConverterProgram() const;

 private:
  void StartConverter(const std::string& bmpPath);

  Form1& m_form;
  QWidget& m_client;
  UserDialogs& m_dialogs;
  QString m_converter;
  bool m_taking = false;  // a shot is being taken; events run inside it
};

}  // namespace kestul::ui
