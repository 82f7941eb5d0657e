// Layout and texts of the about box.
#include "about_box.h"

#include <QGroupBox>
#include <QLabel>
#include <QPixmap>

#include "artwork.h"
#include "fonts.h"
#include "twips.h"

namespace kestul::ui {
namespace {

QFont SansFont(int pixelSize, bool bold = false) {
  QFont font("MS Sans Serif");
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

// Shared setup of each text label: parented to `parent` so Qt deletes it with the box, given its
// object name, placed at a fixed rectangle, set in the small font and aligned to the top left.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& place) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setGeometry(place);
  label->setFont(SansFont(kFontSmallPx));
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

// Builds on MakeLabel, so the link keeps the small font and top-left alignment and only adds the
// underline and the colour.
QLabel* MakeLink(QWidget* parent, const char* name, const QString& text, const QRect& place) {
  // Looks like a link and does nothing: plain text, blue and underlined.
  QLabel* label = MakeLabel(parent, name, text, place);
  QFont font = label->font();
  font.setUnderline(true);
  label->setFont(font);
  QPalette pal = label->palette();
  // WindowText is the palette role a QLabel paints its text with, so only this colour turns the
  // text blue.
  pal.setColor(QPalette::WindowText, QColor(0, 0, 255));
  label->setPalette(pal);
  // Plain text keeps the address from ever being read as rich text or an anchor.
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

QString VersionLine() {
  return QStringLiteral("Version ") + QStringLiteral("0.2") + QStringLiteral("    (") +
         QStringLiteral("21 Jan 2020") + QStringLiteral(")");
}

AboutBox::AboutBox(QWidget* parent) : QWidget(parent, Qt::Window) {
  // Called first, before any font of the box is made.
  InstallFontSubstitutes();
  setObjectName("AboutBox");
  setWindowTitle("Info");
  // setWindowFlags replaces the flags passed to the constructor, so Qt::Window is given again;
  // with CustomizeWindowHint only the listed hints stay, so the title bar has a close button but
  // no minimise or maximise button.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowIcon(WindowIcon());
  // The fixed size keeps the box from being resized, since every child sits at an absolute
  // rectangle.
  setFixedSize(Px(9015), Px(5085));
  // Without auto-fill the widget would not paint its Window role, and the white set below would
  // not show.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kWhite);
  setPalette(pal);
  setFont(SansFont(kFontSmallPx));

  // MakeLabel gives the small font; the program name is then switched to the title size.
  Label1 = MakeLabel(this, "Label1", "KESTUL Telemetry Decoder", TwipsRect(120, 120, 4455, 375));
  Label1->setFont(SansFont(kFontTitlePx));
  Label3 = MakeLabel(this, "Label3",
                     QString::fromUtf8("\u00a9 2020\u20132025 KESTUL decoder contributors"),
                     TwipsRect(120, 600, 3255, 255));
  Label8 = MakeLabel(this, "Label8", "ZORBE", TwipsRect(120, 1080, 735, 255));
  Label8->setFont(SansFont(kFontSmallPx, true));
  QPalette black = Label8->palette();
  black.setColor(QPalette::WindowText, Qt::black);
  Label8->setPalette(black);

  Frame1 = new QGroupBox(this);
  Frame1->setObjectName("Frame1");
  Frame1->setGeometry(TwipsRect(120, 1440, 3375, 615));
  // A child of Frame1, so its rectangle is measured from the group box's corner; it stays empty
  // until the version line is set at the end.
  Label2 = MakeLabel(Frame1, "Label2", QString(), TwipsRect(120, 240, 3135, 255));
  Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

  Label6 = MakeLabel(this, "Label6", "Homepage:", TwipsRect(120, 2280, 855, 255));
  Label4 = MakeLink(this, "Label4", "kestul.example.org", TwipsRect(1080, 2280, 1815, 255));
  Label7 = MakeLabel(this, "Label7", "e-mail:", TwipsRect(120, 2520, 615, 255));
  Label5 = MakeLink(this, "Label5", "decoder@example.org", TwipsRect(1080, 2520, 1815, 255));

  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  // QLabel does not scale its pixmap by default, so the picture is shown at its own size from the
  // top left.
  Image1->setGeometry(TwipsRect(4080, 120, 4875, 3195));
  Image1->setPixmap(QPixmap::fromImage(CircuitBoardImage()));
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  // Closing words and disclaimer below the picture, across the box.
  Label10 = MakeLabel(this, "Label10",
                      "Thanks to every station that shares what it receives from KESTUL.",
                      TwipsRect(120, 3480, 8775, 255));
  // Word wrap lets the disclaimer run over several lines within the label's height.
  Label11 = MakeLabel(this, "Label11", QString(), TwipsRect(120, 3840, 8775, 1095));
  Label11->setWordWrap(true);

  // Filled on loading, before the box is first shown.
  Label2->setText(VersionLine());
  Label11->setText(
      "This program is free software made by the KESTUL decoder contributors. It comes "
      "without any warranty: decoded values are for information only and may be wrong. "
      "Check them before you rely on them.");
}

}  // namespace kestul::ui
