// The screenshot button: a copy of the window's inner area, without the chart switch and the
// button itself, saved as a BMP named after the file read last and handed to the converter.
//
// The converter is started with an argument list, never through a shell, so a path with
// spaces or shell characters reaches it as the one argument it is. The window does not wait
// for the conversion but hears how it ended: a failed one is told in Text4.
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QImageWriter>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QPushButton>

#include "capture_surface.h"
#include "export/file_writer.h"
#include "export/output_paths.h"
#include "form1.h"
#include "image_converter.h"

namespace kestul::ui {
namespace {

// How long the window waits for the converter to be running (not for its work).
constexpr int kConverterStartMs = 10000;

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

QString Form1::ConverterProgram() const {
  return m_converter.isEmpty() ? FindImageConverter(m_programFolder) : m_converter;
}

void Form1::TakeScreenshot() {
  // The button is hidden while a shot is taken, but a second call can come in while events
  // run inside the first.
  if (m_takingScreenshot) return;
  const auto bmpPath = exporting::ScreenshotPath(m_state.ImagePath, m_state.InputPath);
  if (!bmpPath) {
    Text4->setText("no input file");
    return;
  }
  const QString shownPath = QFile::decodeName(bmpPath->c_str());
  m_takingScreenshot = true;

  // Hide the two controls and let the window repaint without them. Each gets back the state
  // it had: a button hidden by the settings file stays hidden.
  const bool check1Hidden = Check1->isHidden();
  const bool command1Hidden = Command1->isHidden();
  // A hidden control hands its focus on to the next one, and the status line would take it
  // with all its text selected, on the picture too: the inner area holds it meanwhile.
  const QPointer<QWidget> focused = QApplication::focusWidget();
  const bool focusMoves = focused == Check1 || focused == Command1;
  if (focusMoves) m_client->setFocus(Qt::OtherFocusReason);
  Check1->hide();
  Command1->hide();
  QCoreApplication::processEvents();
  m_client->repaint();

  // The inner area below the menu bar, as it shows now, into the capture surface's image.
  // Grabbing delivers pending resize events, which may give the surface a new image, so the
  // copy is taken before anything paints on that image.
  FitCaptureSurface();
  const QPixmap copy = m_client->grab(QRect(QPoint(0, 0), Picture2->size()));
  Picture2->SetKeepsImage(true);  // the image has the surface's size from here on
  {
    QPainter painter(&Picture2->Image());
    painter.drawPixmap(QRect(QPoint(0, 0), Picture2->Image().size()), copy);
  }
  Picture2->update();

  QByteArray bytes;
  QString reason;
  bool saved = EncodeBmp(Picture2->Image(), bytes, reason);
  if (saved) {
    const exporting::WriteResult result = exporting::WriteFileAtomically(
        *bmpPath, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    saved = result.ok;
    if (!saved) reason = QString::fromLocal8Bit(result.reason.c_str());
  }
  Text4->setText(saved ? shownPath + " saved" : shownPath + " could not be written: " + reason);

  Check1->setHidden(check1Hidden);
  Command1->setHidden(command1Hidden);
  if (focusMoves && focused && focused->isVisible()) focused->setFocus(Qt::OtherFocusReason);
  m_takingScreenshot = false;
  if (saved) StartConverter(*bmpPath);
}

void Form1::StartConverter(const std::string& bmpPath) {
  const QString shownBmp = QFile::decodeName(bmpPath.c_str());
  const QString program = ConverterProgram();
  auto* converter = new QProcess(this);
  converter->setProgram(program);
  converter->setArguments(ConverterArguments(shownBmp));
  // Its messages (it prints only errors) go where the program's own go.
  converter->setProcessChannelMode(QProcess::ForwardedChannels);
  converter->setStandardInputFile(QProcess::nullDevice());
  connect(converter, &QProcess::finished, this,
          [this, converter, shownBmp](int exitCode, QProcess::ExitStatus status) {
            if (status != QProcess::NormalExit || exitCode != 0) {
              Text4->setText(shownBmp + " saved; conversion failed");
            }
            converter->deleteLater();
          });
  if (!program.isEmpty()) converter->start();
  // Waits until the converter runs, not until it is done.
  if (program.isEmpty() || !converter->waitForStarted(kConverterStartMs)) {
    delete converter;
    m_dialogs->ShowMessage(this, "Error", "nconvert.exe not found", QMessageBox::Information);
    return;
  }
  // The converter writes the PNG beside the BMP, the name's extension replaced.
  const std::string pngPath = exporting::ReplaceExtension(bmpPath, "png");
  Text4->setText(QFile::decodeName(pngPath.c_str()) + " converted and saved");
}

}  // namespace kestul::ui
