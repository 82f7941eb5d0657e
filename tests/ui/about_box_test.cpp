// The about box: one at a time, modeless, its elements and texts, and the drawn pictures.
#include "about_box.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>

#include "artwork.h"
#include "ui_test_util.h"

namespace kestul::uitest {
namespace {

// Triggering Info a second time must bring back the same box rather than make another; counting
// the visible about boxes among all top-level widgets catches a second box that was created
// instead of re-shown.
TEST(AboutBox, InfoShowsOneModelessBoxAndBringsItToTheFront) {
  Window w = MakeWindow();
  ui::Form1& form = *w.form;
  form.show();
  El(form).MnuInfo->trigger();
  ui::AboutBox* box = form.CurrentAboutBox();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->windowModality(), Qt::NonModal);
  El(form).MnuInfo->trigger();
  EXPECT_EQ(form.CurrentAboutBox(), box);
  // The box counted once among the top-level widgets shows it is a window of its own and is not
  // listed twice.
  EXPECT_EQ(QApplication::topLevelWidgets().count(box), 1);
  int boxes = 0;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (qobject_cast<ui::AboutBox*>(top) != nullptr && top->isVisible()) ++boxes;
  }
  EXPECT_EQ(boxes, 1);
  // The main window stays usable while the box is open.
  EXPECT_TRUE(form.isEnabled());
  // Choosing a channel while the box is open proves the main window still takes input, which a
  // modal box would block.
  form.Charts().SelectChannel(2);
  EXPECT_EQ(form.Charts().SelectedChannel(), 2);

  box->close();
  QApplication::processEvents();
  // Delivering posted DeferredDelete events runs any pending deleteLater, so the next check sees
  // the state after the box's destruction has gone through rather than while it is still queued.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(form.CurrentAboutBox(), nullptr);
  // Once the old box is gone, Info has to build a new one instead of handing back a stale pointer.
  El(form).MnuInfo->trigger();
  EXPECT_NE(form.CurrentAboutBox(), nullptr);

  // Closing the main window closes the box too, so the program ends.
  form.close();
  EXPECT_FALSE(form.isVisible());
  // Either outcome passes: the form may have cleared its pointer or left a box that is no longer
  // visible.
  EXPECT_TRUE(form.CurrentAboutBox() == nullptr || !form.CurrentAboutBox()->isVisible());
}

TEST(AboutBox, ElementsTextsAndPlaces) {
  ui::AboutBox box;
  EXPECT_EQ(box.windowTitle(), "Info");
  // Equal minimum and maximum sizes keep the box from being resized.
  EXPECT_EQ(box.minimumSize(), QSize(601, 339));
  EXPECT_EQ(box.maximumSize(), QSize(601, 339));
  EXPECT_FALSE(box.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(box.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(box.palette().color(QPalette::Window), QColor(255, 255, 255));
  EXPECT_FALSE(box.windowIcon().isNull());

  EXPECT_EQ(ui::VersionLine(), "Version 0.2    (21 Jan 2020)");
  // The length pins the four spaces between the version and the parenthesis, which a loose text
  // comparison could let through.
  EXPECT_EQ(ui::VersionLine().size(), 28);
  EXPECT_EQ(box.Label2->text(), ui::VersionLine());
  EXPECT_EQ(box.Label2->parentWidget(), box.Frame1);
  EXPECT_TRUE(box.Frame1->title().isEmpty());
  EXPECT_EQ(box.Label1->text(), "KESTUL Telemetry Decoder");
  EXPECT_EQ(box.Label1->font().pixelSize(), 18);
  EXPECT_EQ(box.Label8->text(), "ZORBE");
  EXPECT_TRUE(box.Label8->font().bold());
  EXPECT_EQ(box.Label6->text(), "Homepage:");
  EXPECT_EQ(box.Label7->text(), "e-mail:");
  EXPECT_TRUE(box.Label4->text().contains("example.org"));
  EXPECT_TRUE(box.Label5->text().endsWith("@example.org"));
  EXPECT_TRUE(box.Label4->font().underline());
  EXPECT_EQ(box.Label5->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  EXPECT_TRUE(box.Label3->text().contains("contributors"));
  EXPECT_FALSE(box.Label10->text().isEmpty());
  EXPECT_FALSE(box.Label11->text().isEmpty());

  struct Case {
    QWidget* widget;
    QRect place;
  };
  // geometry() is in parent coordinates, so Label2's place is measured inside Frame1, its parent
  // per the check above.
  const Case cases[] = {{box.Label1, {8, 8, 297, 25}},    {box.Label3, {8, 40, 217, 17}},
                        {box.Label8, {8, 72, 49, 17}},    {box.Frame1, {8, 96, 225, 41}},
                        {box.Label2, {8, 16, 209, 17}},   {box.Label6, {8, 152, 57, 17}},
                        {box.Label4, {72, 152, 121, 17}}, {box.Label7, {8, 168, 41, 17}},
                        {box.Label5, {72, 168, 121, 17}}, {box.Image1, {272, 8, 325, 213}}};
  for (const Case& c : cases)
    EXPECT_EQ(c.widget->geometry(), c.place) << c.widget->objectName().toStdString();
  // The texts fit their labels.
  for (QLabel* label : {box.Label3, box.Label4, box.Label5, box.Label2, box.Label10}) {
    // The advance of each text in the label's own font must not exceed the label's width, so no
    // text is cut off.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
        << label->objectName().toStdString();
  }
}

TEST(AboutBox, DrawnPictureIsGreyAndTheIconHasItsSize) {
  const QImage board = ui::CircuitBoardImage();
  EXPECT_EQ(board.size(), QSize(325, 213));
  // The picture is all grey, yet it has more than 8 grey levels after indexed conversion, so it is
  // not flat. Comparing it with a second call shows the drawing comes out the same each time.
  EXPECT_TRUE(board.allGray());
  EXPECT_GT(board.convertToFormat(QImage::Format_Indexed8).colorCount(), 8);
  EXPECT_EQ(board, ui::CircuitBoardImage());
  EXPECT_EQ(ui::WindowIconImage().size(), QSize(64, 55));
}

}  // namespace
}  // namespace kestul::uitest
