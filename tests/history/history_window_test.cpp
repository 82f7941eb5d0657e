// The mission history window driven through its widgets: channels, zoom, pan, Home, typed
// ranges, statistics, hover, opening a pass, following new frames, exports, limit lines.
#include "history_window.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWheelEvent>
#include <filesystem>
#include <functional>

#include "archive_history_source.h"
#include "export/channel_texts.h"
#include "export/csv_export.h"
#include "frame/reception_times.h"
#include "history_test_util.h"
#include "intake/kiss_reader.h"
#include "time_axis.h"

namespace kestul::ui {
namespace {

using testing::BruteColumn;

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 3000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

class HistoryWindowTest : public ::testing::Test {
 protected:
  HistoryWindowTest() : m_frames(testing::SpikyMission(13, 40)), m_source(m_frames) {
    m_window = std::make_unique<HistoryWindow>(&m_source);
    m_window->resize(1200, 800);
    m_window->show();
    m_plot = m_window->Plot();
  }

  QTreeWidget* Channels() const { return m_window->findChild<QTreeWidget*>("HistoryChannels"); }
  QPlainTextEdit* Statistics() const {
    for (auto* edit : m_window->findChildren<QPlainTextEdit*>())
      if (edit->accessibleName() == "Statistics") return edit;
    return nullptr;
  }
  void Key(int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(m_plot, &press);
  }
  std::int64_t Span() const { return m_plot->ViewTo() - m_plot->ViewFrom(); }

