/*
 * Turns design measurements into screen pixels and gives windows their common look. Sizes,
 * positions and the font height all pass through Scaled, so they grow together; the scale is read
 * from the primary screen at each call.
 */
#include "app/form_style.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace drelko::app {
namespace {

constexpr double kDesignDotsPerInch = 96.0;

}  // namespace

void RegisterFontSubstitutes() {
  QFont::insertSubstitutions(kFormFontFamily,
                             {"IPAPGothic", "IPA Pゴシック", "Noto Sans CJK JP", "IPAGothic"});
}

double DesignScale() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a screen, design pixels are used one to one.
  return screen ? screen->logicalDotsPerInchY() / kDesignDotsPerInch : 1.0;
}

int Scaled(int designPixels) {
  // Rounds to the nearest pixel, halves away from zero: at 144 dpi the scale is 1.5, and 377
  // becomes 565.5, then 566.
  return static_cast<int>(std::lround(designPixels * DesignScale()));
}

QRect ScaledRect(int left, int top, int width, int height) {
  return QRect(Scaled(left), Scaled(top), Scaled(width), Scaled(height));
}

QFont FormFont() {
  QFont font(kFormFontFamily);
  font.setPixelSize(Scaled(kFormFontPixels));
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}

QIcon ProgramIcon() {
  QIcon icon;
  icon.addFile(":/drelko/drelko-16.xpm", QSize(16, 16));
  icon.addFile(":/drelko/drelko-32.xpm", QSize(32, 32));
  return icon;
}

void ApplyFormLook(QWidget& form, int clientWidth, int clientHeight) {
  form.setFixedSize(Scaled(clientWidth), Scaled(clientHeight));
  QPalette palette = form.palette();
  // The background is painted from the Window role, so that role takes the button colour.
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  form.setPalette(palette);
  form.setAutoFillBackground(true);
  form.setFont(FormFont());
  form.setWindowIcon(ProgramIcon());
}

void CentreOnScreen(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect area = screen->geometry();
  QSize frame = window.frameGeometry().size();
  // On a screen 1920 wide starting at 0, a frame 400 wide is placed at x = 760.
  window.move(area.x() + (area.width() - frame.width()) / 2,
              area.y() + (area.height() - frame.height()) / 2);
}

}  // namespace drelko::app
