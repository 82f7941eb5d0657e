// Limits in the window: value boxes outside their limits (colour, marker, tool tip), lamps
// with an expected state, limit lines in the chart before any data, the out-of-limits list and
// its click, and the limits file remembered for the next start.
#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

#include "charts/channel_chart.h"
#include "charts/channel_charts.h"
#include "decode/channel_keys.h"
#include "limits/limits_commands.h"
#include "limits/out_of_limits_list.h"
#include "records/lamp_shape.h"
#include "records/record_view.h"
#include "twips.h"
#include "ui_test_util.h"

namespace kestul::uitest {
namespace {

const int kVolt = FindChannelByKey("battery_volt");
const int kUhf1 = FindLampByKey("status.uhf1");

constexpr char kLimitsText[] =
    "[battery_volt]\n"
    "yellow = 6.8 .. 8.4\n"
    "red = 6.0 .. 8.6\n"
    "[status.uhf1]\n"
    "expect = 0\n"
    "[colors]\n"
    "yellow = #112233\n"
    "red = #445566\n";

// A window with the limits above loaded from a file of its own.
class WindowWithLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_path = m_dir.filePath("limits.ini");
    WriteFile(m_path, kLimitsText);
    ASSERT_TRUE(m_w.form->LimitsOfWindow().LoadFile(m_path, false));
    m_w.form->State().table.Reset();
  }
  // Records with these battery voltages, the view on record `shown`.
  void Volts(const std::vector<double>& volts, int shown) {
    for (std::size_t i = 0; i < volts.size(); ++i) {
      PutRecord(*m_w.form, TimestampOf(static_cast<int>(i)), {{kVolt, volts[i]}}, 7.0);
    }
    m_w.form->Records().FitScrollRange();
    El(*m_w.form).HScroll1->setValue(shown);
    m_w.form->Records().Refresh();
  }
  ui::Form1& Form() { return *m_w.form; }

  QTemporaryDir m_dir;
  QString m_path;
  Window m_w = MakeWindow();
};

TEST_F(WindowWithLimits, ValueBoxesShowLevelMarkerAndTheLimitCrossed) {
  struct Case {
    double volts;
    QString text;
    QColor color;
    QString tip;
  };
  // The colour the box has in a window without limits.
  Window plain = MakeWindow();
  plain.form->State().table.Reset();
  PutRecord(*plain.form, TimestampOf(0), {{kVolt, 7.5}}, 7.0);
  plain.form->Records().FitScrollRange();
  const QColor white =
      El(*plain.form).Text1[static_cast<std::size_t>(kVolt)]->palette().color(QPalette::Base);
  const std::vector<Case> cases = {
      {8.7, QString::fromUtf8("\u25b2 8.70"), QColor(0x44, 0x55, 0x66), "above red 8.6 V"},
      {8.5, QString::fromUtf8("\u25b2 8.50"), QColor(0x11, 0x22, 0x33), "above yellow 8.4 V"},
      {6.5, QString::fromUtf8("\u25bc 6.50"), QColor(0x11, 0x22, 0x33), "below yellow 6.8 V"},
      {8.4, "8.40", white, ""},  // a value equal to a limit is inside
      {7.5, "7.50", white, ""},
  };
  std::vector<double> volts;
  for (const Case& c : cases) volts.push_back(c.volts);
  Volts(volts, 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    El(Form()).HScroll1->setValue(static_cast<int>(i) + 1);
    const QLineEdit* box = El(Form()).Text1[static_cast<std::size_t>(kVolt)];
    EXPECT_EQ(box->text(), cases[i].text) << i;
    EXPECT_EQ(box->palette().color(QPalette::Base), cases[i].color) << i;
    EXPECT_EQ(box->toolTip(), cases[i].tip) << i;
  }
  // The TLM report takes the values without their markers.
  El(Form()).HScroll1->setValue(1);
  EXPECT_EQ(Form().Records().ValuesShown()[static_cast<std::size_t>(kVolt)], "8.70");
  // Another file without limits: the box as without limits.
  const QString empty = m_dir.filePath("empty.ini");
  WriteFile(empty, "; nothing\n");
  ASSERT_TRUE(Form().LimitsOfWindow().LoadFile(empty, false));
  const QLineEdit* box = El(Form()).Text1[static_cast<std::size_t>(kVolt)];
  EXPECT_EQ(box->text(), "8.70");
  EXPECT_EQ(box->palette().color(QPalette::Base), white);
  EXPECT_TRUE(box->toolTip().isEmpty());
}

