// What every window of the program shares: the design's 96-dpi pixels scaled to the screen, the
// font "ＭＳ Ｐゴシック" mapped to an installed Japanese Gothic face, the button-face background,
// the program's icon, and centring on the screen.
#pragma once

#include <QFont>
#include <QIcon>
#include <QRect>

class QWidget;

namespace drelko::app {

// The windows' font: "ＭＳ Ｐゴシック", regular, a character height of 12 design pixels.
inline constexpr char kFormFontFamily[] = "ＭＳ Ｐゴシック";
inline constexpr int kFormFontPixels = 12;

// The faces that stand in for "ＭＳ Ｐゴシック", best first: proportional Japanese Gothic faces
// of the Debian packages fonts-ipafont-gothic and fonts-noto-cjk.
void RegisterFontSubstitutes();

// Screen pixels for design pixels: the windows were laid out at 96 dots per inch.
double DesignScale();
int Scaled(int designPixels);
QRect ScaledRect(int left, int top, int width, int height);

QFont FormFont();
QIcon ProgramIcon();

// Gives a window the look the design asks of every form: a fixed client size, the button-face
// background, the form font and the program's icon.
void ApplyFormLook(QWidget& form, int clientWidth, int clientHeight);

// Places a window, frame included, in the middle of the primary screen.
void CentreOnScreen(QWidget& window);

}  // namespace drelko::app
