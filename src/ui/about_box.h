// The about box: program name, attribution, call sign, version line, addresses, a picture,
// closing words and a disclaimer. A modeless window; it does nothing when clicked.
//
// Elements carry their names as member names and objectName (Label1, Label2 ...). Some of
// the names are those of other elements on the main window; they are looked up on the box.
#pragma once

#include <QString>
#include <QWidget>

class QGroupBox;
class QLabel;

namespace kestul::ui {

// "Version ", the version, four spaces and "(", the date, ")".
QString VersionLine();

class AboutBox : public QWidget {
  Q_OBJECT
 public:
  explicit AboutBox(QWidget* parent = nullptr);

  QLabel* Label1;  // program name
  QLabel* Label3;  // attribution
  QLabel* Label8;  // call sign
  QGroupBox* Frame1;
  QLabel* Label2;   // version line, inside Frame1
  QLabel* Label6;   // "Homepage:"
  QLabel* Label4;   // home page address
  QLabel* Label7;   // "e-mail:"
  QLabel* Label5;   // e-mail address
  QLabel* Image1;   // the picture
  QLabel* Label10;  // closing words
  QLabel* Label11;  // disclaimer
};

}  // namespace kestul::ui
