// The record view: display rules, the scroll bar, the counter, the time labels and lamps.
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>

#include "records/lamp_shape.h"
#include "status_line.h"
#include "ui_test_util.h"

namespace kestul::uitest {
namespace {

QString Box(const ui::Form1& form, int k) {
  return El(form).Text1[static_cast<std::size_t>(k)]->text();
}

TEST(FrameView, DisplayRulesWithBothDecimalSeparators) {
  struct Case {
    int channel;
    double value;
    const char* withStop;
    const char* withComma;
  };
  const Case cases[] = {
      {0, 3.14159, "3.14", "3,14"},
      {0, -0.5, "-0.50", "-0,50"},
      {1, 0.0, "0.00", "0,00"},
      {46, 1234.567, "1234.57", "1234,57"},
      {6, 4, "PHASE3", "PHASE3"},
      {6, 6, "PHASE3", "PHASE3"},
      {6, 8, "SAFE", "SAFE"},
      {7, 2, "TIMEOUT", "TIMEOUT"},
      {7, 3, "LOWVOLT", "LOWVOLT"},
      {8, 2.5, "2", "2"},
      {9, 3.5, "4", "4"},
      {14, -7, "-7", "-7"},
      {13, 255, "FF", "FF"},
      {13, 67108863, "3FFFFFF", "3FFFFFF"},
      {13, 0, "0", "0"},
  };
  for (char separator : {'.', ','}) {
    for (const Case& c : cases) {
      Window w = MakeWindow();
      ui::Form1& form = *w.form;
      form.SetDecimalSeparator(separator);
      form.State().table.Reset();
      PutRecord(form, TimestampOf(0), {{c.channel, c.value}});
      form.Records().Refresh();
      EXPECT_EQ(Box(form, c.channel), separator == '.' ? c.withStop : c.withComma)
          << c.channel << " " << c.value << " " << separator;
    }
  }
}

TEST(FrameView, ModeWithoutNameKeepsTheTextOfTheBox) {
  Window w = MakeWindow();
  ui::Form1& form = *w.form;
  form.State().table.Reset();
  PutRecord(form, TimestampOf(0), {{6, 3}});
  PutRecord(form, TimestampOf(1), {{6, 12}});
  form.Charts().SelectChannel(5);  // scroll range 1..2, record 1 on display
  EXPECT_EQ(Box(form, 6), "PHASE1");
  El(form).HScroll1->setValue(2);
  EXPECT_EQ(Box(form, 6), "PHASE1");
  EXPECT_EQ(El(form).Label10->text(), "RX Timestamp: " + QString::fromStdString(TimestampOf(1)));
}

TEST(FrameView, ScrollBarChoosesTheRecordAndLampsShowTheNewest) {
  Window w = MakeWindow();
  ui::Form1& form = *w.form;
  form.State().table.Reset();
  for (int i = 1; i <= 240; ++i) {
    // Channel 13 of the newest record is 5: lamps 0 and 2 on.
    PutRecord(form, TimestampOf(i), {{0, i / 100.0}, {13, i == 240 ? 5 : 0x3FFFFFF}});
  }
  form.Charts().SelectChannel(0);
  EXPECT_EQ(El(form).Text2->text(), "#1 / 240");
  El(form).HScroll1->setValue(17);
  EXPECT_EQ(El(form).Text2->text(), "#17 / 240");
  EXPECT_EQ(Box(form, 0), "0.17");
  EXPECT_EQ(Box(form, 13), "3FFFFFF");
  EXPECT_EQ(El(form).Label10->text(), "RX Timestamp: " + QString::fromStdString(TimestampOf(17)));
  EXPECT_EQ(El(form).Label3->text(), "time span: " + QString::fromStdString(TimestampOf(1)) +
                                         " -> " + QString::fromStdString(TimestampOf(240)));
  for (int j = 0; j < kLampCount; ++j) {
    const ui::LampShape* lamp = El(form).Shape1[static_cast<std::size_t>(j)];
    EXPECT_EQ(lamp->GetFillStyle(), ui::LampShape::FillStyle::kSolid);
    EXPECT_EQ(lamp->FillColor(), (j == 0 || j == 2) ? QColor(0, 255, 0) : QColor(255, 0, 0)) << j;
  }

  // Dragging the thumb: the view follows it while it moves.
  El(form).HScroll1->setSliderDown(true);
  El(form).HScroll1->setSliderPosition(30);
  EXPECT_EQ(El(form).Text2->text(), "#30 / 240");
  EXPECT_EQ(Box(form, 0), "0.30");
  El(form).HScroll1->setSliderDown(false);
  EXPECT_EQ(El(form).HScroll1->value(), 30);

  // A later, smaller load pulls the thumb back to its last record.
  El(form).HScroll1->setValue(200);
  form.State().table.Reset();
  for (int i = 1; i <= 50; ++i) PutRecord(form, TimestampOf(1000 + i), {{0, 7.0}});
  form.Charts().SelectChannel(5);
  EXPECT_EQ(El(form).HScroll1->value(), 50);
  EXPECT_EQ(El(form).Text2->text(), "#50 / 50");
  EXPECT_EQ(El(form).Label10->text(), "RX Timestamp: " + QString::fromStdString(TimestampOf(1050)));
}

TEST(FrameView, BeforeAnyLoadTheViewShowsAnEmptyRecordAndGreyLamps) {
  Window w = MakeWindow();
  ui::Form1& form = *w.form;
  form.Charts().SelectChannel(3);
  // The count has no number yet: the counter ends with " / ".
  EXPECT_EQ(El(form).Text2->text(), "#1 / ");
  EXPECT_EQ(Box(form, 6), "INIT");
  EXPECT_EQ(Box(form, 7), "RESET");
  for (int k = 8; k <= 14; ++k) EXPECT_EQ(Box(form, k), "0") << k;
  EXPECT_EQ(Box(form, 0), "0.00");
  EXPECT_EQ(Box(form, 46), "0.00");
  EXPECT_EQ(El(form).Label10->text(), "RX Timestamp: ");
  EXPECT_TRUE(El(form).Label3->text().isEmpty());
  for (const ui::LampShape* lamp : El(form).Shape1) {
    EXPECT_EQ(lamp->GetFillStyle(), ui::LampShape::FillStyle::kSolid);
    EXPECT_EQ(lamp->FillColor(), QColor(211, 211, 211));
  }
  // After a load the count is a number, 0 included, and there is no record to be on.
  form.State().table.Reset();
  form.Records().Refresh();
  EXPECT_EQ(El(form).Text2->text(), "#0 / 0");
}

TEST(FrameView, LoadWithoutRecordsShowsNoValuesOfTheLoadBefore) {
  Window w = MakeWindow();
  ui::Form1& form = *w.form;
  form.State().table.Reset();
  PutRecord(form, TimestampOf(1), {{0, 1.0}, {6, 8}});
  form.Charts().SelectChannel(5);
  EXPECT_EQ(Box(form, 0), "1.00");

  // A new load empties the boxes and the table, then stores no record.
  for (QLineEdit* box : El(form).Text1) box->clear();
  El(form).Label10->clear();
  form.State().table.Reset();
  form.Charts().SelectChannel(5);
  form.Records().Refresh();
  EXPECT_EQ(El(form).Text2->text(), "#0 / 0");
  for (int k = 0; k < kChannelCount; ++k) EXPECT_EQ(Box(form, k), "") << k;
  EXPECT_EQ(El(form).Label10->text(), "");
}

TEST(FrameView, SingleRecordShowsItsTimestampOnBothSides) {
  Window w = MakeWindow();
  ui::Form1& form = *w.form;
  form.State().table.Reset();
  PutRecord(form, "2024-05-01 10:00:00", {});
  form.Charts().SelectChannel(5);
  EXPECT_EQ(El(form).Label3->text(), "time span: 2024-05-01 10:00:00 -> 2024-05-01 10:00:00");
}

}  // namespace
}  // namespace kestul::uitest

namespace kestul::uitest {
namespace {

// A message longer than the status line keeps its start and its end around an ellipsis, and
// its tool tip holds the whole text; the box's text stays the whole message.
TEST(StatusLineText, LongMessageKeepsItsStartAndEnd) {
  Window w = MakeWindow();
  ui::StatusLine& status = w.form->Status();
  const QString start = "cannot read ";
  const QString end = "/pass-2024-05-14.kss: No such file or directory";
  const QString text = start + QString("/very/long/folder").repeated(12) + end;
  status.Show(text);
  QLineEdit* box = El(*w.form).Text4;
  EXPECT_EQ(box->text(), text);
  const QString shown = status.ShownText();
  EXPECT_TRUE(shown.startsWith(start)) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(end.right(10))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_LT(box->fontMetrics().horizontalAdvance(shown), box->width());
  EXPECT_EQ(box->toolTip(), text);
  // One that fits is shown whole, without a tool tip.
  status.Show("done");
  EXPECT_EQ(status.ShownText(), "done");
  EXPECT_TRUE(box->toolTip().isEmpty());
}

}  // namespace
}  // namespace kestul::uitest
