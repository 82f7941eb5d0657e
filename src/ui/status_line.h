// The status line at the bottom of the window: Text4 tells what the window did last (a load, an
// export, a screenshot, the live connection), Text2 counts the records. Every message of the
// window's parts goes through here. It builds both boxes and names them; the window places them.
#pragma once

#include <QString>

class QLineEdit;

namespace kestul::ui {

class StatusLine {
 public:
  StatusLine();

  // The boxes, for the window to place.
  QLineEdit* MessageBox() const { return m_message; }  // Text4
  QLineEdit* Counter() const { return m_counter; }     // Text2

  // A message. One longer than the box shows its start and its end (what happened, the end of
  // a path, the outcome) with an ellipsis for the middle; its tool tip holds the whole text.
  void Show(const QString& text);
  // A state that may be longer than the box: shown as Show does, its beginning always seen.
  void ShowFromStart(const QString& text);
  // The record counter: "#<record> / <records>", or the frames read so far during a load. The
  // box is only touched when its text changes.
  void ShowCount(const QString& text);
  // The message shown now.
  QString Text() const;
  // The message as drawn in its box (elided in the middle when it does not fit).
  QString ShownText() const;

 private:
  QLineEdit* m_message;
  QLineEdit* m_counter;
};

}  // namespace kestul::ui
