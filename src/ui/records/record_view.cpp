// The record view. Nothing is cached; each call rewrites everything from the record table. A
// box is only touched when its text really changes, which keeps a scroll event far below a
// millisecond.
#include "records/record_view.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cstdint>

#include "decode/bit_field.h"
#include "export/number_format.h"
#include "fonts.h"
#include "limits/limit_check.h"
#include "records/lamp_shape.h"
#include "status_line.h"
#include "twips.h"

namespace kestul::ui {
namespace {

QString Latin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

void SetTextIfChanged(QLineEdit* box, const QString& text) {
  if (box->text() == text) return;
  box->setText(text);
  // A text wider than the box shows its beginning.
  box->setCursorPosition(0);
}

QColor ColorOf(const Rgb& rgb) { return QColor(rgb.r, rgb.g, rgb.b); }

// The width a line edit draws its text in: its contents less the text margins and the 2 pixels
// it keeps on either side.
int TextRoom(const QLineEdit& box) {
  QStyleOptionFrame panel;
  panel.initFrom(&box);
  panel.rect = box.contentsRect();
  panel.lineWidth =
      box.hasFrame() ? box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, &box) : 0;
  panel.midLineWidth = 0;
  panel.state |= QStyle::State_Sunken;
  if (box.isReadOnly()) panel.state |= QStyle::State_ReadOnly;
  const QRect contents = box.style()->subElementRect(QStyle::SE_LineEditContents, &panel, &box);
  return contents.marginsRemoved(box.textMargins()).width() - 4;
}

// The marker before a value outside its limits.
QString MarkerOf(Crossing crossing) {
  switch (crossing) {
    case Crossing::kAbove:
      return QStringLiteral("\u25b2 ");
    case Crossing::kBelow:
      return QStringLiteral("\u25bc ");
    case Crossing::kNone:
      return QString();
    default:
      return QStringLiteral("\u25c6 ");
  }
}

QString WithoutMarker(const QString& text) {
  for (const Crossing c : {Crossing::kAbove, Crossing::kBelow, Crossing::kState}) {
    if (text.startsWith(MarkerOf(c))) return text.mid(2);
  }
  return text;
}

void SetTextIfChanged(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
}

}  // namespace

