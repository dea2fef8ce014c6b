// drelko-screenshots DIR DATAFILE: draws the windows of the desktop program to PNG files in DIR,
// each in a plain window frame with its caption: the main window, the progress window during a
// conversion of DATAFILE, and the message boxes of a session (warning, confirmation,
// information, error), the default error box, and the file dialog of the database's browse
// button over a folder holding a database and the data file. The session is real: the windows are
// driven through their buttons on whatever platform Qt runs on (the offscreen one in scripts).
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <string>

#include "app/DrelkoDataMdl.h"
#include "app/DrelkoMain.h"
#include "app/DrelkoProgress.h"
#include "app/application.h"
#include "app/form_style.h"
#include "app/message_dialog.h"
#include "app/modal_answerer.h"
#include "db/storage.h"

namespace {

using namespace drelko::app;

// Design pixels of the drawn frame.
constexpr int kTitleBarHeight = 22;
constexpr int kBorder = 1;
constexpr int kTitleButtonWidth = 28;
const QColor kFrameColor(0x70, 0x70, 0x70);
const QColor kTitleTop(0xF2, 0xF2, 0xF2);
const QColor kTitleBottom(0xDA, 0xDA, 0xDA);
constexpr int kPollMilliseconds = 5;
constexpr int kListingMilliseconds = 5000;

// Paths shown in the main window's picture: an example, not a path of this machine.
constexpr char kShownDatabase[] = "/srv/quorvel/YUBIN.MDB";
constexpr char kShownDataFile[] = "/srv/quorvel/KEN_ALL.CSV";

struct TitleButtons {
  bool icon;
  bool minimise;
  bool close;
};

void DrawCross(QPainter& painter, QRect box) {
  QPoint c = box.center();
  int r = Scaled(4);
  painter.drawLine(c + QPoint(-r, -r), c + QPoint(r, r));
  painter.drawLine(c + QPoint(-r, r), c + QPoint(r, -r));
}

void DrawTitleBar(QPainter& painter, QRect bar, const QWidget& window, TitleButtons buttons) {
  QLinearGradient fill(bar.topLeft(), bar.bottomLeft());
  fill.setColorAt(0, kTitleTop);
  fill.setColorAt(1, kTitleBottom);
  painter.fillRect(bar, fill);
  int left = bar.left() + Scaled(6);
  if (buttons.icon) {
    int size = Scaled(16);
    painter.drawPixmap(left, bar.top() + (bar.height() - size) / 2,
                       window.windowIcon().pixmap(size));
    left += size + Scaled(6);
  }
  painter.setPen(Qt::black);
  painter.setFont(FormFont());
  painter.drawText(QRect(left, bar.top(), bar.width(), bar.height()), Qt::AlignVCenter,
                   window.windowTitle());
  QRect button(bar.right() - Scaled(kTitleButtonWidth), bar.top(), Scaled(kTitleButtonWidth),
               bar.height());
  painter.setPen(QPen(Qt::black, 1.2));
  if (buttons.close) {
    DrawCross(painter, button);
    button.translate(-button.width(), 0);
  }
  if (buttons.minimise) {
    QPoint c = button.center();
    painter.drawLine(c + QPoint(-Scaled(5), Scaled(3)), c + QPoint(Scaled(5), Scaled(3)));
  }
}

// The window's client area inside a frame with a title bar, as a window manager would show it.
QImage Framed(QWidget& window, TitleButtons buttons) {
  QPixmap client = window.grab();
  int border = Scaled(kBorder);
  int bar = Scaled(kTitleBarHeight);
  QImage image(client.width() + 2 * border, client.height() + bar + 2 * border,
               QImage::Format_RGB32);
  image.fill(kFrameColor);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  DrawTitleBar(painter, QRect(border, border, client.width(), bar), window, buttons);
  painter.drawPixmap(border, border + bar, client);
  return image;
}

class Session {
 public:
  Session(QString outDir, QString dataFile) : out_(std::move(outDir)), data_(std::move(dataFile)) {
    answerer_.OnBox = [this](MessageDialog& box) { Save(box, BoxFileName(box)); };
  }

