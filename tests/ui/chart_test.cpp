// Channel selection and the single and pair charts.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QCheckBox>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLineSeries>
#include <QMouseEvent>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>

#include "chart_probe.h"
#include "charts/channel_chart.h"
#include "ui_test_util.h"

namespace kestul::uitest {
namespace {

// A window with n records: channel k holds k * 1000 + i in record i.
Window WindowWithRecords(int n) {
  Window w = MakeWindow();
  // The table is emptied first, so exactly n records follow. Record i lands in row i - 1; with n =
  // 3, channel 7 holds 7001, 7002, 7003.
  w.form->State().table.Reset();
  for (int i = 1; i <= n; ++i) {
    std::map<int, double> values;
    for (int k = 0; k < kChannelCount; ++k) values[k] = k * 1000.0 + i;
    PutRecord(*w.form, TimestampOf(i), values);
  }
  return w;
}

// Builds the same sequence WindowWithRecords stores for a channel, so it can be compared with what
// the chart holds.
QList<qreal> Expected(int channel, int n) {
  QList<qreal> values;
  for (int i = 1; i <= n; ++i) values.append(channel * 1000.0 + i);
  return values;
}

QList<qreal> BarValues(const QBarSet* set) {
  QList<qreal> values;
  for (int i = 0; i < set->count(); ++i) values.append(set->at(i));
  return values;
}

// Only the y values are compared; the x positions of the points are not checked.
QList<qreal> LineValues(const QLineSeries* line) {
  QList<qreal> values;
  for (const QPointF& p : line->points()) values.append(p.y());
  return values;
}

void PressShift(ui::Form1& form) {
  // Sent to the form itself, whose Shift state decides whether the next choice draws a pair chart.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
  QApplication::sendEvent(&form, &press);
}

void ReleaseShift(ui::Form1& form) {
  // Once the key is up the modifier is NoModifier, as a real release reports it.
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
  QApplication::sendEvent(&form, &release);
}

TEST(ChannelSelection, TitlesTheFrameAndWhitensTheOtherBoxes) {
  Window w = WindowWithRecords(3);
  ui::Form1& form = *w.form;
  form.Charts().SelectChannel(0);
  EXPECT_EQ(El(form).Frame1->title(), "Battery Volt (V)");
  // Channels 13 and 38 cover a title without a unit and one with a degree sign.
  form.Charts().SelectChannel(13);
  EXPECT_EQ(El(form).Frame1->title(), "Systems on");
  form.Charts().SelectChannel(38);
  EXPECT_EQ(El(form).Frame1->title(), QString::fromUtf8("Ang Rate Y (\u00b0/s)"));

  // A fresh window means nothing was chosen before, so every box is still in its first colour.
  Window fresh = WindowWithRecords(3);
  El(*fresh.form).Option1[7]->click();
  EXPECT_EQ(fresh.form->Charts().SelectedChannel(), 7);
  for (int k = 0; k < kChannelCount; ++k) {
    const QLineEdit* box = El(*fresh.form).Text1[static_cast<std::size_t>(k)];
    // The chosen box keeps the grey it had.
    EXPECT_EQ(box->palette().color(QPalette::Base),
              k == 7 ? QColor(240, 240, 240) : QColor(255, 255, 255))
        << k;
    EXPECT_EQ(El(*fresh.form).Option1[static_cast<std::size_t>(k)]->isChecked(), k == 7) << k;
  }
  // The next choice clears the option button of the last one.
  El(*fresh.form).Option1[2]->click();
  for (int k = 0; k < kChannelCount; ++k) {
    EXPECT_EQ(El(*fresh.form).Option1[static_cast<std::size_t>(k)]->isChecked(), k == 2) << k;
  }
  // The box chosen before turns back to white once another channel is chosen.
  EXPECT_EQ(El(*fresh.form).Text1[7]->palette().color(QPalette::Base), QColor(255, 255, 255));
}

// The action a screen reader offers on an option button or the chart switch does what a click
// does.
TEST(ChannelSelection, AccessibleActionDoesWhatAClickDoes) {
  Window w = WindowWithRecords(3);
  ui::Form1& form = *w.form;
  form.show();
  // The ASSERT_ macros return from this void lambda, so a failed lookup ends only the action, and
  // the test's own checks then report what did not happen.
  const auto act = [](QWidget* button) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    const QStringList names = actions->actionNames();
    ASSERT_FALSE(names.isEmpty());
    // Whatever the first offered action is called, it must select the channel or toggle the switch
    // just as a click does.
    actions->doAction(names.front());
  };
  act(El(form).Option1[7]);
  EXPECT_EQ(form.Charts().SelectedChannel(), 7);
  EXPECT_TRUE(El(form).Frame1->title().startsWith(El(form).Option1[7]->text()));
  ui::ChannelChart* chart = El(form).MSChart1;
  ASSERT_NE(Probe(chart).BarSeries(), nullptr);
  EXPECT_EQ(BarValues(Probe(chart).BarSeries()->barSets().front()), Expected(7, 3));
  for (int k = 0; k < kChannelCount; ++k) {
    EXPECT_EQ(El(form).Option1[static_cast<std::size_t>(k)]->isChecked(), k == 7) << k;
  }