RecordView::RecordView(RecordModel& model, StatusLine& status) : m_model(model), m_status(status) {
  for (int k = 0; k < kChannelCount; ++k) {
    auto* box = new QLineEdit;
    box->setObjectName(QString("Text1_%1").arg(k));
    box->setReadOnly(true);
    // The frame and the text margins leave too little room for seven hex digits at the box's
    // width; the text may use the line edit's inner margins.
    box->setTextMargins(-2, 0, -2, 0);
    // The mode names need the narrow face (and a taller box) to fit.
    if (k == kObcModeChannel || k == kModeChangeChannel) {
      box->setFont(Face("Arial Narrow", kFontSmallPx));
    }
    // An empty font inherits the window's face; the mode boxes keep their own.
    m_boxFaces[static_cast<std::size_t>(k)] =
        box->font().resolveMask() != 0 ? box->font() : QFont();
    connect(box, &QLineEdit::textChanged, this, [this, k] { FitBoxText(k); });
    // The box of the channel shown first (UHF Temp) is white from the start, the others grey.
    const QColor& ground = k == 5 ? kWhite : kWindowGrey;
    if (box->palette().color(QPalette::Base) != ground) SetColor(box, QPalette::Base, ground);
    m_widgets.valueBoxes[static_cast<std::size_t>(k)] = box;
  }
  const QColor buttonFace = QApplication::palette().color(QPalette::Button);
  for (int j = 0; j < kLampCount; ++j) {
    auto* lamp = new LampShape;
    lamp->setObjectName(QString("Shape1_%1").arg(j));
    m_widgets.lamps[static_cast<std::size_t>(j)] = lamp;
    auto* label = new QLabel;
    label->setObjectName(QString("Label_Status_%1").arg(j));
    label->setAutoFillBackground(true);
    SetColor(label, QPalette::Window, buttonFace);
    m_widgets.lampLabels[static_cast<std::size_t>(j)] = label;
  }
  m_widgets.timeSpan = new QLabel;
  m_widgets.timeSpan->setObjectName("Label3");
  m_widgets.timeSpan->setFont(Face("MS Sans Serif", kFontSmallPx, true));
  m_widgets.receptionTime = new QLabel;
  m_widgets.receptionTime->setObjectName("Label10");
  m_widgets.scroll = new QScrollBar(Qt::Horizontal);
  m_widgets.scroll->setObjectName("HScroll1");
  m_widgets.scroll->setRange(1, 1);
  m_widgets.scroll->setValue(1);
  m_widgets.scroll->setSingleStep(1);
  m_widgets.scroll->setPageStep(1);

  for (std::size_t k = 0; k < m_baseColors.size(); ++k) {
    m_baseColors[k] = m_widgets.valueBoxes[k]->palette().color(QPalette::Base);
  }
  // Both the value change and the thumb being dragged put the record it stands on on display.
  QScrollBar* scroll = m_widgets.scroll;
  connect(scroll, &QScrollBar::valueChanged, this,
          [this](int) { m_model.SetCurrentRecord(ScrollValue()); });
  connect(scroll, &QScrollBar::sliderMoved, this,
          [this](int) { m_model.SetCurrentRecord(ScrollValue()); });
  connect(&m_model, &RecordModel::CurrentRecordChanged, this, &RecordView::ShowCurrentRecord);
  // A new load shows the catalogue again and no values.
  connect(&m_model, &RecordModel::RecordsReset, this, [this] {
    ApplyCatalogue();
    ClearValues();
  });
  connect(&m_model, &RecordModel::RecordsAdded, this, [this] {
    if (m_live) FollowNewRecords();
  });
  m_model.SetCurrentRecord(ScrollValue());
}

void RecordView::ShowCurrentRecord(int n) {
  // The thumb the user drags stands there already.
  if (ScrollValue() != n) m_widgets.scroll->setValue(n);
  // A record beyond the bar's range: the one it stands on is on display.
  m_model.SetCurrentRecord(ScrollValue());
  Refresh();
}

void RecordView::ApplyCatalogue() {
  const auto& lamps = LampLabels();
  for (int j = kLampCount - 1; j >= 0; --j) {
    m_widgets.lampLabels[static_cast<std::size_t>(j)]->setText(
        QString::fromLatin1(lamps[static_cast<std::size_t>(j)]));
  }
  // For a screen reader: what each value box and lamp stands for; the box's text and the
  // lamp's state are their values.
  const auto& channels = ChannelCatalogue();
  for (std::size_t k = 0; k < m_widgets.valueBoxes.size(); ++k) {
    const QString caption = QString::fromLatin1(channels[k].caption);
    const QString unit = QString::fromLatin1(channels[k].unit);
    m_widgets.valueBoxes[k]->setAccessibleName(unit.isEmpty() ? caption
                                                              : caption + " (" + unit + ")");
  }
  for (std::size_t j = 0; j < m_widgets.lamps.size(); ++j) {
    m_widgets.lamps[j]->setAccessibleName(m_widgets.lampLabels[j]->text());
  }
}

int RecordView::ScrollValue() const { return m_widgets.scroll->sliderPosition(); }

QString RecordView::RecordCountText() const {
  // Before the first load the count has no number yet and shows as nothing.
  const RecordTable& table = m_model.table;
  return table.HasRecordCount() ? QString::number(table.RecordCount()) : QString();
}

QString RecordView::CounterText() const {
  // No record to be on: a live session before its first frame, a load that stored nothing.
  const RecordTable& table = m_model.table;
  if ((m_live || table.HasRecordCount()) && table.RecordCount() == 0) return "#0 / 0";
  return "#" + QString::number(ScrollValue()) + " / " + RecordCountText();
}

void RecordView::Refresh() {
  m_status.ShowCount(CounterText());
  ShowRecord(ScrollValue());
}