  std::vector<HistoryFrame> m_frames;
  MemoryHistorySource m_source;
  std::unique_ptr<HistoryWindow> m_window;
  HistoryPlot* m_plot = nullptr;
};

TEST_F(HistoryWindowTest, OpensOnTheWholeMissionWithNamedControls) {
  EXPECT_EQ(m_window->windowTitle(), "Mission History");
  EXPECT_TRUE(m_window->isWindow());
  EXPECT_LE(m_plot->ViewFrom(), m_frames.front().timeMs);
  EXPECT_GT(m_plot->ViewTo(), m_frames.back().timeMs);
  ASSERT_NE(Channels(), nullptr);
  ASSERT_EQ(Channels()->topLevelItemCount(), kChannelCount + 1);
  EXPECT_EQ(Channels()->topLevelItem(0)->text(0), "Battery Volt");
  EXPECT_EQ(Channels()->topLevelItem(0)->text(2), "battery_volt");
  EXPECT_EQ(Channels()->topLevelItem(0)->checkState(0), Qt::Checked);
  for (QWidget* widget : m_window->findChildren<QWidget*>()) {
    if (qobject_cast<QPushButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
        qobject_cast<QTreeWidget*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
        widget == m_plot) {
      EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->objectName().toStdString();
      EXPECT_FALSE(widget->toolTip().isEmpty()) << widget->objectName().toStdString();
    }
  }
  ASSERT_NE(Statistics(), nullptr);
  EXPECT_TRUE(Statistics()->isReadOnly());
}

TEST_F(HistoryWindowTest, TickedChannelsAreStackedAndAskedForAtTheView) {
  Channels()->topLevelItem(kObcModeChannel)->setCheckState(0, Qt::Checked);
  Channels()->topLevelItem(5)->setCheckState(0, Qt::Checked);
  EXPECT_EQ(m_plot->Channels(), (std::vector<int>{0, 5, kObcModeChannel}));
  m_plot->PrepareData();
  const int queries = m_plot->Queries();
  for (const int channel : {0, 5, kObcModeChannel}) {
    const StripData* strip = m_plot->Strip(channel);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->fromMs, m_plot->ViewFrom());
    EXPECT_EQ(strip->toMs, m_plot->ViewTo());
    EXPECT_EQ(strip->columns, m_plot->PlotArea().width());
    EXPECT_TRUE(m_plot->StripRect(channel).isValid());
    // What is painted is every column's min and max of the raw frames.
    for (int i = 0; i < strip->columns; i += 7) {
      const ColumnStats want =
          BruteColumn(m_frames, channel, ColumnStart(i, strip->fromMs, strip->toMs, strip->columns),
                      ColumnStart(i + 1, strip->fromMs, strip->toMs, strip->columns));
      ASSERT_EQ(strip->columnSummaries[static_cast<std::size_t>(i)].count, want.count);
      if (want.count == 0) continue;
      EXPECT_EQ(strip->columnSummaries[static_cast<std::size_t>(i)].max, want.max);
      EXPECT_EQ(strip->columnSummaries[static_cast<std::size_t>(i)].min, want.min);
    }
  }
  // The strips do not overlap one another or the lamps.
  EXPECT_FALSE(m_plot->StripRect(0).intersects(m_plot->StripRect(5)));
  EXPECT_FALSE(m_plot->StripRect(kObcModeChannel).intersects(m_plot->LampRect()));
  // Repainting the same view asks for nothing; unticking a channel keeps the others' data.
  m_plot->grab();
  EXPECT_EQ(m_plot->Queries(), queries);
  Channels()->topLevelItem(5)->setCheckState(0, Qt::Unchecked);
  m_plot->PrepareData();
  EXPECT_EQ(m_plot->Queries(), queries);
  EXPECT_EQ(m_plot->Strip(5), nullptr);
  Channels()->topLevelItem(kChannelCount)->setCheckState(0, Qt::Unchecked);
  EXPECT_FALSE(m_plot->LampsShown());
}

// A screen reader's toggle on a cell of the channel list ticks the channel as a mouse click
// does; a click on the row's check box or on its text ticks or unticks it once.
TEST_F(HistoryWindowTest, ScreenReaderToggleAndClicksTickAChannel) {
  QTreeWidget* list = Channels();
  QAccessibleInterface* listAccess = QAccessible::queryAccessibleInterface(list);
  ASSERT_NE(listAccess, nullptr);
  ASSERT_NE(listAccess->tableInterface(), nullptr);
  QAccessibleInterface* cell = listAccess->tableInterface()->cellAt(5, 0);
  ASSERT_NE(cell, nullptr);
  ASSERT_NE(cell->actionInterface(), nullptr);
  ASSERT_TRUE(
      cell->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
  ASSERT_EQ(list->topLevelItem(5)->checkState(0), Qt::Unchecked);
  cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(list->topLevelItem(5)->checkState(0), Qt::Checked);
  EXPECT_EQ(m_window->ShownChannels(), (std::vector<int>{0, 5}));
  EXPECT_EQ(m_plot->Channels(), (std::vector<int>{0, 5}));
  cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(list->topLevelItem(5)->checkState(0), Qt::Unchecked);
  EXPECT_EQ(m_plot->Channels(), (std::vector<int>{0}));

  const auto click = [list](const QPoint& at) {
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier);
      QApplication::sendEvent(list->viewport(), &event);
    }
  };
  const QRect row = list->visualItemRect(list->topLevelItem(7));
  click(QPoint(row.left() + 8, row.center().y()));  // the check box
  EXPECT_EQ(list->topLevelItem(7)->checkState(0), Qt::Checked);
  click(QPoint(row.left() + 60, row.center().y()));  // the caption
  EXPECT_EQ(list->topLevelItem(7)->checkState(0), Qt::Unchecked);
  EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);  // the others as they were
}

// A typed range shorter than the shortest view is shown widened, and the window says so.
TEST_F(HistoryWindowTest, TypedRangeWidenedToTheShortestViewIsTold) {
  const std::int64_t start = m_frames[100].timeMs;
  auto* from = m_window->findChild<QLineEdit*>("HistoryFrom");
  auto* to = m_window->findChild<QLineEdit*>("HistoryTo");
  from->setText(FormatUtc(start));
  to->setText(FormatUtc(start + 2000));  // to the end of that second: 3 s
  m_window->findChild<QPushButton*>("HistoryShowRange")->click();
  EXPECT_EQ(Span(), 5000);  // the shortest view
  const QString said = m_window->findChild<QLabel*>("HistoryStatus")->text();
  EXPECT_TRUE(said.contains("the shortest view is 5 s")) << said.toStdString();
  EXPECT_TRUE(said.contains("Shown from " + FormatUtc(m_plot->ViewFrom(), true)))
      << said.toStdString();
  // A range that is shown as typed says nothing of the kind.
  to->setText(FormatUtc(start + 60000));
  m_window->findChild<QPushButton*>("HistoryShowRange")->click();
  EXPECT_FALSE(m_window->findChild<QLabel*>("HistoryStatus")->text().contains("shortest"));
}

