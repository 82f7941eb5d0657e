// The converter is started with an argument list, never through a shell, so a path with
// spaces or shell characters reaches it as the one argument it is. The window does not wait
// for the conversion but hears how it ended: "converted and saved" is said only when the
// converter exited well and the PNG is there; a failed conversion is told in Text4.
//
// A converter deletes its BMP when it is done. A new picture of the same name while the one
// before is still being converted would be that BMP, deleted unconverted: the new shot waits
// a moment for the converter, and is refused with a message when it is still at work.
//
// A picture never replaces a file of the current selection (a capture named pass1.bmp in the
// screenshot folder): it gets another name, and Text4 says why.
#include "exports/screenshot_command.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "export/byte_sink.h"
#include "export/output_paths.h"
#include "exports/capture_surface.h"
#include "exports/image_converter.h"
#include "loads/load_controller.h"
#include "status_line.h"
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

ScreenshotCommand::ScreenshotCommand(QWidget& window, QWidget& area, std::vector<QWidget*> leftOut,
                                     const RecordModel& model, const LoadController& loads,
                                     StatusLine& status, UserDialogs& dialogs,
                                     QString programFolder, QString converter)
    : QObject(&window),
      m_window(window),
      m_area(area),
      m_leftOut(std::move(leftOut)),
      m_model(model),
      m_loads(loads),
      m_status(status),
      m_dialogs(dialogs),
      m_programFolder(std::move(programFolder)),
      m_converter(std::move(converter)) {
  m_widgets.button = new QPushButton("S");
  m_widgets.button->setObjectName("Command1");
  m_widgets.button->setToolTip("Screenshot");
  connect(m_widgets.button, &QPushButton::clicked, this, &ScreenshotCommand::TakeScreenshot);
  m_leftOut.push_back(m_widgets.button);

  m_widgets.surface = new CaptureSurface;
  m_widgets.surface->setObjectName("Picture2");
  m_widgets.surface->setFocusPolicy(Qt::NoFocus);
  m_widgets.surface->hide();
  m_widgets.surface->SetKeepsImage(true);
}

void ScreenshotCommand::Allow(bool allowed) { m_widgets.button->setEnabled(allowed); }

void ScreenshotCommand::ShowButton(bool shown) { m_widgets.button->setVisible(shown); }

void ScreenshotCommand::FitSurface() { m_widgets.surface->setGeometry(m_area.rect()); }

QString ScreenshotCommand::ConverterProgram() const {
  return m_converter.isEmpty() ? FindImageConverter(m_programFolder) : m_converter;
}

void ScreenshotCommand::TakeScreenshot() {
  // The button is hidden while a shot is taken, but a second call can come in while events
  // run inside the first.
  if (m_taking || m_loads.IsLoading()) return;
  std::vector<std::string> inputs = m_loads.Selection();
  inputs.push_back(m_model.InputPath);
  const auto bmpPath = exporting::ScreenshotPath(m_imagePath, m_model.InputPath, inputs);
  if (!bmpPath) {
    m_status.Show("no input file");
    return;
  }
  const QString shownPath = QFile::decodeName(bmpPath->c_str());
  // The name the picture would have had when an input file stands in its way.
  const std::string usualPath = *exporting::ScreenshotPath(m_imagePath, m_model.InputPath);
  const QString renamed =
      usualPath == *bmpPath
          ? QString()
          : " (not " + QFile::decodeName(usualPath.substr(usualPath.rfind('/') + 1).c_str()) +
                ", which would replace an input file)";
  for (ConverterRun* earlier : m_window.findChildren<ConverterRun*>()) {
    if (earlier->BmpPath() != *bmpPath || !earlier->IsRunning()) continue;
    if (!earlier->WaitForEnd(kBusyConverterWaitMs)) {
      m_status.Show(shownPath + " not taken: the picture before is still being converted");
      return;
    }
  }
  m_taking = true;

  // Hide the controls left out and let the window repaint without them. Each gets back the
  // state it had: a button hidden by the settings file stays hidden.
  std::vector<bool> wasHidden;
  for (QWidget* control : m_leftOut) wasHidden.push_back(control->isHidden());
  // A hidden control hands its focus on to the next one, and the status line would take it
  // with all its text selected, on the picture too: the inner area holds it meanwhile.
  const QPointer<QWidget> focused = QApplication::focusWidget();
  const bool focusMoves =
      std::find(m_leftOut.begin(), m_leftOut.end(), focused.data()) != m_leftOut.end();
  QWidget& client = m_area;
  if (focusMoves) client.setFocus(Qt::OtherFocusReason);
  for (QWidget* control : m_leftOut) control->hide();
  QCoreApplication::processEvents();
  client.repaint();

  // The inner area below the menu bar, as it shows now, into the capture surface's image.
  // Grabbing delivers pending resize events, which may give the surface a new image, so the
  // copy is taken before anything paints on that image.
  CaptureSurface& surface = *m_widgets.surface;
  FitSurface();
  const QPixmap copy = client.grab(QRect(QPoint(0, 0), surface.size()));
  surface.SetKeepsImage(true);  // the image has the surface's size from here on
  {
    QPainter painter(&surface.Image());
    painter.drawPixmap(QRect(QPoint(0, 0), surface.Image().size()), copy);
  }
  surface.update();

  QByteArray bytes;
  QString reason;
  bool saved = EncodeBmp(surface.Image(), bytes, reason);
  if (saved) {
    exporting::ByteSink file;
    saved = file.WriteWhole(*bmpPath, std::string_view(bytes.constData(),
                                                       static_cast<std::size_t>(bytes.size())))
                .IsOk();
    if (!saved) reason = QString::fromLocal8Bit(file.SystemReason().c_str());
  }
  m_status.Show(saved ? shownPath + " saved" + renamed
                      : shownPath + " could not be written: " + reason);

  for (std::size_t i = 0; i < m_leftOut.size(); ++i) {
    m_leftOut[i]->setHidden(wasHidden[i]);
  }
  if (focusMoves && focused && focused->isVisible()) focused->setFocus(Qt::OtherFocusReason);
  m_taking = false;
  if (saved) StartConverter(*bmpPath);
}

void ScreenshotCommand::StartConverter(const std::string& bmpPath) {
  const QString shownBmp = QFile::decodeName(bmpPath.c_str());
  ConverterRun* converter = ConverterRun::Start(ConverterProgram(), bmpPath, &m_window);
  if (converter == nullptr) {
    m_dialogs.ShowMessage(&m_window, "Error", "nconvert.exe not found", QMessageBox::Information);
    return;
  }
  // The converter writes the PNG beside the BMP, the name's extension replaced.
  const std::string pngPath = exporting::ReplaceExtension(bmpPath, "png");
  // The command is the receiver: a window that goes, and its command with it, hears no more
  // of its converters. A converter still at work then finishes its PNG on its own.
  connect(converter, &ConverterRun::Ended, this,
          [this, converter, shownBmp, pngPath](bool exitedWell) {
            if (exitedWell && IsRegularFile(pngPath)) {
              m_status.Show(QFile::decodeName(pngPath.c_str()) + " converted and saved");
            } else {
              m_status.Show(shownBmp + " saved; conversion failed");
            }
            converter->deleteLater();
          });
}

}  // namespace kestul::ui