void RecordView::FitScrollRange() {
  // The minimum stays 1, also while no record is loaded.
  m_widgets.scroll->setRange(1, std::max(1, m_model.table.RecordCount()));
  m_status.ShowCount(CounterText());
  ShowRecord(ScrollValue());
}

void RecordView::FollowNewRecords() {
  QScrollBar* scroll = m_widgets.scroll;
  const bool follow = !scroll->isSliderDown() && scroll->value() == scroll->maximum();
  scroll->setMaximum(std::max(1, m_model.table.RecordCount()));
  if (follow) scroll->setValue(scroll->maximum());
  Refresh();
}

void RecordView::ClearValues() {
  for (QLineEdit* box : m_widgets.valueBoxes) box->clear();
}

void RecordView::ClearTimes() {
  m_widgets.timeSpan->clear();
  m_widgets.receptionTime->clear();
}

void RecordView::SetValueBoxColor(int k, const QColor& color) {
  m_baseColors[static_cast<std::size_t>(k)] = color;
  // A box outside its limits keeps the limit's colour until its value is back inside.
  if (LimitsShown() && !m_widgets.valueBoxes[static_cast<std::size_t>(k)]->toolTip().isEmpty()) {
    return;
  }
  ApplyBoxColor(k, color);
}

void RecordView::FitBoxText(int k) {
  // A value box shows its whole text: one wider than the box (a marker before a long mode name
  // or a big number) is written in a smaller size of the box's face, down to about 70 %.
  QLineEdit* box = m_widgets.valueBoxes[static_cast<std::size_t>(k)];
  const QFont& own = m_boxFaces[static_cast<std::size_t>(k)];
  const QFont face = own.resolveMask() != 0           ? own
                     : box->parentWidget() != nullptr ? box->parentWidget()->font()
                                                      : QApplication::font();
  const QString text = box->text();
  const int room = TextRoom(*box);
  QFont font = face;
  for (int step = 1; step <= 6 && QFontMetrics(font).horizontalAdvance(text) > room; ++step) {
    if (face.pixelSize() > 0) {
      font.setPixelSize(std::max(1, face.pixelSize() * (20 - step) / 20));
    } else {
      font.setPointSizeF(face.pointSizeF() * (20 - step) / 20);
    }
  }
  if (font == face) {
    if (box->font() != face) box->setFont(own);
  } else if (box->font() != font) {
    box->setFont(font);
  }
}

void RecordView::ApplyBoxColor(int k, const QColor& color) {
  QLineEdit* box = m_widgets.valueBoxes[static_cast<std::size_t>(k)];
  if (box->palette().color(QPalette::Base) == color) return;
  QPalette palette = box->palette();
  palette.setColor(QPalette::Base, color);
  box->setPalette(palette);
}

std::array<std::string, kChannelCount> RecordView::ValuesShown() const {
  // The texts came from Latin-1 bytes.
  std::array<std::string, kChannelCount> texts;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    texts[k] = WithoutMarker(m_widgets.valueBoxes[k]->text()).toLatin1().toStdString();
  }
  return texts;
}

void RecordView::ClearJudgement() {
  for (int k = 0; k < kChannelCount; ++k) {
    QLineEdit* box = m_widgets.valueBoxes[static_cast<std::size_t>(k)];
    if (!box->toolTip().isEmpty()) box->setToolTip(QString());
    ApplyBoxColor(k, m_baseColors[static_cast<std::size_t>(k)]);
    SetTextIfChanged(box, WithoutMarker(box->text()));
  }
}

void RecordView::SetLimits(const LimitSet* limits) {
  // Every box as without limits first; the record on display then shows the new ones.
  ClearJudgement();
  m_limits = limits;
  Refresh();
}

