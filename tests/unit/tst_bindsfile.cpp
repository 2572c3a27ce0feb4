/*
 * Runs writeBindsFiles against temporary folders and runsBindsFile against short config texts. The
 * binds() test leaves its rows and its check to the helpers addBindsRows and checkBindsRow. For
 * refusals, each row names one fault; the test builds it on disk, expects an error that names it,
 * and compares the files with what they held before the call.
 */
#include "game/bindsfile.h"
#include "tests/support/bindsrows.h"

#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

class TestBindsFile : public QObject {
    Q_OBJECT

private slots:
    void binds_data();
    void binds();
    void bindsNeedAFolder();
    void bindsRefused_data();
    void bindsRefused();
    void execLine_data();
    void execLine();
};

void TestBindsFile::binds_data()
{
    addBindsRows("\n");
}

void TestBindsFile::binds()
{
    checkBindsRow();
}

void TestBindsFile::bindsNeedAFolder()
{
    QTemporaryDir dir;
    // The temporary folder becomes the working folder, so a file written to a relative path would
    // turn up in the listing below. The missing folder must not be created either.
    QDir::setCurrent(dir.path());
    QVERIFY(!writeBindsFiles(QString()));
    QVERIFY(!writeBindsFiles(dir.filePath("missing/autoexec.cfg")));
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    QCOMPARE(QDir::currentPath(), dir.path());
}

void TestBindsFile::bindsRefused_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("said"); // what the error names
    QTest::newRow("binds file a symlink") << "binds symlink"
                                          << "symbolic link";
    QTest::newRow("config a symlink") << "config symlink"
                                      << "symbolic link";
    QTest::newRow("config a folder") << "config folder"
                                     << "not a regular file";
    QTest::newRow("config of another user") << "config other"
                                            << "another user";
    QTest::newRow("config over 1 MiB") << "huge"
                                       << "larger than 1 MiB";
    QTest::newRow("config 2 GiB, sparse") << "2 GiB"
                                          << "larger than 1 MiB";
}

// Nothing is written through a link or into what is not a plain file of
// ours, and a file too big to be a console script is left alone.
void TestBindsFile::bindsRefused()
{
    QFETCH(QString, fault);
    QFETCH(QString, said);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("etmain"));
    const QString config = dir.filePath("etmain/autoexec.cfg");
    const QString binds = dir.filePath("etmain/Sorvant.cfg");
    // Both symlink rows point here; its content must be the same after the call, which shows that
    // nothing went through the link.
    const QString victim = dir.filePath("bashrc");
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("export A=1\n");
    }
    if (fault == "binds symlink") {
        QVERIFY(QFile::link(victim, binds));
    } else if (fault == "config symlink") {
        QVERIFY(QFile::link(victim, config));
    } else if (fault == "config folder") {
        QVERIFY(QDir().mkpath(config));
    } else {
        // For the big files resize() grows these 9 bytes without writing data: to one byte over
        // the limit, or to 2147483648, one more than a signed 32-bit size can hold.
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("seta a 1\n");
        if (fault == "huge")
            QVERIFY(file.resize(MaxConfigBytes + 1));
        else if (fault == "2 GiB")
            QVERIFY(file.resize(qint64(2) << 30));
        file.close();
        // Needs the right to give files away; without it chown returns -1 and the row fails here.
        if (fault == "config other")
            QCOMPARE(::chown(QFile::encodeName(config).constData(), 65534, 65534), 0);
    }
    // Kept only for a regular file under 4096 bytes, so the huge ones are not read whole; for
    // those the size has to do.
    const QByteArray configBefore = QFileInfo(config).isFile() && QFileInfo(config).size() < 4096
        ? [&] {
              QFile file(config);
              return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
          }()
        : QByteArray();
    const qint64 sizeBefore = QFileInfo(config).size();

    const Result<QString> written = writeBindsFiles(config);
    QVERIFY(!written);
    QVERIFY2(written.problem().contains(said), qPrintable(written.problem()));

    QFile kept(victim);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("export A=1\n"));
    QCOMPARE(QFileInfo(config).size(), sizeBefore);
    if (!configBefore.isEmpty()) {
        QFile file(config);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), configBefore);
    }
    // With that fault the link itself exists. In the other rows a refused config must leave no
    // binds file either.
    if (fault != "binds symlink")
        QVERIFY(!QFileInfo::exists(binds)); // whole or not at all
    // Hidden is needed to list names that start with a dot; without it a leftover beginning with
    // .Sorvant would go unseen.
    QCOMPARE(QDir(dir.filePath("etmain")).entryList(QDir::Hidden | QDir::Files | QDir::System).filter(".Sorvant"),
             QStringList());
}

void TestBindsFile::execLine_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("runs");
    QTest::newRow("the line") << QByteArray("exec Sorvant.cfg") << true;
    // The line may stand anywhere in the file, and case does not matter for the command or the
    // name.
    QTest::newRow("any case") << QByteArray("a\nExec SORVANT.cfg\nb") << true;
    QTest::newRow("blanks and CR") << QByteArray("\t exec   Sorvant.cfg  \r\n") << true;
    QTest::newRow("quoted name") << QByteArray("exec \"Sorvant.cfg\"\n") << true;
    QTest::newRow("comment after") << QByteArray("exec Sorvant.cfg // ours\n") << true;
    QTest::newRow("commented out") << QByteArray("//exec Sorvant.cfg\n") << false;
    QTest::newRow("comment before") << QByteArray("seta a 1 // exec Sorvant.cfg\n") << false;
    QTest::newRow("only mentioned") << QByteArray("echo Sorvant.cfg\n") << false;
    // The name must be the whole rest of the line, comment aside: no further word here, no longer
    // name in the next row.
    QTest::newRow("more on the line") << QByteArray("exec Sorvant.cfg extra\n") << false;
    QTest::newRow("another file") << QByteArray("exec Sorvant.cfg.bak\n") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestBindsFile::execLine()
{
    QFETCH(QByteArray, config);
    QFETCH(bool, runs);
    QCOMPARE(runsBindsFile(config), runs);
}

QTEST_GUILESS_MAIN(TestBindsFile)
#include "tst_bindsfile.moc"
