// The converter is started with an argument list, never through a shell, so a path with
// spaces or shell characters reaches it as the one argument it is. The window does not wait
// for the conversion but hears how it ended: "converted and saved" is said only when the
// converter exited well and the PNG is there; a failed conversion is told in Text4.
//
// A converter deletes its BMP when it is done. A new picture of the same name while the one
// before is still being converted would be that BMP, deleted unconverted: the new shot waits
// a moment for the converter, and is refused with a message when it is still at work.
#include "screenshot_command.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QImageWriter>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <filesystem>
#include <system_error>

#include "capture_surface.h"
#include "export/file_writer.h"
#include "export/output_paths.h"
#include "form1.h"
#include "image_converter.h"
#include "user_dialogs.h"

namespace kestul::ui {
namespace {

// How long a new shot waits for the converter of an earlier picture of the same name.
constexpr int kBusyConverterWaitMs = 1000;

bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// The image as BMP bytes, or the reason why not.
bool EncodeBmp(const QImage& image, QByteArray& bytes, QString& reason) {
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly)) {
    reason = buffer.errorString();
    return false;
  }
  QImageWriter writer(&buffer, "bmp");
  if (!writer.write(image)) {
    reason = writer.errorString();
    return false;
  }
  return true;
}

}  // namespace

QString ScreenshotCommand::ConverterProgram() const {
  return m_converter.isEmpty() ? FindImageConverter(m_form.ProgramFolder()) : m_converter;
}

void ScreenshotCommand::TakeScreenshot() {
  Form1& f = m_form;
  // The button is hidden while a shot is taken, but a second call can come in while events
  // run inside the first.
  if (m_taking || f.IsLoading()) return;
  const auto bmpPath = exporting::ScreenshotPath(f.State().ImagePath, f.State().InputPath);
  if (!bmpPath) {
    f.Text4->setText("no input file");
    return;
  }
  const QString shownPath = QFile::decodeName(bmpPath->c_str());
  for (ConverterRun* earlier : f.findChildren<ConverterRun*>()) {
    if (earlier->BmpPath() != *bmpPath || !earlier->IsRunning()) continue;
    if (!earlier->WaitForEnd(kBusyConverterWaitMs)) {
      f.Text4->setText(shownPath + " not taken: the picture before is still being converted");
      return;
    }
  }
  m_taking = true;

  // Hide the two controls and let the window repaint without them. Each gets back the state
  // it had: a button hidden by the settings file stays hidden.
  const bool check1Hidden = f.Check1->isHidden();
  const bool command1Hidden = f.Command1->isHidden();
  // A hidden control hands its focus on to the next one, and the status line would take it
  // with all its text selected, on the picture too: the inner area holds it meanwhile.
  const QPointer<QWidget> focused = QApplication::focusWidget();
  const bool focusMoves = focused == f.Check1 || focused == f.Command1;
  if (focusMoves) m_client.setFocus(Qt::OtherFocusReason);
  f.Check1->hide();
  f.Command1->hide();
  QCoreApplication::processEvents();
  m_client.repaint();

  // The inner area below the menu bar, as it shows now, into the capture surface's image.
  // Grabbing delivers pending resize events, which may give the surface a new image, so the
  // copy is taken before anything paints on that image.
  f.FitCaptureSurface();
  const QPixmap copy = m_client.grab(QRect(QPoint(0, 0), f.Picture2->size()));
  f.Picture2->SetKeepsImage(true);  // the image has the surface's size from here on
  {
    QPainter painter(&f.Picture2->Image());
    painter.drawPixmap(QRect(QPoint(0, 0), f.Picture2->Image().size()), copy);
  }
  f.Picture2->update();

  QByteArray bytes;
  QString reason;
  bool saved = EncodeBmp(f.Picture2->Image(), bytes, reason);
  if (saved) {
    const Status written = exporting::WriteFileAtomically(
        *bmpPath, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    saved = written.IsOk();
    if (!saved) reason = QString::fromLocal8Bit(written.Reason().c_str());
  }
  f.Text4->setText(saved ? shownPath + " saved" : shownPath + " could not be written: " + reason);

  f.Check1->setHidden(check1Hidden);
  f.Command1->setHidden(command1Hidden);
  if (focusMoves && focused && focused->isVisible()) focused->setFocus(Qt::OtherFocusReason);
  m_taking = false;
  if (saved) StartConverter(*bmpPath);
}

void ScreenshotCommand::StartConverter(const std::string& bmpPath) {
  Form1& f = m_form;
  const QString shownBmp = QFile::decodeName(bmpPath.c_str());
  ConverterRun* converter = ConverterRun::Start(ConverterProgram(), bmpPath, &f);
  if (converter == nullptr) {
    m_dialogs.ShowMessage(&f, "Error", "nconvert.exe not found", QMessageBox::Information);
    return;
  }
  // The converter writes the PNG beside the BMP, the name's extension replaced.
  const std::string pngPath = exporting::ReplaceExtension(bmpPath, "png");
  // The window is the receiver: a window that goes hears no more of its converters.
  QObject::connect(
      converter, &ConverterRun::Ended, &f, [&f, converter, shownBmp, pngPath](bool exitedWell) {
        if (exitedWell && IsRegularFile(pngPath)) {
          f.Text4->setText(QFile::decodeName(pngPath.c_str()) + " converted and saved");
        } else {
          f.Text4->setText(shownBmp + " saved; conversion failed");
        }
        converter->deleteLater();
      });
}

}  // namespace kestul::ui
