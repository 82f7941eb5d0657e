// The window's record model: what it tells its parts while a selection of files is read, and
// the record put on display by a part that is not the record view.
#include <QTemporaryDir>

#include "ui_test_util.h"

namespace kestul::uitest {
namespace {

TEST(RecordModel, TellsTheResetThenTheRecordsOfEachFileRead) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString a = dir.filePath("a.kss");
  const QString b = dir.filePath("b.kss");
  WriteFile(
      a, KissCapture({{TimestampOf(0), TelemetryFrame({})}, {TimestampOf(1), TelemetryFrame({})}}));
  WriteFile(b, KissCapture({{TimestampOf(2), TelemetryFrame({})},
                            {TimestampOf(3), TelemetryFrame({})},
                            {TimestampOf(4), TelemetryFrame({})}}));
  Window w = MakeWindow();
  ui::RecordModel& model = w.form->State();
  QStringList told;
  QObject::connect(&model, &ui::RecordModel::RecordsReset, &model, [&] { told << "reset"; });
  QObject::connect(&model, &ui::RecordModel::RecordsAdded, &model, [&](int first, int last) {
    told << QString("added %1..%2").arg(first).arg(last);
  });
  w.form->LoadFiles({b, a});
  EXPECT_EQ(told.join(", ").toStdString(), "reset, added 1..2, added 3..5");

  // Loaded again: the count starts afresh.
  told.clear();
  w.form->LoadFiles({a});
  EXPECT_EQ(told.join(", ").toStdString(), "reset, added 1..2");
}

TEST(RecordModel, RecordPutOnDisplayMovesTheScrollBarAsFarAsItGoes) {
  Window w = MakeWindow();
  ui::Form1& form = *w.form;
  form.State().table.Reset();
  for (int i = 0; i < 3; ++i) PutRecord(form, TimestampOf(i), {{0, i + 1.0}});
  form.Charts().SelectChannel(0);
  for (const auto& [asked, shown] : {std::pair{2, 2}, std::pair{3, 3}, std::pair{7, 3}}) {
    form.State().SetCurrentRecord(asked);
    EXPECT_EQ(El(form).HScroll1->value(), shown) << asked;
    EXPECT_EQ(form.State().CurrentRecord(), shown) << asked;
    EXPECT_EQ(El(form).Text2->text().toStdString(), "#" + std::to_string(shown) + " / 3");
  }
  El(form).HScroll1->setValue(1);
  EXPECT_EQ(form.State().CurrentRecord(), 1);
  EXPECT_EQ(El(form).Text1[0]->text(), "1.00");
}

}  // namespace
}  // namespace kestul::uitest