TEST_F(WindowWithLimits, LampWithExpectIsGreenWhenItsBitEqualsIt) {
  const int other = kUhf1 == 0 ? 1 : 0;
  for (const bool uhf1On : {true, false}) {
    Form().State().table.Reset();
    const double bits = (uhf1On ? (1 << kUhf1) : 0) + (1 << other);
    PutRecord(Form(), TimestampOf(0), {{kSystemsOnChannel, bits}});
    Form().Records().FitScrollRange();
    // expect = 0: on is red, off is green; a lamp without expect as before.
    EXPECT_EQ(El(Form()).Shape1[static_cast<std::size_t>(kUhf1)]->FillColor(),
              uhf1On ? ui::kLampOff : ui::kLampOn);
    EXPECT_EQ(El(Form()).Shape1[static_cast<std::size_t>(other)]->FillColor(), ui::kLampOn);
  }
}

TEST_F(WindowWithLimits, ChartHasLimitLinesWithoutDataAndMarksValuesOutside) {
  ui::ChannelChart* chart = El(Form()).MSChart1;
  Form().Charts().SelectChannel(kVolt);
  ASSERT_EQ(chart->LimitLines().size(), 4u);
  EXPECT_EQ(chart->LimitLinesShown(), 4);
  for (const ui::LimitLine& line : chart->LimitLines()) {
    const bool yellow = line.value == 6.8 || line.value == 8.4;
    EXPECT_EQ(line.dashed, yellow) << line.value;
    EXPECT_EQ(line.color, yellow ? QColor(0x11, 0x22, 0x33) : QColor(0x44, 0x55, 0x66));
  }
  EXPECT_EQ(chart->MarksShown(), 0);

  Volts({7.0, 8.5, 9.0, 7.0}, 1);
  Form().Charts().SelectChannel(kVolt);
  EXPECT_EQ(chart->LimitLinesShown(), 4);
  EXPECT_EQ(chart->MarksShown(), 2);

  QAction* toggle = Form().findChild<QAction*>("MnuLimitLines");
  ASSERT_NE(toggle, nullptr);
  toggle->setChecked(false);
  EXPECT_EQ(chart->LimitLinesShown(), 0);
  EXPECT_EQ(chart->MarksShown(), 0);
  toggle->setChecked(true);
  EXPECT_EQ(chart->LimitLinesShown(), 4);
  // A channel without limits has none.
  Form().Charts().SelectChannel(kVolt == 0 ? 1 : 0);
  EXPECT_EQ(chart->LimitLinesShown(), 0);
}

