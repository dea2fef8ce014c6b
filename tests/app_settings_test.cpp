// The settings file QUORVEL.INI: its line rules as a table over whole files read with the line
// reader, the text of its value, and the files that count as no settings file.
#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include "app/settings_file.h"
#include "io/io_failure.h"
#include "tests/app_test_support.h"
#include "tests/test_support.h"

using drelko::testing::Sjis;

// Qt Test runs the private slots in the order declared and calls lineRules once for each row of
// lineRules_data, the two being tied by the _data suffix. Tests that need a file make it in a
// temporary folder of their own, so none sees another's settings.
class SettingsFileTest : public QObject {
  Q_OBJECT

 private slots:
  void lineRules_data();
  void lineRules();
  void noFileOrAFolderIsNoSettings();
  void unreadableFileRaises();
  void fileLivesBesideTheProgram();
};

// An expected path of "" covers both a file without the key and a key with an empty value:
// ReadDatabasePath gives the same empty string for the two.
void SettingsFileTest::lineRules_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QString>("path");

  auto row = [](const char* name, const std::string& file, const char* path) {
    QTest::newRow(name) << QByteArray::fromStdString(file) << QString::fromUtf8(path);
  };
  row("plain", "YUBINDB=/srv/q/YUBIN.MDB\r\n", "/srv/q/YUBIN.MDB");
  row("blanks around name and value", "  YUBINDB  =  /srv/q/YUBIN.MDB \t\r\n", "/srv/q/YUBIN.MDB");
  row("lower-case key does not match", "yubindb=/srv/q/YUBIN.MDB\r\n", "");
  // The first matching line settles the result, so its empty value stands and the path on the
  // second line is not used.
  row("first line wins even when empty", "YUBINDB=\r\nYUBINDB=/srv/q/YUBIN.MDB\r\n", "");
  row("first of two values wins", "YUBINDB=/a.mdb\r\nYUBINDB=/b.mdb\r\n", "/a.mdb");
  row("further = belongs to the value", "YUBINDB= /a=b/c.mdb\r\n", "/a=b/c.mdb");
  row("comment line skipped", ";YUBINDB=/a.mdb\r\nYUBINDB=/b.mdb\r\n", "/b.mdb");
  row("section-looking line skipped", "[YUBINDB=/a.mdb\r\nYUBINDB=/b.mdb\r\n", "/b.mdb");
  row("blank before ; makes an ordinary line", " ;YUBINDB=/a.mdb\r\n", "");
  row("key without = skipped", "YUBINDB\r\nYUBINDB /a.mdb\r\nYUBINDB=/b.mdb\r\n", "/b.mdb");
  row("empty file", "", "");
  row("only sections and comments", "[Quorvel]\r\n; settings\r\n[Other]\r\n", "");
  row("key in any section", "[Window]\r\nTop=10\r\n\r\n[Other]\r\nYUBINDB=/c.mdb\r\n", "/c.mdb");
  row("key before the first section", "YUBINDB=/d.mdb\r\n[Quorvel]\r\n", "/d.mdb");
  row("other names ignored", "YUBINDB2=/x.mdb\r\nDB=/y.mdb\r\nYUBINDB=/z.mdb\r\n", "/z.mdb");
  row("LF line ends and no last line end", "A=1\nYUBINDB=/e.mdb", "/e.mdb");
  // The escape \x1A ends at Y, which is no hex digit, so the whole key follows the Ctrl-Z byte.
  row("data ends at Ctrl-Z", "A=1\r\n\x1AYUBINDB=/f.mdb\r\n", "");
  row("CP932 value", Sjis("YUBINDB=/ﾃﾞｰﾀ/郵便番号.mdb\r\n"), "/ﾃﾞｰﾀ/郵便番号.mdb");
  // In CP932 both 表 (0x95 0x5C) and ソ (0x83 0x5C) end in the byte of a backslash, so a reader
  // working byte by byte could cut or alter the path.
  row("CP932 value whose second bytes look like [ and \\", Sjis("[郵便]\r\nYUBINDB=/表/ソ.mdb\r\n"),
      "/表/ソ.mdb");
  row("UTF-8 value taken as UTF-8", "YUBINDB=/データ/郵便番号.mdb\r\n", "/データ/郵便番号.mdb");
  // The pair 0x85 0x40 gives one U+FFFD, not one for each byte, and the z after it is kept.
  row("unmapped CP932 pair shown as U+FFFD", "YUBINDB=/a\x85\x40z.mdb\r\n", "/a\uFFFDz.mdb");
}

void SettingsFileTest::lineRules() {
  QFETCH(QByteArray, file);
  QFETCH(QString, path);
  drelko::testing::TempDir dir;
  std::string ini = dir.File("QUORVEL.INI");
  drelko::testing::WriteFile(ini, file.toStdString());
  QCOMPARE(QString::fromStdString(drelko::app::ReadDatabasePath(ini)), path);
}

void SettingsFileTest::noFileOrAFolderIsNoSettings() {
  drelko::testing::TempDir dir;
  std::string ini = dir.File("QUORVEL.INI");
  QCOMPARE(drelko::app::ReadDatabasePath(ini), std::string());
  QVERIFY(QDir().mkdir(QString::fromStdString(ini)));
  QCOMPARE(drelko::app::ReadDatabasePath(ini), std::string());
}

// The file is written before it is locked, and the lock lives to the end of the test, so the read
// meets it. The exception keeps an unreadable file apart from an absent one, which gives an empty
// path.
void SettingsFileTest::unreadableFileRaises() {
  drelko::testing::TempDir dir;
  std::string ini = dir.File("QUORVEL.INI");
  drelko::testing::WriteFile(ini, "YUBINDB=/a.mdb\r\n");
  drelko::testing::ExclusiveLock lock(ini);
  QVERIFY_THROWS_EXCEPTION(drelko::io::IoFailure, drelko::app::ReadDatabasePath(ini));
}

void SettingsFileTest::fileLivesBesideTheProgram() {
  QCOMPARE(QString::fromStdString(drelko::app::SettingsFilePath()),
           QCoreApplication::applicationDirPath() + "/QUORVEL.INI");
}

// The .moc file below holds the meta-object code of the class; it must come after the class
// because Q_OBJECT is used in a .cpp file.
DRELKO_APP_TEST_MAIN(SettingsFileTest)
#include "app_settings_test.moc"
