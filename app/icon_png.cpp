// drelko-icon-png PIXMAP PNG: writes one of the program's pixmaps as a PNG file, for the icon
// that the desktop entry names.
#include <QImage>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: drelko-icon-png PIXMAP PNG\n");
    return 2;
  }
  QImage image(QString::fromLocal8Bit(argv[1]));
  if (image.isNull()) {
    std::fprintf(stderr, "drelko-icon-png: cannot read %s\n", argv[1]);
    return 1;
  }
  if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "drelko-icon-png: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