void RecordView::ShowValueWithLimits(int k, double value, const QString& text) {
  const auto index = static_cast<std::size_t>(k);
  const LimitCheck check = CheckValue(m_limits->channels[index], value);
  QLineEdit* box = m_widgets.valueBoxes[index];
  SetTextIfChanged(box, MarkerOf(check.crossing) + text);
  const QString tip = QString::fromStdString(DescribeCheck(*m_limits, k, check, value));
  if (box->toolTip() != tip) box->setToolTip(tip);
  ApplyBoxColor(k, check.level == LimitLevel::kRed      ? ColorOf(m_limits->redColor)
                   : check.level == LimitLevel::kYellow ? ColorOf(m_limits->yellowColor)
                                                        : m_baseColors[index]);
}

void RecordView::ShowRecord(int n) {
  const auto index = static_cast<std::int16_t>(n);
  const RecordTable& table = m_model.table;
  // Slots above the count hold records of an earlier load: after a load that stored nothing,
  // showing them under "#1 / 0" would pass old values off as new ones. Before the first load
  // the count has no number and the never-written slot 1 shows its zeros.
  const bool stale = table.HasRecordCount() && index > table.RecordCount();
  const bool inTable = index >= 1 && index <= RecordTable::kCapacity && !stale;

  // Before the first load the slot holds no value: nothing is judged where there is none.
  const bool judged = inTable && LimitsShown() && table.HasRecordCount();
  if (LimitsShown() && !judged) ClearJudgement();
  if (inTable) {
    const TlmRecord& record = table.Record(index);
    const char separator = m_separator;
    const bool limits = judged;
    for (int k = 0; k < kChannelCount; ++k) {
      const double value = record.Values[static_cast<std::size_t>(k)];
      const auto text = exporting::DisplayText(k, value, separator);
      // A mode value without a name leaves the box as it is.
      if (!text) continue;
      if (limits) {
        ShowValueWithLimits(k, value, Latin1(*text));
      } else {
        SetTextIfChanged(m_widgets.valueBoxes[static_cast<std::size_t>(k)], Latin1(*text));
      }
    }
  }

  SetLamps();

  const int count = table.RecordCount();
  if (count >= 1) {
    SetTextIfChanged(m_widgets.timeSpan, "time span: " + Latin1(table.Record(1).Timestamp) +
                                             " -> " + Latin1(table.Record(count).Timestamp));
  } else if (table.HasRecordCount()) {
    // A load that stored nothing has no time span; the one shown belongs to the load before.
    SetTextIfChanged(m_widgets.timeSpan, QString());
  }
  if (inTable) {
    SetTextIfChanged(m_widgets.receptionTime,
                     "RX Timestamp: " + Latin1(table.Record(index).Timestamp));
  } else if (stale) {
    SetTextIfChanged(m_widgets.receptionTime, QString());
  }
}

void RecordView::SetLamps() {
  const RecordTable& table = m_model.table;
  const int count = table.RecordCount();
  // The lamps show the newest record, whichever record is on display. Without records
  // there are no bits to show: the lamps are filled light grey.
  std::int32_t bits = 0;
  const bool known = count >= 1;
  if (known) {
    bits = exporting::RoundHalfEven32(
        table.Record(count).Values[static_cast<std::size_t>(kSystemsOnChannel)]);
  }
  for (int j = 0; j < kLampCount; ++j) {
    LampShape* lamp = m_widgets.lamps[static_cast<std::size_t>(j)];
    lamp->SetFillStyle(LampShape::FillStyle::kSolid);
    const bool on = known && IsBitSet(bits, static_cast<std::int16_t>(j));
    // With an expected state the lamp says whether the bit is as expected.
    const int expect = LimitsShown() ? m_limits->lamps[static_cast<std::size_t>(j)].expect : -1;
    const bool green = expect >= 0 ? on == (expect == 1) : on;
    lamp->SetFillColor(!known ? kLampUnknown : green ? kLampOn : kLampOff);
    // What a screen reader says of the lamp beside its label.
    const QString state = !known ? QString() : on ? QStringLiteral("on") : QStringLiteral("off");
    if (lamp->accessibleDescription() != state) lamp->setAccessibleDescription(state);
  }
}

}  // namespace kestul::ui