TEST_F(HistoryWindowTest, WheelZoomsAroundTheCursorArrowsPanHomeRestores) {
  const std::int64_t wholeFrom = m_plot->ViewFrom();
  const std::int64_t wholeTo = m_plot->ViewTo();
  const QRect area = m_plot->PlotArea();
  const QPointF at(area.left() + area.width() * 0.3, area.center().y());
  const std::int64_t timeAtCursor = m_plot->TimeAtX(at.x());
  const std::int64_t span = Span();
  QWheelEvent wheel(at, m_plot->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(m_plot, &wheel);
  EXPECT_NEAR(static_cast<double>(Span()), static_cast<double>(span) * 0.8,
              static_cast<double>(span) * 0.001);
  EXPECT_NEAR(static_cast<double>(m_plot->TimeAtX(at.x())), static_cast<double>(timeAtCursor),
              static_cast<double>(Span()) / area.width());

  const std::int64_t zoomedFrom = m_plot->ViewFrom();
  const std::int64_t zoomedSpan = Span();
  Key(Qt::Key_Right);
  EXPECT_EQ(m_plot->ViewFrom(), zoomedFrom + zoomedSpan / 8);
  EXPECT_EQ(Span(), zoomedSpan);
  Key(Qt::Key_Left);
  Key(Qt::Key_Left);
  EXPECT_EQ(m_plot->ViewFrom(), zoomedFrom - zoomedSpan / 8);

  Key(Qt::Key_Home);
  EXPECT_EQ(m_plot->ViewFrom(), wholeFrom);
  EXPECT_EQ(m_plot->ViewTo(), wholeTo);
  // The button does the same.
  Key(Qt::Key_Plus);
  m_window->findChild<QPushButton*>("HistoryWholeMission")->click();
  EXPECT_EQ(m_plot->ViewFrom(), wholeFrom);
  // The range fields follow the view.
  EXPECT_EQ(m_window->findChild<QLineEdit*>("HistoryFrom")->text(), FormatUtc(wholeFrom));
}

// Over the archive a moving view is drawn from summaries: no column loses its own extremes,
// and once the view rests (the timer, or Rest) every column is exact again.
TEST(HistoryPlotOverArchive, MovingViewIsAQuickLookThatRestsExact) {
  std::vector<HistoryFrame> frames = testing::SpikyMission(17, 40);
  const auto source = testing::MakeArchiveSource(frames);
  HistoryWindow window(source.get());
  window.resize(1200, 800);
  window.show();
  HistoryPlot* plot = window.Plot();
  const std::vector<int> channels = {0, 5};
  window.SetShownChannels(channels);
  // Around the middle, where passes straddle column edges.
  plot->Zoom(0.3, plot->ViewFrom() + (plot->ViewTo() - plot->ViewFrom()) / 2);
  ASSERT_TRUE(plot->Moving());
  auto check = [&](bool exact) {
    plot->PrepareData();
    for (const int channel : channels) {
      const StripData* strip = plot->Strip(channel);
      ASSERT_NE(strip, nullptr);
      ASSERT_FALSE(strip->raw);
      EXPECT_EQ(strip->exact, exact);
      for (int i = 0; i < strip->columns; ++i) {
        const ColumnStats want =
            BruteColumn(frames, channel, ColumnStart(i, strip->fromMs, strip->toMs, strip->columns),
                        ColumnStart(i + 1, strip->fromMs, strip->toMs, strip->columns));
        const ColumnStats& got = strip->columnSummaries[static_cast<std::size_t>(i)];
        SCOPED_TRACE("channel " + std::to_string(channel) + " column " + std::to_string(i));
        if (exact) {
          ASSERT_EQ(got.count, want.count);
          if (want.count == 0) continue;
          ASSERT_EQ(got.min, want.min);
          ASSERT_EQ(got.max, want.max);
        } else if (want.count > 0) {
          ASSERT_GT(got.count, 0);
          ASSERT_LE(got.min, want.min);
          ASSERT_GE(got.max, want.max);
        }
      }
    }
  };
  check(false);
  ASSERT_TRUE(WaitFor([&] { return !plot->Moving(); }, HistoryPlot::kRestMs * 20));
  check(true);
}

void Mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
           Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), button, buttons,
                    modifiers);
  QApplication::sendEvent(widget, &event);
}

