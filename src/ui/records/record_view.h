// The record view: the 47 value boxes, the 26 lamps and their labels, the time span, the
// reception time, the scroll bar that picks the record and the record counter, rewritten from
// the record table on every call. It builds those elements and names them; the window places
// them.
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <array>
#include <string>

#include "decode/channel_catalogue.h"
#include "limits/limit_set.h"
#include "records/record_model.h"

class QLabel;
class QLineEdit;
class QScrollBar;

namespace kestul::ui {

class LampShape;
class StatusLine;

// The elements of the record view.
struct RecordWidgets {
  std::array<QLineEdit*, kChannelCount> valueBoxes{};  // Text1
  std::array<LampShape*, kLampCount> lamps{};          // Shape1
  std::array<QLabel*, kLampCount> lampLabels{};        // Label_Status
  QLabel* timeSpan = nullptr;                          // Label3
  QLabel* receptionTime = nullptr;                     // Label10
  QScrollBar* scroll = nullptr;                        // HScroll1
};

class RecordView : public QObject {
  Q_OBJECT
 public:
  // The view follows the model: emptied with it, moving on with new records while live, and
  // showing the record put on display. Its scroll bar puts the record it stands on on display.
  RecordView(RecordModel& model, StatusLine& status);

  // The elements, for the window to place.
  const RecordWidgets& Elements() const { return m_widgets; }
  // The lamp labels and what a screen reader says of each value box and lamp, from the channel
  // catalogue.
  void ApplyCatalogue();

  // Shows record n of the table in the value boxes and the time labels, and the newest record
  // in the lamps.
  void ShowRecord(int n);
  // The counter and the record the scroll bar stands on.
  void Refresh();
  // After a new channel was chosen: the scroll range 1..records (a value above it drops to
  // it), the counter and the record the scroll bar stands on.
  void FitScrollRange();
  // New records arrived live: the view moves on with them when it stood on the last one and
  // the thumb is not held; elsewhere it stays put.
  void FollowNewRecords();
  // "#<record on display> / <records>"; "#0 / 0" while live with no record yet, where no
  // record is on display.
  QString CounterText() const;
  // Live decoding has begun (true) or ended.
  void SetLive(bool live) { m_live = live; }
  // While the thumb is dragged this is where it stands, before the value follows it.
  int ScrollValue() const;

  // Empty value boxes and time labels, as before a load.
  void ClearValues();
  void ClearTimes();
  void SetValueBoxColor(int k, const QColor& color);
  // Limits to show (null or empty: none, the view exactly as without limits). A value outside
  // them gets the limit's colour as background, a marker before it (▲ above, ▼ below,
  // ◆ a mode state or a value that is not a number) and the limit crossed as tool tip;
  // a lamp with an expected state is green when its bit equals it, red when not. The set
  // must outlive the view or be replaced first.
  void SetLimits(const LimitSet* limits);
  // The value boxes' texts, as Latin-1 bytes, without the limit markers.
  std::array<std::string, kChannelCount> ValuesShown() const;

  // The decimal separator of the numbers shown.
  void SetDecimalSeparator(char separator) { m_separator = separator; }
  char DecimalSeparator() const { return m_separator; }

 private:
  // Record n was put on display: the scroll bar moves there (as far as it goes).
  void ShowCurrentRecord(int n);
  QString RecordCountText() const;
  void SetLamps();
  bool LimitsShown() const { return m_limits != nullptr && !m_limits->Empty(); }
  // The text, colour and tool tip of value box k for `value`, with limits.
  void ShowValueWithLimits(int k, double value, const QString& text);
  void ApplyBoxColor(int k, const QColor& color);
  // Every box as without limits: its own colour, no marker, no tool tip.
  void ClearJudgement();
  // The text of box k in a smaller size of its face when it is wider than the box.
  void FitBoxText(int k);

  RecordWidgets m_widgets;
  RecordModel& m_model;
  StatusLine& m_status;
  char m_separator = '.';
  bool m_live = false;
  const LimitSet* m_limits = nullptr;
  std::array<QColor, kChannelCount> m_baseColors;  // the box colours without limits
  std::array<QFont, kChannelCount> m_boxFaces;     // the boxes' own faces (empty: the window's)
};

}  // namespace kestul::ui