TEST_F(WindowWithLimits, OutOfLimitsListClickShowsTheRecordAndExportsCsv) {
  Volts({7.0, 7.0, 7.0, 5.5, 5.9, 7.0, 8.500000000000003, 7.0}, 1);
  Form().SetDecimalSeparator(',');
  Form().findChild<QAction*>("MnuOutOfLimits")->trigger();
  ui::OutOfLimitsList* list = Form().LimitsOfWindow().EpisodeList();
  ASSERT_NE(list, nullptr);
  QTableWidget* table = list->Table();
  ASSERT_EQ(table->rowCount(), 2);
  // In time order, with the sort mark on the first time.
  EXPECT_EQ(table->horizontalHeader()->sortIndicatorSection(), 2);
  EXPECT_EQ(table->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_EQ(table->item(0, 1)->text(), "red");
  EXPECT_EQ(table->item(1, 1)->text(), "yellow");
  // The worst value rounded as its value box shows it, with the unit.
  EXPECT_EQ(table->item(1, 5)->text(), "8,50 V");
  table->sortItems(4, Qt::DescendingOrder);  // by samples: the red episode first
  EXPECT_EQ(table->item(0, 0)->text(), "battery_volt");
  EXPECT_EQ(table->item(0, 1)->text(), "red");
  EXPECT_EQ(table->item(0, 2)->text(), "2024-05-01T10:00:03Z");
  EXPECT_EQ(table->item(0, 3)->text(), "2024-05-01T10:00:04Z");
  EXPECT_EQ(table->item(0, 4)->text(), "2");
  EXPECT_EQ(table->item(0, 5)->text(), "5,50 V");
  EXPECT_EQ(table->item(0, 6)->text(), "below red 6.0 V");

  emit table->cellClicked(0, 3);
  EXPECT_EQ(El(Form()).HScroll1->value(), 4);
  EXPECT_EQ(El(Form()).Text1[static_cast<std::size_t>(kVolt)]->text(),
            QString::fromUtf8("\u25bc 5,50"));
  emit table->cellClicked(1, 0);
  EXPECT_EQ(El(Form()).HScroll1->value(), 7);

  // The program's CSV rules: every field followed by ";", CR LF, the window's decimal
  // separator, the number and its unit in fields of their own; rows in the order shown.
  QString error;
  const QString csv = m_dir.filePath("episodes.csv");
  ASSERT_TRUE(list->WriteCsv(csv, error)) << error.toStdString();
  EXPECT_EQ(ReadFile(csv),
            "Channel;Level;First (UTC);Last (UTC);Samples;Worst;Unit;Limit;\r\n"
            "battery_volt;red;2024-05-01T10:00:03Z;2024-05-01T10:00:04Z;2;5,5;V;below red 6.0 "
            "V;\r\n"
            "battery_volt;yellow;2024-05-01T10:00:06Z;2024-05-01T10:00:06Z;1;8,5;V;above yellow "
            "8.4 V;\r\n");
  // A file that cannot be written says why, in the system's words.
  EXPECT_FALSE(list->WriteCsv(m_dir.filePath("no/such/folder/episodes.csv"), error));
  EXPECT_EQ(error.toStdString(), std::strerror(ENOENT));
}

// With limits loaded, nothing is judged where there is no value: not the window's empty record
// before any load, not a box left empty by a load that stored nothing.
TEST(LimitsWithoutValues, NoBoxIsJudgedWithoutAValue) {
  Window w = MakeWindow();
  QLineEdit* box = El(*w.form).Text1[static_cast<std::size_t>(kVolt)];
  const QColor own = box->palette().color(QPalette::Base);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  WriteFile(dir.filePath("limits.ini"), kLimitsText);  // 0 V lies below red
  ASSERT_TRUE(w.form->LimitsOfWindow().LoadFile(dir.filePath("limits.ini"), false));
  EXPECT_EQ(box->palette().color(QPalette::Base), own);
  EXPECT_TRUE(box->toolTip().isEmpty()) << box->toolTip().toStdString();
  EXPECT_FALSE(box->text().startsWith(QString::fromUtf8("\u25bc"))) << box->text().toStdString();

  // A record below red, then a load that stores none.
  w.form->State().table.Reset();
  PutRecord(*w.form, TimestampOf(0), {{kVolt, 5.0}}, 7.0);
  w.form->Records().FitScrollRange();
  ASSERT_EQ(box->palette().color(QPalette::Base), QColor(0x44, 0x55, 0x66));
  WriteFile(dir.filePath("empty.kss"), "");
  w.form->LoadFiles({dir.filePath("empty.kss")});
  EXPECT_EQ(w.form->State().table.RecordCount(), 0);
  EXPECT_EQ(box->text(), "");
  // The load chose its channel and coloured the boxes for it; none of them is the red one.
  EXPECT_NE(box->palette().color(QPalette::Base), QColor(0x44, 0x55, 0x66));
  EXPECT_TRUE(box->toolTip().isEmpty()) << box->toolTip().toStdString();
}

// A value box shows its whole text, the limits' marker included: every mode name of both mode
// channels and numbers of five and six digits.
TEST(LimitsMarkers, ValueBoxesShowTheirWholeText) {
  Window w = MakeWindow();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  WriteFile(dir.filePath("limits.ini"),
            "[battery_volt]\nred = 6.0 .. 8.6\n"
            "[obc_mode]\nred_states = INIT, DEPLOY, PHASE0, PHASE1, PHASE3, LOWPWR, PHASE4, SAFE\n"
            "[mode_change]\nred_states = RESET, CMD, TIMEOUT, LOWVOLT, ACC, IMU, GPS, THERM\n");
  ASSERT_TRUE(w.form->LimitsOfWindow().LoadFile(dir.filePath("limits.ini"), false));
  // The width QLineEdit draws its text in.
  const auto room = [](const QLineEdit& box) {
    QStyleOptionFrame panel;
    panel.initFrom(&box);
    panel.rect = box.contentsRect();
    panel.lineWidth = box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, &box);
    panel.state |= QStyle::State_Sunken | QStyle::State_ReadOnly;
    return box.style()
               ->subElementRect(QStyle::SE_LineEditContents, &panel, &box)
               .marginsRemoved(box.textMargins())
               .width() -
           4;
  };
  struct Case {
    int channel;
    double value;
  };
  std::vector<Case> cases = {{kVolt, 139.06}, {kVolt, -1234.56}, {kVolt, 99999.99}};
  for (int v = 0; v < 9; ++v) cases.push_back({kObcModeChannel, static_cast<double>(v)});
  for (int v = 0; v < 8; ++v) cases.push_back({kModeChangeChannel, static_cast<double>(v)});
  for (const Case& c : cases) {
    w.form->State().table.Reset();
    PutRecord(*w.form, TimestampOf(0), {{c.channel, c.value}}, 7.0);
    w.form->Records().FitScrollRange();
    const QLineEdit* box = El(*w.form).Text1[static_cast<std::size_t>(c.channel)];
    ASSERT_FALSE(box->toolTip().isEmpty()) << c.channel << " " << c.value;  // judged
    EXPECT_LE(box->fontMetrics().horizontalAdvance(box->text()), room(*box))
        << box->text().toStdString();
  }
  // A text that fits again is written in the box's own face.
  const QFont face = El(*w.form).Text1[2]->font();
  w.form->State().table.Reset();
  PutRecord(*w.form, TimestampOf(0), {{kVolt, 7.0}}, 7.0);
  w.form->Records().FitScrollRange();
  EXPECT_EQ(El(*w.form).Text1[static_cast<std::size_t>(kVolt)]->font(), face);
}