TEST_F(HistoryWindowTest, DraggingPansAndABoxZooms) {
  const QRect area = m_plot->PlotArea();
  const QPoint start(area.left() + 400, area.top() + 40);
  const QPoint end = start - QPoint(100, 0);
  const std::int64_t from = m_plot->ViewFrom();
  const double msPerPx = static_cast<double>(Span()) / area.width();
  Mouse(m_plot, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
  Mouse(m_plot, QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
  Mouse(m_plot, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
  // Dragged 100 px to the left: the view moves 100 px worth towards newer frames.
  EXPECT_NEAR(static_cast<double>(m_plot->ViewFrom() - from), 100 * msPerPx, 1);

  for (const auto& [button, modifiers] :
       {std::pair{Qt::RightButton, Qt::KeyboardModifiers(Qt::NoModifier)},
        std::pair{Qt::LeftButton, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
    const QPoint boxStart(area.left() + 200, area.top() + 20);
    const QPoint boxEnd(area.left() + 500, area.top() + 80);
    const std::int64_t wantFrom = m_plot->TimeAtX(boxStart.x());
    const std::int64_t wantTo = m_plot->TimeAtX(boxEnd.x());
    Mouse(m_plot, QEvent::MouseButtonPress, boxStart, button, button, modifiers);
    Mouse(m_plot, QEvent::MouseMove, boxEnd, Qt::NoButton, button, modifiers);
    Mouse(m_plot, QEvent::MouseButtonRelease, boxEnd, button, Qt::NoButton, modifiers);
    EXPECT_EQ(m_plot->ViewFrom(), wantFrom);
    EXPECT_EQ(m_plot->ViewTo(), wantTo);
  }
}

TEST_F(HistoryWindowTest, TypedRangeIsShownAndBadTextIsTold) {
  auto* from = m_window->findChild<QLineEdit*>("HistoryFrom");
  auto* to = m_window->findChild<QLineEdit*>("HistoryTo");
  from->setText("2026-01-01T01:00:00Z");
  to->setText("2026-01-01 03:00:00");
  m_window->findChild<QPushButton*>("HistoryShowRange")->click();
  EXPECT_EQ(m_plot->ViewFrom(), *ParseUtcTime("2026-01-01 01:00:00"));
  EXPECT_EQ(m_plot->ViewTo(), *ParseUtcTime("2026-01-01 03:00:01"));
  from->setText("soon");
  m_window->findChild<QPushButton*>("HistoryShowRange")->click();
  EXPECT_EQ(m_plot->ViewFrom(), *ParseUtcTime("2026-01-01 01:00:00"));
  EXPECT_TRUE(m_window->findChild<QLabel*>("HistoryStatus")->text().contains("Not a UTC time"));
}

// A typed To takes the whole of its second, as kestul-cli's --to does: the frames at exactly
// that second and later in it are inside the range and count in the statistics; the field
// shows that second again, so showing the range once more keeps it.
TEST(HistoryWindowRange, TypedToTakesItsWholeSecond) {
  constexpr std::int64_t k2026 = 1767225600000;  // 2026-01-01 00:00:00 UTC
  std::vector<HistoryFrame> frames;
  for (const std::int64_t t :
       {k2026 - 1, k2026, k2026 + 10000, k2026 + 60000, k2026 + 60999, k2026 + 61000}) {
    HistoryFrame frame;
    frame.timeMs = t;
    frame.values[0] = static_cast<double>(t - k2026);
    frames.push_back(frame);
  }
  MemoryHistorySource source(frames);
  HistoryWindow window(&source);
  window.resize(1200, 800);
  window.show();
  window.SetShownChannels({0});
  auto* from = window.findChild<QLineEdit*>("HistoryFrom");
  auto* to = window.findChild<QLineEdit*>("HistoryTo");
  auto* show = window.findChild<QPushButton*>("HistoryShowRange");
  QPlainTextEdit* statistics = nullptr;
  for (auto* edit : window.findChildren<QPlainTextEdit*>())
    if (edit->accessibleName() == "Statistics") statistics = edit;
  ASSERT_NE(statistics, nullptr);

  from->setText("2026-01-01 00:00:00");
  to->setText("2026-01-01T00:01:00Z");
  show->click();
  EXPECT_EQ(window.ViewFrom(), k2026);
  EXPECT_EQ(window.ViewTo(), k2026 + 61000);
  ASSERT_TRUE(WaitFor([&] {
    return statistics->toPlainText().startsWith("Visible: 2026-01-01 00:00:00 to ");
  })) << statistics->toPlainText().toStdString();
  const QString text = statistics->toPlainText();
  std::vector<std::string> fields;
  for (const QString& line : text.split('\n'))
    if (line.startsWith("Battery Volt [V]"))
      for (const QString& field : line.mid(16).split(' ', Qt::SkipEmptyParts))
        fields.push_back(field.toStdString());
  ASSERT_EQ(fields.size(), 8u) << text.toStdString();
  EXPECT_EQ(fields[0], "4") << text.toStdString();  // 00:00:00, :10, 00:01:00.000 and .999
  EXPECT_EQ(fields[2], "60999") << text.toStdString();
  EXPECT_EQ(fields[6] + " " + fields[7], "2026-01-01 00:01:00") << text.toStdString();

  EXPECT_EQ(to->text(), "2026-01-01 00:01:00");
  show->click();
  EXPECT_EQ(window.ViewTo(), k2026 + 61000);
}

TEST_F(HistoryWindowTest, StatisticsOfTheVisibleRange) {
  m_window->SetDecimalSeparator('.');
  m_window->SetShownChannels({0, 1});
  const std::int64_t from = m_frames[300].timeMs;
  const std::int64_t to = m_frames[700].timeMs;
  m_window->SetView(from, to);
  const QString before = Statistics()->toPlainText();
  ASSERT_TRUE(WaitFor([&] { return Statistics()->toPlainText() != before; }));
  const QString text = Statistics()->toPlainText();
  for (const int channel : {0, 1}) {
    const ColumnStats want = BruteColumn(m_frames, channel, from, to);
    const QString caption = channel == 0 ? "Battery Volt [V]" : "OBC Temp [C]";
    QString line;
    for (const QString& candidate : text.split('\n'))
      if (candidate.startsWith(caption)) line = candidate;
    ASSERT_FALSE(line.isEmpty()) << text.toStdString();
    const QStringList fields = line.mid(caption.size()).split(' ', Qt::SkipEmptyParts);
    ASSERT_EQ(fields.size(), 8) << line.toStdString();
    EXPECT_EQ(fields[0].toLongLong(), want.count);
    // Seven significant digits.
    EXPECT_NEAR(fields[1].toDouble(), want.min, 1e-6 * std::abs(want.min));
    EXPECT_NEAR(fields[2].toDouble(), want.max, 1e-6 * std::abs(want.max));
    EXPECT_NEAR(fields[3].toDouble(), want.sum / static_cast<double>(want.count), 1e-5);
    EXPECT_EQ(fields[4] + " " + fields[5], FormatUtc(want.firstMillis));
    EXPECT_EQ(fields[6] + " " + fields[7], FormatUtc(want.lastMillis));
  }
}

TEST_F(HistoryWindowTest, HoverTellsTheNearestFrameAndDoubleClickOpensItsPass) {
  // Frames of the third pass, one frame in every few pixels.
  const HistoryFrame& frame = m_frames[2 * 240 + 100];
  m_window->SetView(frame.timeMs - 60000, frame.timeMs + 60000);
  m_plot->PrepareData();
  const QPoint at(static_cast<int>(std::lround(m_plot->XOfTime(frame.timeMs))),
                  m_plot->StripRect(0).center().y());
  const QString text = m_plot->HoverText(at);
  EXPECT_TRUE(text.contains(FormatUtc(frame.timeMs))) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::number(frame.values[0], 'g', 7))) << text.toStdString();
  EXPECT_TRUE(text.contains("Battery Volt")) << text.toStdString();

  std::vector<std::pair<std::int64_t, std::int64_t>> opened;
  QObject::connect(
      m_window.get(), &HistoryWindow::OpenPassRequested,
      [&](std::int64_t first, std::int64_t last) { opened.emplace_back(first, last); });
  QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(at), m_plot->mapToGlobal(QPointF(at)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(m_plot, &click);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, m_frames[2 * 240].timeMs);
  EXPECT_EQ(opened[0].second, m_frames[2 * 240 + 239].timeMs);
  // Far from any frame (between passes) nothing is told or opened.
  m_window->SetView(m_frames[239].timeMs + 600000, m_frames[239].timeMs + 1200000);
  const QPoint empty = m_plot->StripRect(0).center();
  EXPECT_TRUE(m_plot->HoverText(empty).isEmpty());
  QMouseEvent missed(QEvent::MouseButtonDblClick, QPointF(empty),
                     m_plot->mapToGlobal(QPointF(empty)), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
  QApplication::sendEvent(m_plot, &missed);
  EXPECT_EQ(opened.size(), 1u);
}

// Another pass of 240 frames, `afterMs` after the source's newest frame.
std::vector<HistoryFrame> NextPass(MemoryHistorySource& source, std::int64_t afterMs) {
  std::vector<HistoryFrame> pass = testing::SpikyMission(99, 1);
  const std::int64_t shift = source.Frames().back().timeMs + afterMs - pass.front().timeMs;
  for (HistoryFrame& frame : pass) frame.timeMs += shift;
  return pass;
}

TEST_F(HistoryWindowTest, ViewAtTheEndFollowsNewFramesAtMostOnceASecond) {
  // The last two hours in view: the view moves on with the new frames, keeping its span.
  const std::int64_t last = m_frames.back().timeMs;
  m_window->SetView(last - 7200000, last + 60000);
  const std::int64_t span = Span();
  const std::vector<HistoryFrame> pass = NextPass(m_source, 120000);
  m_source.Append(pass);
  QElapsedTimer clock;
  clock.start();
  m_window->OnNewFrames();
  m_window->OnNewFrames();
  ASSERT_TRUE(WaitFor([&] { return m_plot->Extent().lastMs == pass.back().timeMs; }));
  const qint64 firstRefresh = clock.elapsed();
  EXPECT_LE(firstRefresh, 1500);
  EXPECT_GT(m_plot->ViewTo(), pass.back().timeMs);
  EXPECT_EQ(Span(), span);

  // The whole mission in view grows with it; the refresh waits out its second.
  Key(Qt::Key_Home);
  const std::vector<HistoryFrame> next = NextPass(m_source, 3600000);
  m_source.Append(next);
  clock.restart();
  m_window->OnNewFrames();
  ASSERT_TRUE(WaitFor([&] { return m_plot->Extent().lastMs == next.back().timeMs; }));
  EXPECT_GE(clock.elapsed(), 900);  // a second after the first refresh
  EXPECT_LE(m_plot->ViewFrom(), m_frames.front().timeMs);
  EXPECT_GT(m_plot->ViewTo(), next.back().timeMs);

  // Zoomed in on older frames, the view stays where it was put.
  m_window->SetView(m_frames[240].timeMs, m_frames[480].timeMs);
  const std::int64_t from = m_plot->ViewFrom();
  const std::vector<HistoryFrame> third = NextPass(m_source, 3600000);
  m_source.Append(third);
  m_window->OnNewFrames();
  ASSERT_TRUE(WaitFor([&] { return m_plot->Extent().lastMs == third.back().timeMs; }));
  EXPECT_EQ(m_plot->ViewFrom(), from);
}

TEST_F(HistoryWindowTest, ExportsTheVisibleRangeAsCsvAndTheChartAsPng) {
  const QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  m_window->SetDecimalSeparator(',');
  m_window->SetView(m_frames[230].timeMs, m_frames[250].timeMs);
  const QString csvPath = dir.filePath("range.csv");
  ASSERT_TRUE(m_window->ExportCsv(csvPath).IsOk());
  std::string want;
  exporting::AppendCsvHeading(want, exporting::CatalogueCaptions());
  for (int i = 230; i < 250; ++i)
    exporting::AppendCsvRecord(
        want, UtcLabelFromSeconds(m_frames[static_cast<std::size_t>(i)].timeMs / 1000),
        m_frames[static_cast<std::size_t>(i)].values, ',');
  QFile csv(csvPath);
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  EXPECT_EQ(csv.readAll().toStdString(), want);

  const QString pngPath = dir.filePath("view.png");
  ASSERT_TRUE(m_window->ExportPng(pngPath).IsOk());
  const QImage image(pngPath);
  EXPECT_EQ(image.size(), m_plot->size());

  const Status failed = m_window->ExportCsv(dir.filePath("missing/range.csv"));
  EXPECT_FALSE(failed.IsOk());
  EXPECT_TRUE(m_window->findChild<QLabel*>("HistoryStatus")->text().contains("missing/range.csv"));
}

int CountPixels(const QImage& image, const QRect& rect, const QColor& colour) {
  int count = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x)
      if (image.pixelColor(x, y) == colour) ++count;
  return count;
}

TEST_F(HistoryWindowTest, LimitLinesAreDrawnInTheirChannelsStrip) {
  m_window->SetView(m_frames[0].timeMs, m_frames[239].timeMs);
  m_plot->PrepareData();
  const StripData* strip = m_plot->Strip(0);
  ASSERT_TRUE(strip && strip->hasData);
  const QRect rect = m_plot->StripRect(0);
  const QColor red(210, 30, 30);
  EXPECT_EQ(CountPixels(m_plot->grab().toImage(), rect, red), 0);
  std::array<LimitLines, kChannelCount> limits{};
  limits[0].redHigh = (strip->min + strip->max) / 2;
  limits[0].yellowLow = strip->min;
  m_window->SetLimitLines(limits);
  EXPECT_GT(CountPixels(m_plot->grab().toImage(), rect, red), rect.width() / 2);
}

TEST_F(HistoryWindowTest, GapSettingBreaksThePaintedLine) {
  // Two passes 97 minutes apart in view: broken at the default gap, joined at a two-hour gap.
  m_window->SetView(m_frames[0].timeMs, m_frames[479].timeMs + 1);
  m_plot->PrepareData();
  EXPECT_EQ(m_plot->Strip(0)->segments.size(), 2u);
  m_window->SetGapSeconds(7200);
  m_plot->PrepareData();
  EXPECT_EQ(m_plot->Strip(0)->segments.size(), 1u);
  EXPECT_EQ(m_window->GapSeconds(), 7200);
}

// The mission line's beginning for a mission of `frames` frames.
QString MissionOf(std::size_t frames) { return QString("Mission: %1 frames").arg(frames); }

// How long a test waits for the window to notice a change it looks for once a second (a busy
// machine may delay it; a pass takes a second or two).
constexpr int kPatienceMs = 10000;

// Over the archive, frames imported by another program show by themselves without the view
// moving: the mission line counts them, and a spike among them inside the view stretches its
// strip (and so its value axis).
TEST(HistoryWindowOverArchive, FramesImportedElsewhereShowWithoutTheViewMoving) {
  std::vector<HistoryFrame> frames = SyntheticMission(1767225600000, 3, 240, 1000, 97 * 60000, 5);
  const auto source = testing::MakeArchiveSource(frames);
  const std::string path = static_cast<ArchiveHistorySource&>(*source).Path();
  HistoryWindow window(source.get());
  window.resize(1200, 800);
  window.show();
  HistoryPlot* plot = window.Plot();
  const auto* mission = window.findChild<QLabel*>("HistoryStatus");
  window.SetView(frames[240].timeMs, frames[479].timeMs + 1);
  const std::int64_t from = plot->ViewFrom(), to = plot->ViewTo();
  plot->PrepareData();
  ASSERT_NE(plot->Strip(0), nullptr);
  const double highest = plot->Strip(0)->max;
  EXPECT_TRUE(mission->text().startsWith(MissionOf(frames.size())))
      << mission->text().toStdString();

  // Between two frames of the pass in view, far above the rest: the greatest value it can carry.
  std::vector<HistoryFrame> spike{frames[300]};
  spike[0].timeMs += 500;
  spike[0].values[0] = 1e9;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      testing::WriteArchiveFrames(path, spike);
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  EXPECT_TRUE(WaitFor([&] { return mission->text().startsWith(MissionOf(frames.size() + 1)); },
                      kPatienceMs))
      << mission->text().toStdString();
  EXPECT_EQ(plot->ViewFrom(), from);
  EXPECT_EQ(plot->ViewTo(), to);
  plot->PrepareData();
  ASSERT_NE(plot->Strip(0), nullptr);
  EXPECT_GT(plot->Strip(0)->max, highest + 1);
}

// Home over a view that is the whole mission already reads the archive again: a frame another
// program wrote shows at once, and the value axis fits it.
TEST(HistoryWindowOverArchive, HomeOnTheWholeMissionReadsTheArchiveAgain) {
  std::vector<HistoryFrame> frames = SyntheticMission(1767225600000, 3, 240, 1000, 97 * 60000, 7);
  const auto source = testing::MakeArchiveSource(frames);
  const std::string path = static_cast<ArchiveHistorySource&>(*source).Path();
  HistoryWindow window(source.get());
  window.resize(1200, 800);
  window.show();
  window.SetShownChannels({0});
  HistoryPlot* plot = window.Plot();
  const std::int64_t from = plot->ViewFrom(), to = plot->ViewTo();
  plot->PrepareData();
  ASSERT_NE(plot->Strip(0), nullptr);
  const double highest = plot->Strip(0)->max;

  std::vector<HistoryFrame> spike{frames[300]};
  spike[0].timeMs += 500;
  spike[0].values[0] = 1e9;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      testing::WriteArchiveFrames(path, spike);
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // No event has run since: only Home can have read the new frame.
  QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
  QApplication::sendEvent(plot, &home);
  EXPECT_EQ(plot->ViewFrom(), from);
  EXPECT_EQ(plot->ViewTo(), to);
  plot->PrepareData();
  ASSERT_NE(plot->Strip(0), nullptr);
  EXPECT_GT(plot->Strip(0)->max, highest + 1);
  EXPECT_TRUE(
      window.findChild<QLabel*>("HistoryStatus")->text().startsWith(MissionOf(frames.size() + 1)))
      << window.findChild<QLabel*>("HistoryStatus")->text().toStdString();
}

// A window over an archive it cannot read shows the mission by itself once it can: opened
// while another program holds the file locked (longer than a read waits), and after the file
// was deleted under it and another archive put in its place.
TEST(HistoryWindowOverArchive, ShowsTheMissionAgainByItselfAfterAFailure) {
  std::vector<HistoryFrame> frames = SyntheticMission(1767225600000, 2, 240, 1000, 97 * 60000, 6);
  const auto source = testing::MakeArchiveSource(frames);
  const std::string path = static_cast<ArchiveHistorySource&>(*source).Path();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);

  HistoryWindow window(source.get());
  window.resize(1200, 800);
  window.show();
  const auto* mission = window.findChild<QLabel*>("HistoryStatus");
  EXPECT_TRUE(mission->text().contains("locked by another program"))
      << mission->text().toStdString();
  // Still locked a while later: still told, not a mission read by chance.
  EXPECT_FALSE(WaitFor([&] { return mission->text().startsWith("Mission: 480"); }, 1500));
  EXPECT_TRUE(mission->text().contains("locked by another program"))
      << mission->text().toStdString();
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_TRUE(
      WaitFor([&] { return mission->text().startsWith(MissionOf(frames.size())); }, kPatienceMs))
      << mission->text().toStdString();
  EXPECT_EQ(window.Plot()->Extent().frames, static_cast<std::int64_t>(frames.size()));

  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  EXPECT_TRUE(WaitFor([&] { return mission->text().contains("no archive yet"); }, kPatienceMs))
      << mission->text().toStdString();
  std::vector<HistoryFrame> next =
      SyntheticMission(1767225600000 + 30 * 86400000LL, 3, 240, 1000, 97 * 60000, 7);
  testing::WriteArchiveFrames(path, next);
  EXPECT_TRUE(
      WaitFor([&] { return mission->text().startsWith(MissionOf(next.size())); }, kPatienceMs))
      << mission->text().toStdString();
  EXPECT_EQ(window.Plot()->Extent().firstMs, next.front().timeMs);
}

}  // namespace
}  // namespace kestul::ui