  // Turning the switch off swaps the bars for the first line series, and the chart then holds only
  // that one series.
  act(El(form).Check1);
  EXPECT_FALSE(El(form).Check1->isChecked());
  ASSERT_EQ(chart->chart()->series().size(), 1);
  EXPECT_EQ(chart->chart()->series().front(), Probe(chart).LineSeries(0));
  EXPECT_EQ(LineValues(Probe(chart).LineSeries(0)), Expected(7, 3));
  act(El(form).Check1);
  EXPECT_TRUE(El(form).Check1->isChecked());
  EXPECT_EQ(chart->chart()->series().front(), Probe(chart).BarSeries());
}

TEST(ChannelChart, LabelSpacingByRowCount) {
  struct Case {
    int rows;
    int single;
    int pair;
  };
  // Zero means the chart spaces its labels by itself. The cases pin the edges: single charts get a
  // fixed spacing only above 100 rows, pair charts above 40. Both grow with the row count,
  // reaching 20 and 25 at 1000 rows.
  const Case cases[] = {{1, 0, 0},   {40, 0, 0},  {41, 0, 1},  {60, 0, 2},
                        {80, 0, 2},  {100, 0, 2}, {101, 2, 3}, {125, 2, 3},
                        {175, 4, 4}, {180, 4, 4}, {240, 5, 6}, {1000, 20, 25}};
  for (const Case& c : cases) {
    EXPECT_EQ(ui::SingleChartSpacing(c.rows), c.single) << c.rows;
    EXPECT_EQ(ui::PairChartSpacing(c.rows), c.pair) << c.rows;
  }
}

TEST(ChannelChart, RowLabelsAreTheTimeOfDay) {
  // Only what follows the date and its space is kept; a shorter text gives an empty label instead
  // of failing.
  EXPECT_EQ(ui::RowLabelOf("2024-05-01 12:34:56"), "12:34:56");
  EXPECT_EQ(ui::RowLabelOf("2024-05-01 12:3"), "12:3");
  EXPECT_EQ(ui::RowLabelOf("2024-05-01 "), "");
  EXPECT_EQ(ui::RowLabelOf(""), "");
}

TEST(ChannelChart, BarsWithALabelAndTickEveryFifthRowThenLines) {
  // 240 rows give a single-chart spacing of 5, per the table above, so the axis gets 240 / 5 = 48
  // categories.
  Window w = WindowWithRecords(240);
  ui::Form1& form = *w.form;
  El(form).Option1[1]->click();
  ui::ChannelChart* chart = El(form).MSChart1;
  ASSERT_EQ(chart->chart()->series().size(), 1);
  EXPECT_EQ(chart->chart()->series().front(), Probe(chart).BarSeries());
  ASSERT_EQ(Probe(chart).BarSeries()->count(), 1);
  const QBarSet* set = Probe(chart).BarSeries()->barSets().front();
  EXPECT_EQ(set->label(), "OBC Temp");
  EXPECT_EQ(BarValues(set), Expected(1, 240));
  EXPECT_EQ(Probe(chart).RowCount(), 240);
  EXPECT_FALSE(Probe(chart).AutomaticSpacing());
  EXPECT_EQ(Probe(chart).EffectiveSpacing(), 5);

  // A tick on every fifth row: categories end on rows 0, 5, ..., 235.
  QCategoryAxis* axis = Probe(chart).CategoryAxis();
  ASSERT_EQ(axis->count(), 48);
  for (int c = 0; c < axis->count(); ++c) {
    // Category c ends at row 5c, giving 0, 5, ..., 235.
    EXPECT_DOUBLE_EQ(axis->endValue(axis->categoriesLabels()[c]), 5.0 * c);
  }
  QStringList expectedLabels;
  // Row r shows record r + 1, so its label is taken from TimestampOf(r + 1).
  for (int row = 0; row < 240; row += 5) expectedLabels << ui::RowLabelOf(TimestampOf(row + 1));
  EXPECT_EQ(Probe(chart).AxisLabelTexts(), expectedLabels);
  EXPECT_EQ(Probe(chart).AxisLabelTexts().front(), "10:00:01");

  // Switching to lines keeps the same spacing of 5.
  El(form).Check1->click();
  ASSERT_EQ(chart->chart()->series().size(), 1);
  EXPECT_EQ(chart->chart()->series().front(), Probe(chart).LineSeries(0));
  EXPECT_EQ(LineValues(Probe(chart).LineSeries(0)), Expected(1, 240));
  EXPECT_EQ(Probe(chart).LineSeries(0)->name(), "OBC Temp");
  EXPECT_EQ(Probe(chart).EffectiveSpacing(), 5);
}

TEST(ChannelChart, PairWithShiftJustPressed) {
  // With 80 rows the single chart spaces its labels automatically (spacing 0), while a pair chart
  // uses 2, giving 80 / 2 = 40 categories.
  Window w = WindowWithRecords(80);
  ui::Form1& form = *w.form;
  form.Charts().SelectChannel(1);
  EXPECT_TRUE(Probe(El(form).MSChart1).AutomaticSpacing());

  // With Shift just pressed, choosing channel 4 draws it next to channel 2. The first bar set is
  // channel 2 in steel blue and the second is channel 4 in green.
  PressShift(form);
  El(form).Option1[4]->click();
  EXPECT_EQ(El(form).Frame1->title(), "Reg 5V Curr (mA)");
  ui::ChannelChart* chart = El(form).MSChart1;
  ASSERT_EQ(Probe(chart).BarSeries()->count(), 2);
  QBarSet* first = Probe(chart).BarSeries()->barSets()[0];
  QBarSet* second = Probe(chart).BarSeries()->barSets()[1];
  EXPECT_EQ(first->label(), "Battery Curr");
  EXPECT_EQ(second->label(), "Reg 5V Curr");
  EXPECT_EQ(first->color(), QColor(70, 130, 180));
  EXPECT_EQ(second->color(), QColor(34, 139, 34));
  EXPECT_EQ(BarValues(first), Expected(2, 80));
  EXPECT_EQ(BarValues(second), Expected(4, 80));
  EXPECT_FALSE(Probe(chart).AutomaticSpacing());
  EXPECT_EQ(Probe(chart).EffectiveSpacing(), 2);
  EXPECT_EQ(Probe(chart).CategoryAxis()->count(), 40);

  // Shift still down: the next choice draws the single chart, which keeps steel blue.
  El(form).Option1[3]->click();
  ASSERT_EQ(Probe(chart).BarSeries()->count(), 1);
  EXPECT_EQ(Probe(chart).BarSeries()->barSets()[0]->label(), "Reg 3V3 Curr");
  EXPECT_EQ(Probe(chart).BarSeries()->barSets()[0]->color(), QColor(70, 130, 180));
  ReleaseShift(form);

  // A channel without a pair: title and view change, the chart stays as it was.
  PressShift(form);
  // Channel 10 has no partner: the selection and the title follow it, but the chart keeps channel
  // 3's bars.
  El(form).Option1[10]->click();
  EXPECT_EQ(El(form).Frame1->title(), "OBC Packets TX");
  EXPECT_EQ(form.Charts().SelectedChannel(), 10);
  ASSERT_EQ(Probe(chart).BarSeries()->count(), 1);
  EXPECT_EQ(Probe(chart).BarSeries()->barSets()[0]->label(), "Reg 3V3 Curr");
  ReleaseShift(form);
}

TEST(ChannelChart, PairWithRightButtonAndInTheTypeOfTheLastSingleChart) {
  Window w = WindowWithRecords(30);
  ui::Form1& form = *w.form;
  // Lines were chosen before the pair is requested, so the pair is drawn as two line series
  // instead of bars.
  El(form).Check1->click();  // lines
  const QPointF at(3, 3);
  // A held right button asks for a pair just as Shift does. Channel 16 is paired with channel 17,
  // whose values 17001 and up fill the second line.
  QMouseEvent press(QEvent::MouseButtonPress, at, form.mapToGlobal(at), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &press);
  form.Charts().SelectChannel(16);
  ui::ChannelChart* chart = El(form).MSChart1;
  ASSERT_EQ(chart->chart()->series().size(), 2);
  EXPECT_EQ(Probe(chart).LineSeries(0)->name(), "Solar Curr +Xo");
  EXPECT_EQ(Probe(chart).LineSeries(1)->name(), "Solar Curr -Yi");
  EXPECT_EQ(Probe(chart).LineSeries(0)->pen().color(), QColor(70, 130, 180));
  EXPECT_EQ(Probe(chart).LineSeries(1)->pen().color(), QColor(34, 139, 34));
  EXPECT_EQ(LineValues(Probe(chart).LineSeries(1)), Expected(17, 30));
  // The release comes only after the checks, so the button is still held while channel 16 is
  // chosen.
  QMouseEvent release(QEvent::MouseButtonRelease, at, form.mapToGlobal(at), Qt::RightButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &release);
}

// The numbers the chart draws left of its plot area: the value axis's labels.
QStringList ValueAxisLabels(const ui::ChannelChart& chart) {
  // Matches a whole integer or decimal with either separator, so axis numbers are picked up
  // whichever separator is in use, while titles and times are skipped.
  const QRegularExpression number("^-?[0-9]+([.,][0-9]+)?$");
  const qreal plotLeft = chart.chart()->plotArea().left();
  QStringList labels;
  for (const QGraphicsItem* item : chart.scene()->items()) {
    const auto* text = dynamic_cast<const QGraphicsTextItem*>(item);
    if (text == nullptr || !text->isVisible()) continue;
    // Keeps only texts that end left of the plot area, where the value axis draws its numbers; the
    // category labels below the plot are left out.
    if (text->sceneBoundingRect().right() > plotLeft) continue;
    const QString shown = text->toPlainText();
    if (number.match(shown).hasMatch()) labels << shown;
  }
  return labels;
}

// The value axis writes its numbers with the window's decimal separator, like the boxes.
TEST(ChannelChart, ValueAxisUsesTheDecimalSeparator) {
  // Each separator runs in a window of its own, so no setting carries over from the other pass.
  for (const char separator : {'.', ','}) {
    Window w = MakeWindow();
    ui::Form1& form = *w.form;
    form.SetDecimalSeparator(separator);
    form.State().table.Reset();
    // The values run from 2.5 to 12 × 2.5 = 30, so a "30" label with the separator and one decimal
    // is expected among the axis numbers.
    for (int i = 1; i <= 12; ++i) PutRecord(form, TimestampOf(i), {{0, 2.5 * i}});
    form.show();
    form.Charts().SelectChannel(0);
    // Letting events run lets the chart lay out its axis texts before the scene is scanned.
    QApplication::processEvents();
    const QStringList labels = ValueAxisLabels(*El(form).MSChart1);
    ASSERT_GE(labels.size(), 3) << separator;
    const QChar other = separator == '.' ? ',' : '.';
    for (const QString& label : labels) {
      EXPECT_TRUE(label.contains(QChar(separator))) << separator << " " << label.toStdString();
      EXPECT_FALSE(label.contains(other)) << separator << " " << label.toStdString();
    }
    EXPECT_TRUE(labels.contains(QString("30") + QChar(separator) + "0")) << separator;
  }
}

TEST(ChannelChart, EmptyWhileNoRecordIsLoaded) {
  Window w = WindowWithRecords(12);
  ui::Form1& form = *w.form;
  form.Charts().SelectChannel(0);
  EXPECT_EQ(Probe(El(form).MSChart1).RowCount(), 12);
  form.State().table.Reset();
  // After the table is reset, choosing again redraws the chart with no rows, no series and no axis
  // labels.
  form.Charts().SelectChannel(0);
  EXPECT_EQ(Probe(El(form).MSChart1).RowCount(), 0);
  EXPECT_TRUE(El(form).MSChart1->chart()->series().isEmpty());
  EXPECT_TRUE(Probe(El(form).MSChart1).AxisLabelTexts().isEmpty());
}

TEST(ChannelChart, HoveringABarOrPointShowsItsRowAndValue) {
  Window w = WindowWithRecords(10);
  ui::Form1& form = *w.form;
  form.show();
  form.Charts().SelectChannel(0);
  QApplication::processEvents();
  ui::ChannelChart* chart = El(form).MSChart1;
  // "graphical value" is the resting tooltip shown when the pointer is over no bar or point.
  EXPECT_EQ(chart->chart()->toolTip(), "graphical value");

  auto moveTo = [chart](QPoint at) {
    QMouseEvent move(QEvent::MouseMove, at, chart->viewport()->mapToGlobal(at), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(chart->viewport(), &move);
  };
  // Row 3 holds record 4: channel 0's value is 0 × 1000 + 4 = 4, written as 4.00 next to its time
  // 10:00:04.
  moveTo(Probe(chart).RowPosition(3, 0));
  EXPECT_EQ(chart->chart()->toolTip(), "10:00:04  Battery Volt: 4.00");
  // The corner of the viewport is over no bar, so both the chart item and the view fall back to
  // the resting tooltip.
  moveTo(QPoint(2, 2));
  EXPECT_EQ(chart->chart()->toolTip(), "graphical value");
  EXPECT_EQ(chart->toolTip(), "graphical value");

  // A point of a line, its value in the channel's display format (13006 in hexadecimal).
  El(form).Check1->click();
  form.Charts().SelectChannel(13);
  QApplication::processEvents();
  // Row 5 holds record 6: 13 × 1000 + 6 = 13006, which channel 13 shows in hexadecimal as 32CE.
  moveTo(Probe(chart).RowPosition(5, 0));
  EXPECT_EQ(chart->chart()->toolTip(), "10:00:06  Systems on: 32CE");
  moveTo(QPoint(2, 2));
  EXPECT_EQ(chart->chart()->toolTip(), "graphical value");
}

}  // namespace
}  // namespace kestul::uitest
