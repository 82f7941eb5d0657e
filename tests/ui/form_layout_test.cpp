// The main window's layout, captions, menus and start-up state.
#include <QAction>
#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSet>
#include <algorithm>
#include <tuple>
#include <vector>

#include "charts/channel_chart.h"
#include "exports/capture_surface.h"
#include "records/lamp_shape.h"
#include "tab_container.h"
#include "ui_test_util.h"

namespace kestul::uitest {
namespace {

// Looks up a child by type and object name and records a non-fatal failure if it is missing. It
// still returns nullptr then, so callers that dereference check with ASSERT first.
template <typename T = QWidget>
T* Find(const ui::Form1& form, const QString& name) {
  T* widget = form.findChild<T*>(name);
  EXPECT_NE(widget, nullptr) << name.toStdString();
  return widget;
}

// Place of a widget within `container`, in pixels.
QRect PlaceIn(const QWidget* widget, const QWidget* container) {
  // mapTo needs `container` to be an ancestor of `widget`. The rectangle pairs the widget's
  // top-left in the container's coordinates with its own size.
  return QRect(widget->mapTo(container, QPoint(0, 0)), widget->size());
}

TEST(FormLayout, WindowIsFixedAndHasTheInnerAreaBelowTheMenuBar) {
  Window w = MakeWindow();
  ui::Form1& form = *w.form;
  form.show();
  QApplication::processEvents();
  EXPECT_EQ(form.windowTitle(), "KESTUL Telemetry Decoder (ZORBE)");
  // Equal minimum and maximum sizes fix the window's size.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);
  const QWidget* client = form.centralWidget();
  EXPECT_EQ(client->size(), QSize(720, 601));
  EXPECT_EQ(client->y(), form.menuBar()->height());
  // The total height is the 601 pixels of the inner area plus the menu bar, whatever height the
  // menu bar gets.
  EXPECT_EQ(form.height(), 601 + form.menuBar()->height());
  EXPECT_EQ(client->palette().color(QPalette::Window), QColor(240, 240, 240));
  const QIcon icon = form.windowIcon();
  EXPECT_FALSE(icon.isNull());
  // Only the first size the icon offers is checked.
  EXPECT_EQ(icon.availableSizes().value(0), QSize(64, 55));
}

TEST(FormLayout, ElementsOfTheWindowAtTheirPlaces) {
  Window w = MakeWindow();
  const ui::Form1& form = *w.form;
  const QWidget* client = form.centralWidget();
  // The chart and "B" are placed relative to Frame1; all other elements relative to the inner
  // area.
  const QWidget* frame = Find(form, "Frame1");
  struct Case {
    const char* name;
    const QWidget* container;
    QRect place;
  };
  const Case cases[] = {
      {"SSTab1", client, {8, 8, 705, 209}},     {"Label3", client, {8, 224, 369, 17}},
      {"Label10", client, {504, 224, 209, 17}}, {"Frame1", client, {8, 248, 705, 313}},
      {"MSChart1", frame, {8, 16, 689, 289}},   {"Check1", frame, {664, 288, 25, 17}},
      {"Command1", client, {8, 568, 33, 21}},   {"Text4", client, {48, 568, 481, 19}},
      {"Text2", client, {552, 568, 73, 19}},    {"HScroll1", client, {632, 568, 81, 25}},
      {"Text5", client, {768, 328, 545, 265}},  {"List3", client, {784, 24, 537, 134}},
  };
  for (const Case& c : cases) {
    const QWidget* widget = Find(form, c.name);
    // PlaceIn would dereference a null pointer, so a missing widget ends the test here.
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(PlaceIn(widget, c.container), c.place) << c.name;
  }
  // Text5 and List3 lie beyond the inner area's right edge; Picture2 is hidden and, once
  // fitted, covers the inner area.
  EXPECT_GE(Find(form, "Text5")->x(), 720);
  EXPECT_GE(Find(form, "List3")->x(), 720);
  auto* picture = Find<ui::CaptureSurface>(form, "Picture2");
  EXPECT_TRUE(picture->isHidden());
  EXPECT_TRUE(picture->KeepsImage());
  w.form->show();
  QApplication::processEvents();
  // Once shown, Picture2 takes the inner area's full geometry but stays hidden.
  EXPECT_EQ(picture->geometry(), QRect(0, 0, 720, 601));
  EXPECT_TRUE(picture->isHidden());
}

TEST(FormLayout, ChannelRowsStandOnTheirTabsInThreeColumns) {
  Window w = MakeWindow();
  const ui::Form1& form = *w.form;
  const QWidget* tabs = Find(form, "SSTab1");
  struct Case {
    int channel;
    const char* page;
    int column;  // 0..2
    // The top is measured from SSTab1 itself, so it includes the height of the tab strip.
    int top;     // pixels from the container's top, tab strip included
  };
  const Case cases[] = {
      {0, "SSTab1_OBC", 0, 32},     {2, "SSTab1_OBC", 2, 32},     {13, "SSTab1_OBC", 1, 96},
      {26, "SSTab1_OBC", 2, 160},   {30, "SSTab1_OBC", 0, 184},   {32, "SSTab1_OBC", 2, 184},
      {27, "SSTab1_Status", 0, 32}, {29, "SSTab1_Status", 2, 32}, {33, "SSTab1_ADCS", 0, 32},
      {44, "SSTab1_ADCS", 2, 80},   {45, "SSTab1_ADCS", 0, 96},   {46, "SSTab1_ADCS", 1, 96},
  };
  // Columns are 232 pixels apart. In each row the value box is 136 pixels right of the option
  // button and the unit 56 pixels right of the box, e.g. 8, 144, 200.
  const int optionLeft[] = {8, 240, 472};
  const int boxLeft[] = {144, 376, 608};
  const int unitLeft[] = {200, 432, 664};
  for (const Case& c : cases) {
    const QString k = QString::number(c.channel);
    const QWidget* option = Find(form, "Option1_" + k);
    const QWidget* box = Find(form, "Text1_" + k);
    const QWidget* unit = Find(form, "Label2_" + k);
    ASSERT_TRUE(option && box && unit);
    EXPECT_EQ(option->parentWidget()->objectName(), c.page) << c.channel;
    // Button, box and unit share one top, although their heights are 17, 19 and 17.
    EXPECT_EQ(PlaceIn(option, tabs), QRect(optionLeft[c.column], c.top, 129, 17)) << c.channel;
    EXPECT_EQ(PlaceIn(box, tabs), QRect(boxLeft[c.column], c.top, 49, 19)) << c.channel;
    EXPECT_EQ(PlaceIn(unit, tabs), QRect(unitLeft[c.column], c.top, 25, 17)) << c.channel;
  }
  // The tabs hold 30, 3 and 14 channel rows.
  EXPECT_EQ(Find(form, "SSTab1_OBC")->findChildren<QRadioButton*>().size(), 30);
  EXPECT_EQ(Find(form, "SSTab1_Status")->findChildren<QRadioButton*>().size(), 3);
  EXPECT_EQ(Find(form, "SSTab1_ADCS")->findChildren<QRadioButton*>().size(), 14);
  // The mode boxes are taller and use the narrow face, so that the longest names fit.
  for (int k : {6, 7}) {
    const auto* box = Find<QLineEdit>(form, "Text1_" + QString::number(k));
    EXPECT_EQ(box->size(), QSize(49, 22));
    EXPECT_EQ(QFontInfo(box->font()).family(), "Liberation Sans Narrow");
    // Each name must fit in the box's width less 6 pixels, measured with the box's own font.
    for (const char* name : {"TIMEOUT", "LOWVOLT", "PHASE3", "LOWPWR", "DEPLOY"})
      EXPECT_LE(box->fontMetrics().horizontalAdvance(name), box->width() - 6) << name;
  }
  // The static_cast relies on SSTab1 being a TabContainer. At start the first tab is current.
  const auto* tab = static_cast<const ui::TabContainer*>(tabs);
  EXPECT_EQ(tab->CurrentIndex(), 0);
}

TEST(FormLayout, LampsStandInFourColumnsOnTheStatusTab) {
  Window w = MakeWindow();
  const ui::Form1& form = *w.form;
  const QWidget* tabs = Find(form, "SSTab1");
  struct Case {
    int lamp;
    QRect shape;
    QRect label;
  };
  const Case cases[] = {
      {0, {8, 72, 25, 9}, {40, 72, 113, 17}},       {7, {8, 184, 25, 9}, {40, 184, 113, 17}},
      {8, {176, 72, 25, 9}, {208, 72, 113, 17}},    {15, {176, 184, 25, 9}, {208, 184, 113, 17}},
      {23, {344, 184, 25, 9}, {376, 184, 113, 17}}, {24, {504, 72, 25, 9}, {536, 72, 113, 17}},
      {25, {504, 88, 25, 9}, {536, 88, 113, 17}},
  };
  for (const Case& c : cases) {
    const QString j = QString::number(c.lamp);
    const QWidget* shape = Find(form, "Shape1_" + j);
    const QWidget* label = Find(form, "Label_Status_" + j);
    ASSERT_TRUE(shape && label);
    // The lamp shapes lie on the Status tab, with the label 32 pixels right of the shape.
    EXPECT_EQ(shape->parentWidget()->objectName(), "SSTab1_Status");
    EXPECT_EQ(PlaceIn(shape, tabs), c.shape) << c.lamp;
    EXPECT_EQ(PlaceIn(label, tabs), c.label) << c.lamp;
  }
  QMap<int, int> perColumn;
  // The lamps are grouped by x. QMap orders its keys, so the values run from the leftmost column:
  // 8, 8, 8 and 2, which is 26 lamps.
  for (const ui::LampShape* lamp : form.findChildren<ui::LampShape*>()) ++perColumn[lamp->x()];
  EXPECT_EQ(perColumn.values(), (QList<int>{8, 8, 8, 2}));
}

TEST(FormLayout, CataloguePutsCaptionsUnitsAndLampLabelsOnTheWindow) {
  Window w = MakeWindow();
  ui::Form1& form = *w.form;
  auto check = [&form] {
    EXPECT_EQ(El(form).Option1[0]->text(), "Battery Volt");
    EXPECT_EQ(El(form).Option1[21]->text(), "Solar Curr +Yi");
    EXPECT_EQ(El(form).Option1[22]->text(), "Solar Curr +Yi");
    EXPECT_EQ(El(form).Option1[28]->text(), "Att Est. Mode");
    // 11 channels have no unit; every other channel's unit label has text.
    const QSet<int> withoutUnit = {6, 7, 9, 10, 11, 12, 13, 14, 27, 28, 29};
    for (int k = 0; k < kChannelCount; ++k) {
      EXPECT_EQ(El(form).Label2[static_cast<std::size_t>(k)]->text().isEmpty(),
                withoutUnit.contains(k))
          << k;
    }
    EXPECT_EQ(El(form).Label2[38]->text(), QString::fromUtf8("\u00b0/s"));
    EXPECT_EQ(El(form).Label2[40]->text(), QString::fromUtf8("\u00b0"));
    EXPECT_EQ(El(form).Label2[39]->text(), "rpm");
    EXPECT_EQ(El(form).Label_Status[11]->text(), "UlG");
    // These lamp labels keep a trailing space, and the window must not strip it.
    for (int j : {12, 20, 21, 23})
      EXPECT_TRUE(El(form).Label_Status[static_cast<std::size_t>(j)]->text().endsWith(' ')) << j;
    EXPECT_EQ(El(form).Label_Status[12]->text(), "Iridium 27V ");
    EXPECT_EQ(El(form).Label_Status[25]->text(), "Platform I2C");
  };
  // The catalogue is already applied once the window is made. Applying it again must leave every
  // text as it was.
  check();
  form.ApplyChannelCatalogue();
  check();
}

TEST(FormLayout, MenusHaveTheirCaptionsAndInfoIsACommandOnTheBar) {
  Window w = MakeWindow();
  ui::Form1& form = *w.form;
  QStringList bar;
  for (const QAction* action : form.menuBar()->actions()) bar << action->text();
  EXPECT_EQ(bar, (QStringList{"File", "TLM File", "Info"}));
  // Info is an action on the bar itself, with no menu behind it.
  EXPECT_EQ(form.menuBar()->actions()[2]->menu(), nullptr);
  EXPECT_EQ(form.menuBar()->actions()[2]->objectName(), "MnuInfo");
  // Besides collecting the captions, the lambda requires every item to have no separator and no
  // shortcut.
  auto items = [](const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions()) {
      EXPECT_FALSE(action->isSeparator());
      EXPECT_TRUE(action->shortcut().isEmpty());
      texts << action->text();
    }
    return texts;
  };
  EXPECT_EQ(items(Find<QMenu>(form, "MnuFile")),
            (QStringList{"Open KISS File", "Open SatNOGS CSV", "Connect to KISS TNC...",
                         "Mission History...", "Fetch from SatNOGS DB...", "Load Limits...",
                         "Out of Limits...", "Limit Lines", "Exit"}));
  EXPECT_EQ(items(Find<QMenu>(form, "MnuSettings")),
            (QStringList{"Write CSV File", "Write JSON Lines File", "Write TLM File"}));
  EXPECT_EQ(El(form).MenuFileOpen->objectName(), "MenuFileOpen");
  EXPECT_EQ(El(form).MnuOpenCSV->objectName(), "MnuOpenCSV");
  EXPECT_EQ(El(form).MnuConnectTnc->objectName(), "MnuConnectTnc");
  EXPECT_EQ(El(form).WriteTLMFile->objectName(), "WriteTLMFile");
}

TEST(FormLayout, StartStateAndFonts) {
  Window w = MakeWindow();
  ui::Form1& form = *w.form;
  for (int k = 0; k < kChannelCount; ++k) {
    const QLineEdit* box = El(form).Text1[static_cast<std::size_t>(k)];
    EXPECT_TRUE(box->text().isEmpty());
    EXPECT_TRUE(box->isReadOnly());
    // Only the value box of channel 5 has a white ground; all others are grey (240, 240, 240).
    EXPECT_EQ(box->palette().color(QPalette::Base),
              k == 5 ? QColor(255, 255, 255) : QColor(240, 240, 240))
        << k;
  }
  for (const ui::LampShape* lamp : El(form).Shape1) {
    EXPECT_EQ(lamp->GetFillStyle(), ui::LampShape::FillStyle::kTransparent);
  }
  EXPECT_TRUE(El(form).Label3->text().isEmpty());
  EXPECT_TRUE(El(form).Label10->text().isEmpty());
  EXPECT_TRUE(El(form).Text2->text().isEmpty());
  EXPECT_TRUE(El(form).Text4->text().isEmpty());
  EXPECT_TRUE(El(form).Frame1->title().isEmpty());
  EXPECT_TRUE(El(form).Check1->isChecked());
  EXPECT_EQ(El(form).Check1->text(), "B");
  EXPECT_EQ(El(form).Command1->text(), "S");
  EXPECT_FALSE(El(form).Command1->isHidden());
  // The scroll bar starts at 1, the number of the first record.
  EXPECT_EQ(El(form).HScroll1->minimum(), 1);
  EXPECT_EQ(El(form).HScroll1->value(), 1);
  EXPECT_EQ(El(form).MSChart1->toolTip(), "graphical value");
  EXPECT_EQ(form.Charts().SelectedChannel(), 0);
  // Before any load the table holds no record count.
  EXPECT_FALSE(form.State().table.HasRecordCount());
  EXPECT_EQ(El(form).Text4->palette().color(QPalette::Text), QColor(128, 128, 128));
  EXPECT_EQ(El(form).Text2->alignment() & Qt::AlignRight, Qt::AlignRight);
  EXPECT_TRUE(QString::fromStdString(form.Screenshot().ImagePath()).endsWith('/'));

  EXPECT_EQ(QFontInfo(El(form).Label10->font()).family(), "Liberation Sans");
  EXPECT_TRUE(El(form).Label3->font().bold());
  EXPECT_EQ(El(form).Label3->font().pixelSize(), 11);
  EXPECT_EQ(El(form).Frame1->font().pixelSize(), 13);
  EXPECT_TRUE(El(form).Frame1->font().bold());
  EXPECT_EQ(QFontInfo(El(form).Text5->font()).family(), "Liberation Mono");
  EXPECT_TRUE(El(form).Text5->font().bold());
  EXPECT_TRUE(El(form).List3->isSortingEnabled());
}

// Tab goes from the tab strip through each tab's rows, top to bottom and left to right (the
// option button before its value box), then to the chart, "B", "S" and the bottom bar.
TEST(FormLayout, TabOrderFollowsTheRowsThenTheBottomBar) {
  Window w = MakeWindow();
  const ui::Form1& form = *w.form;
  struct Place {
    int page;
    QPoint at;
    QString name;
  };
  std::vector<Place> rows;
  const QStringList pages = {"SSTab1_OBC", "SSTab1_Status", "SSTab1_ADCS"};
  for (const QString& prefix : {QString("Option1_"), QString("Text1_")}) {
    for (int k = 0; k < kChannelCount; ++k) {
      const QWidget* widget = Find(form, prefix + QString::number(k));
      ASSERT_NE(widget, nullptr);
      // Each row is keyed by its page's index and its position on that page. Sorting by page, then
      // y, then x puts an option button before its value box in the same row.
      rows.push_back({static_cast<int>(pages.indexOf(widget->parentWidget()->objectName())),
                      widget->pos(), widget->objectName()});
    }
  }
  std::sort(rows.begin(), rows.end(), [](const Place& a, const Place& b) {
    return std::tuple(a.page, a.at.y(), a.at.x()) < std::tuple(b.page, b.at.y(), b.at.x());
  });
  // The chain begins at the tab strip, whose object name is SSTab1_Tabs.
  QStringList expected = {"SSTab1_Tabs"};
  for (const Place& place : rows) expected << place.name;
  expected << "MSChart1"
           << "Check1"
           << "Command1"
           << "Text4"
           << "Text2";
  // The window's own elements that Tab stops at, in the order of the focus chain.
  QStringList chain;
  // Walks the focus chain once round, back to the form. Only widgets that take Tab focus and are
  // named in `expected` are kept, so other widgets in the chain do not matter. Joined strings give
  // a readable difference on failure.
  for (QWidget* widget = form.nextInFocusChain(); widget != &form;
       widget = widget->nextInFocusChain()) {
    if ((widget->focusPolicy() & Qt::TabFocus) && expected.contains(widget->objectName())) {
      chain << widget->objectName();
    }
  }
  EXPECT_EQ(chain.join(' ').toStdString(), expected.join(' ').toStdString());
}

// "B" stands over the chart's lower right corner on a grey ground of its own: where neither
// its box nor its caption is drawn, the chart does not show through.
TEST(FormLayout, CheckBoxBHasAGreyGround) {
  Window w = MakeWindow();
  ui::Form1& form = *w.form;
  form.State().table.Reset();
  // 40 records give the chart something drawn under "B".
  for (int i = 0; i < 40; ++i) PutRecord(form, TimestampOf(i), {}, 5.0);
  form.show();
  form.Charts().SelectChannel(0);
  QApplication::processEvents();
  QWidget* client = form.centralWidget();
  // The grab covers the inner area. QRect's bottomRight is (x + w - 1, y + h - 1), so all four
  // corners tested lie inside the box.
  const QImage image = client->grab().toImage();
  const QRect box = PlaceIn(El(form).Check1, client);
  ASSERT_EQ(box.size(), QSize(25, 17));
  for (const QPoint corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
    EXPECT_EQ(image.pixelColor(corner), QColor(240, 240, 240)) << corner.x() << "," << corner.y();
}

// A press and release anywhere on an option button, not only on its circle and caption,
// chooses the channel.
TEST(FormLayout, ClickAnywhereOnTheOptionButtonChoosesTheChannel) {
  Window w = MakeWindow();
  ui::Form1& form = *w.form;
  form.show();
  QApplication::processEvents();
  const int k = 4;
  QRadioButton* option = El(form).Option1[k];
  ASSERT_EQ(option->width(), 129);
  // Points from near the left edge to 2 pixels before the right edge, including the middle at 64,
  // lie well beyond a small circle and short caption.
  for (const int x : {6, 40, option->width() / 2, option->width() - 2}) {
    // Channel 0 is chosen again, so each click starts with option 4 unchecked.
    form.Charts().SelectChannel(0);
    ASSERT_FALSE(option->isChecked());
    const QPoint at(x, option->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, option->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(option, &press);
    // The release event reports no buttons held, as after a real left click.
    QMouseEvent release(QEvent::MouseButtonRelease, at, option->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(option, &release);
    EXPECT_EQ(form.Charts().SelectedChannel(), k) << x;
    EXPECT_TRUE(option->isChecked()) << x;
  }
}

// Tool tips say what "S", "B" and a Shift choice do; value boxes and lamps carry names that
// a screen reader can read out with their values.
TEST(FormLayout, ToolTipsAndAccessibleNames) {
  Window w = MakeWindow();
  ui::Form1& form = *w.form;
  EXPECT_EQ(El(form).Command1->toolTip(), "Screenshot");
  EXPECT_EQ(El(form).Check1->toolTip(), "Bars or lines");
  struct Case {
    int channel;
    QString toolTip;
    QString boxName;
  };
  // A box's name is the caption with the unit in parentheses, or the caption alone when there is
  // no unit. The tool tip is empty for a channel without a partner.
  const Case cases[] = {
      {2, "Shift or right button: chart with Reg 5V Curr", "Battery Curr (mA)"},
      {4, "Shift or right button: chart with Battery Curr", "Reg 5V Curr (mA)"},
      {13, "Shift or right button: chart with OBC TC valid", "Systems on"},
      {17, "Shift or right button: chart with Solar Curr +Xo", "Solar Curr -Yi (mA)"},
      {0, "", "Battery Volt (V)"},
      {38, "", QString::fromUtf8("Ang Rate Y (\u00b0/s)")},
  };
  for (const Case& c : cases) {
    const auto k = static_cast<std::size_t>(c.channel);
    EXPECT_EQ(El(form).Option1[k]->toolTip(), c.toolTip) << c.channel;
    EXPECT_EQ(El(form).Text1[k]->accessibleName(), c.boxName) << c.channel;
  }
  int withPartner = 0;
  for (int k = 0; k < kChannelCount; ++k) {
    const auto index = static_cast<std::size_t>(k);
    EXPECT_FALSE(El(form).Text1[index]->accessibleName().isEmpty()) << k;
    if (!El(form).Option1[index]->toolTip().isEmpty()) ++withPartner;
  }
  // 14 of the 47 channels name a partner chart.
  EXPECT_EQ(withPartner, 14);

  // Lamps: the label as name, on or off as description once a record is there.
  form.State().table.Reset();
  PutRecord(form, TimestampOf(0), {{kSystemsOnChannel, 5.0}});
  form.Charts().SelectChannel(5);
  for (std::size_t j = 0; j < El(form).Shape1.size(); ++j) {
    EXPECT_EQ(El(form).Shape1[j]->accessibleName(), El(form).Label_Status[j]->text()) << j;
    EXPECT_EQ(El(form).Shape1[j]->accessibleDescription(), j == 0 || j == 2 ? "on" : "off") << j;
  }
  // The accessible name keeps the label's trailing space.
  EXPECT_EQ(El(form).Shape1[12]->accessibleName(), "Iridium 27V ");
}

}  // namespace
}  // namespace kestul::uitest
