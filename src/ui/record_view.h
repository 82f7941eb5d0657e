// The record view: the 47 value boxes, the 26 lamps, the time span, the reception time and
// the record counter, rewritten from the record table on every call.
#pragma once

#include <QString>

namespace kestul::ui {

class Form1;

class RecordView {
 public:
  explicit RecordView(Form1& form) : m_form(form) {}

  // Shows record n of the table in the value boxes and the time labels, and the newest record
  // in the lamps.
  void ShowRecord(int n);
  // The counter in Text2 and the record HScroll1 stands on.
  void Refresh();
  // "#<record on display> / <records>".
  QString CounterText() const;
  // While the thumb is dragged this is where it stands, before the value follows it.
  int ScrollValue() const;

 private:
  QString RecordCountText() const;
  void SetLamps();

  Form1& m_form;
};

}  // namespace kestul::ui