  bool Run() {
    if (!work_.isValid() || !QDir().mkpath(out_)) return Fail("cannot prepare the folders");
    QString database = work_.filePath("YUBIN.mdb");
    std::string created = work_.filePath("YUBIN.sqlite").toStdString();
    drelko::db::CreateDatabase(created);
    QFile::rename(QString::fromStdString(created), database);

    ConvMain->MDBFile->setText(kShownDatabase);
    ConvMain->CSVFile->setText(kShownDataFile);
    Save(*ConvMain, "main.png", {true, true, true});

    ShootFileDialog(database);

    ConvMain->MDBFile->setText(database);
    ConvMain->CSVFile->clear();
    Start(false);  // the warning: no data file named

    ConvMain->CSVFile->setText(data_);
    answerer_.Then(ModalAnswerer::Press(kCancelCaption));
    Start(true);  // the progress window, the confirmation and the outcome

    QString broken = work_.filePath("BROKEN.CSV");
    WriteBrokenDataFile(broken);
    ConvMain->CSVFile->setText(broken);
    Start(true);  // the error box of a failed run

    QString vanishing = work_.filePath("GONE.CSV");
    QFile::copy(broken, vanishing);
    ConvMain->CSVFile->setText(vanishing);
    ConvMain->Button3->click();
    QFile::remove(vanishing);
    WaitForRunEnd();  // the default error box: the data file has gone
    return true;
  }

 private:
  bool Fail(const char* why) {
    std::fprintf(stderr, "drelko-screenshots: %s\n", why);
    return false;
  }

  QString BoxFileName(const MessageDialog& box) {
    if (box.windowTitle() == Application->Title) return "default-error.png";
    switch (box.kind()) {
      case drelko::convert::MessageKind::Warning:
        return "warning.png";
      case drelko::convert::MessageKind::Error:
        return "error.png";
      case drelko::convert::MessageKind::Information:
        return "information.png";
      case drelko::convert::MessageKind::Confirmation:
        return "confirmation.png";
    }
    return "box.png";
  }

  void Save(QWidget& window, const QString& name, TitleButtons buttons = {false, false, true}) {
    QString path = QDir(out_).filePath(name);
    if (!Framed(window, buttons).save(path))
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  }

  // Opens the database's file dialog on the folder of the database, with the data file beside
  // it, and draws it once the folder has been listed: the model lists it in the background and
  // says when the listing is complete, and the detail columns take their widths from it then.
  void ShootFileDialog(const QString& database) {
    QString copy = work_.filePath("KEN_ALL.CSV");
    QFile::copy(data_, copy);
    ConvMain->MDBFile->setText(database);
    bool listed = false;
    QObject listening;
    if (auto* model = ConvMain->OpenDialog1->findChild<QFileSystemModel*>()) {
      QObject::connect(
          model, &QFileSystemModel::directoryLoaded, &listening,
          [&](const QString& folder) { listed = listed || QDir(folder) == QDir(work_.path()); });
    }
    answerer_.Then([this, &listed](QWidget& modal) {
      auto* dialog = qobject_cast<QFileDialog*>(&modal);
      if (!dialog) return;
      WaitUntil(listed);
      Save(*dialog, "file-dialog.png");
      dialog->reject();
    });
    ConvMain->Button1->click();
    QFile::remove(copy);
  }

  // Runs the event loop until `done` holds, for at most kListingMilliseconds.
  static void WaitUntil(const bool& done) {
    QEventLoop loop;
    QTimer poll;
    int waited = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      waited += kPollMilliseconds;
      if (done || waited > kListingMilliseconds) loop.quit();
    });
    poll.start(kPollMilliseconds);
    loop.exec();
  }

  void Start(bool run) {
    ConvMain->Button3->click();
    if (run) WaitForRunEnd();
  }

  // Runs the event loop until the progress window of the next run has been closed and hidden.
  void WaitForRunEnd() {
    TProgressForm* previous = ProgressForm;
    bool watching = false;
    QEventLoop idle;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (ProgressForm == previous) return;
      if (!watching) WatchProgress(*ProgressForm);
      watching = true;
      if (ProgressForm->Closing() && ProgressForm->isHidden()) idle.quit();
    });
    poll.start(kPollMilliseconds);
    idle.exec();
  }

  // Halfway through the first long run, the progress window is drawn and Cancel pressed once.
  void WatchProgress(TProgressForm& form) {
    QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged, &form, [this, &form](int v) {
      if (shotProgress_ || v < form.ProgressBar1->maximum() / 2) return;
      shotProgress_ = true;
      Save(form, "progress.png", {false, false, false});
      QMetaObject::invokeMethod(form.CancelButton, &QPushButton::click, Qt::QueuedConnection);
    });
  }

  static void WriteBrokenDataFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    // A record of three fields where fifteen are needed.
    file.write("01101,\"060  \",\"0600000\"\r\n");
  }

  QString out_;
  QString data_;
  QTemporaryDir work_;
  ModalAnswerer answerer_;
  bool shotProgress_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: drelko-screenshots DIR DATAFILE\n");
    return 2;
  }
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  DrelkoApplication application(qtArgc, qtArgv);
  if (!StartUp()) return 1;
  Session session(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
  return session.Run() ? 0 : 1;
}