TEST(LimitsFile, LoadLimitsIsRememberedAndProblemsGoToTheStatusLine) {
  QTemporaryDir dir;
  const QString path = dir.filePath("mine.ini");
  WriteFile(path, "[battery_volt]\nyelow = 1\nred = 6 .. 9\n[nosuch]\n");
  {
    Window w = MakeWindow();
    w.dialogs->Choose(path);
    w.form->findChild<QAction*>("MnuLoadLimits")->trigger();
    const QString status = El(*w.form).Text4->text();
    EXPECT_TRUE(status.startsWith(path + ":2: ")) << status.toStdString();
    EXPECT_TRUE(status.endsWith("(2 problems in the limits file)")) << status.toStdString();
    EXPECT_TRUE(
        w.form->LimitsOfWindow().Limits().channels[static_cast<std::size_t>(kVolt)].red.set);
  }
  {
    Window next = MakeWindow();
    EXPECT_EQ(next.form->LimitsOfWindow().Path(), path);
    EXPECT_FALSE(next.form->LimitsOfWindow().Limits().Empty());
  }
  // Later windows of this test program start without limits again.
  ASSERT_TRUE(QFile::remove(ui::RememberedLimitsPathFile()));
  Window plain = MakeWindow();
  EXPECT_TRUE(plain.form->LimitsOfWindow().Limits().Empty());
}

}  // namespace
}  // namespace kestul::uitest
