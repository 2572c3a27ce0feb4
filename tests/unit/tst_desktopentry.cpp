/*
 * Tests the desktop entries and the mimeapps.list that platform/desktopentry.h writes, on two
 * levels. Table-driven tests feed strings to desktopExecArgument and withDefaultHandler and
 * compare the exact text that comes back. The others set up a TestHome first, let the library
 * write its files there and then look at the disk: what was written, what was left alone, and
 * whether the desktop's own tools accept and start the result. The autostart test needs such tools
 * and skips its remaining steps where they are missing.
 */
#include "platform/desktopentry.h"
#include "tests/support/mimeappslist.h"
#include "tests/support/testhome.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Desktop entries are read by other programs: what we write must start
// exactly the program we name, whatever its path holds.
class TestDesktopEntry : public QObject {
    Q_OBJECT

private slots:
    void execArgument_data();
    void execArgument();
    void defaultHandler_data();
    void defaultHandler();
    void autostartEntryValidAndStartsTheProgram_data();
    void autostartEntryValidAndStartsTheProgram();
    void duplicatesInLinearTime();
    void listsThatAreNotFilesLeftAlone_data();
    void listsThatAreNotFilesLeftAlone();
    void handlerEntryReplacedNotFollowed();
};

// Two layers of escaping meet in an Exec value: quoting puts a backslash before certain
// characters, then the rules for string values double each backslash. C++ literals add a third
// layer, so read the rows with that one taken off.
void TestDesktopEntry::execArgument_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("value");
    QTest::newRow("plain stays unquoted") << "/usr/bin/sorvant-traylet_1.1"
                                          << "/usr/bin/sorvant-traylet_1.1";
    QTest::newRow("blank") << "/opt/my games/prog"
                           << "\"/opt/my games/prog\"";
    // The quote becomes \" by quoting, then \\" as a string value: two backslashes and the quote
    // in the file.
    QTest::newRow("double quote") << "/a\"b"
                                  << "\"/a\\\\\"b\"";
    QTest::newRow("dollar and backtick") << "/a$b`c"
                                         << "\"/a\\\\$b\\\\`c\"";
    // One backslash is doubled by quoting and doubled again as a string value: 1, 2, 4.
    QTest::newRow("backslash becomes four") << "/a\\b"
                                            << "\"/a\\\\\\\\b\"";
    // A single % would start a field code such as %f, so it is written twice.
    QTest::newRow("percent doubled") << "/100%/p"
                                     << "\"/100%%/p\"";
    // These characters call for quotes but for no backslash inside them.
    QTest::newRow("reserved but harmless inside quotes") << "/a;b&c|d'e"
                                                         << "\"/a;b&c|d'e\"";
    // Here the file holds one backslash and an r, not two: this escape belongs to the string layer
    // alone and is not doubled.
    QTest::newRow("carriage return escaped in quotes") << "/usr/bin/sorvant\rtraylet"
                                                       << "\"/usr/bin/sorvant\\rtraylet\"";
    QTest::newRow("carriage return at the end") << "/opt/et\r"
                                                << "\"/opt/et\\r\"";
    // The octal escape stops after three digits, so the b is a letter of its own; written as \x01b
    // it would be swallowed into the number.
    QTest::newRow("other control characters quoted") << "/a\001b\vc"
                                                     << "\"/a\001b\vc\"";
}

void TestDesktopEntry::execArgument()
{
    QFETCH(QString, argument);
    QFETCH(QString, value);
    QCOMPARE(platform::desktopExecArgument(argument), value);
}

void TestDesktopEntry::defaultHandler_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // The value is a list, so the single handler still ends in a semicolon.
    const QByteArray ours = "x-scheme-handler/sorvant=sorvant-traylet.desktop;\n";
    QTest::newRow("no file") << QByteArray() << "[Default Applications]\n" + ours;
    // The old text lacks its final newline. It gets one, then a blank line, so that the new group
    // header does not run into the last entry.
    QTest::newRow("no such group") << QByteArray("[Added Associations]\na/b=c.desktop;")
                                   << "[Added Associations]\na/b=c.desktop;\n\n[Default Applications]\n" + ours;
    // The new line goes right below the header, ahead of the entries already there.
    QTest::newRow("group without the key") << QByteArray("[Default Applications]\ntext/html=f.desktop;\n")
                                           << "[Default Applications]\n" + ours + "text/html=f.desktop;\n";
    // The old line has blanks around the equals sign and must still be recognised as the same key.
    // The comment and both neighbours keep their places.
    QTest::newRow("key replaced in place")
        << QByteArray("# mine\n[Default Applications]\na/b=c;\nx-scheme-handler/sorvant = old.desktop;\nd/e=f;\n")
        << "# mine\n[Default Applications]\na/b=c;\n" + ours + "d/e=f;\n";
    QTest::newRow("key twice: one left") << QByteArray(
        "[Default Applications]\nx-scheme-handler/sorvant=a;\nx-scheme-handler/sorvant=b;\n")
                                         << "[Default Applications]\n" + ours;
    // The first match is rewritten where it stands and the one in the repeated group is dropped,
    // though that group's header stays. The equal key under Added Associations means something
    // else and is kept.
    QTest::newRow("group twice: one default in all")
        << QByteArray("[Default Applications]\na/b=c;\nx-scheme-handler/sorvant=a.desktop;\n\n[Added Associations]\n"
                      "x-scheme-handler/sorvant=other.desktop;\n[Default Applications]\n"
                      "x-scheme-handler/sorvant=b.desktop;\n")
        << "[Default Applications]\na/b=c;\n" + ours
            + "\n[Added Associations]\nx-scheme-handler/sorvant=other.desktop;\n[Default Applications]\n";
    // The line is rewritten in the second group, not added to the first, which would leave two.
    QTest::newRow("key only in the second group")
        << QByteArray("[Default Applications]\na/b=c;\n[Default Applications]\nx-scheme-handler/sorvant=b.desktop;\n")
        << "[Default Applications]\na/b=c;\n[Default Applications]\n" + ours;
    QTest::newRow("same key in another group untouched")
        << QByteArray("[Added Associations]\nx-scheme-handler/sorvant=other.desktop;\n[Default Applications]\n")
        << "[Added Associations]\nx-scheme-handler/sorvant=other.desktop;\n[Default Applications]\n" + ours;
}

void TestDesktopEntry::defaultHandler()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QCOMPARE(platform::withDefaultHandler(before, "x-scheme-handler/sorvant", "sorvant-traylet.desktop"), after);
    // Written again, nothing changes.
    QCOMPARE(platform::withDefaultHandler(after, "x-scheme-handler/sorvant", "sorvant-traylet.desktop"), after);
}

void TestDesktopEntry::autostartEntryValidAndStartsTheProgram_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("blank and quote") << "my \"games\" here";
    // The folder name holds a single backslash; the second belongs to the C++ literal.
    QTest::newRow("dollar, backtick, backslash") << "a$HOME`x`\\b";
    // GLib looks the program up before turning %% back into %, so a percent
    // sign in the path is left to the string test above.
}

void TestDesktopEntry::autostartEntryValidAndStartsTheProgram()
{
    QFETCH(QString, folder);
    // Has to come first: the paths asked for below are expected inside it.
    TestHome home;

    // A stand-in program that records how it was started.
    QVERIFY(QDir(home.path()).mkpath(folder));
    const QString program = home.filePath(folder + "/sorvant-traylet");
    const QString record = home.filePath("started");
    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Writes two lines to the file named by RECORD: the path it was started as and the number of
    // its arguments.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$#\" > \"$RECORD\"\n");
    // Closed before it is run, since Linux refuses to execute a file that is still open for
    // writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QVERIFY(!platform::autostartEntryExists("SorvantTraylet"));
    QVERIFY(platform::writeAutostartEntry("SorvantTraylet", program));
    QVERIFY(platform::autostartEntryExists("SorvantTraylet"));
    const QString entry = platform::autostartEntryPath("SorvantTraylet");
    QCOMPARE(entry, home.filePath("config/autostart/SorvantTraylet.desktop"));

    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The first three lines are compared whole; for icon, name and command just the key is looked
    // for.
    for (const char *line :
         {"Type=Application\n", "Terminal=false\n", "X-GNOME-Autostart-enabled=true\n", "Icon=", "Name=", "Exec="})
        QVERIFY2(text.contains(line), line);

    // A skip leaves the function, so without this tool the launch and the removal below are not
    // tested either.
    if (QStandardPaths::findExecutable("desktop-file-validate").isEmpty())
        QSKIP("desktop-file-validate is not installed");
    QProcess validate;
    validate.start("desktop-file-validate", {entry});
    QVERIFY(validate.waitForFinished());
    QVERIFY2(validate.exitCode() == 0, validate.readAll().constData());

    // Started the way a session starts it: the program by its absolute path, no arguments.
    if (QStandardPaths::findExecutable("gio").isEmpty())
        QSKIP("gio is not installed");
    QProcess launch;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // gio hands its environment on to the program it launches, which is how the script learns
    // where to write.
    environment.insert("RECORD", record);
    launch.setProcessEnvironment(environment);
    launch.start("gio", {"launch", entry});
    QVERIFY(launch.waitForFinished());
    QVERIFY2(launch.exitCode() == 0, launch.readAll().constData());
    // Gives an empty string while the record does not exist. gio may return before the script has
    // written, so the comparison below is repeated until it fits or time runs out.
    auto started = [&] {
        QFile file(record);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QTRY_COMPARE(started(), program + "\n0\n");

    QVERIFY(platform::removeAutostartEntry("SorvantTraylet"));
    QVERIFY(!platform::autostartEntryExists("SorvantTraylet"));
}

// 268,866 duplicate lines froze the start for 21.7 s: each removal moved the
// rest of the list. One pass now, whatever the list holds: here, that it still
// leaves the one line; how long it takes is the benchmarks' business.
void TestDesktopEntry::duplicatesInLinearTime()
{
    // The header takes 23 bytes and each entry 38, so the loop stops at 263,158 duplicates.
    QByteArray list = "[Default Applications]\n";
    while (list.size() < 10 * 1000 * 1000)
        list += "x-scheme-handler/sorvant=old.desktop;\n";
    QElapsedTimer clock;
    clock.start();
    const QByteArray written =
        platform::withDefaultHandler(list, "x-scheme-handler/sorvant", "sorvant-traylet.desktop");
    const qint64 spent = clock.elapsed();
    // One less than the newlines, for the header's own. The time is printed and not compared, so a
    // slow machine does not fail the test.
    qInfo("%d duplicate lines: %lld ms", int(list.count('\n')) - 1, spent);
    QCOMPARE(written, QByteArray("[Default Applications]\nx-scheme-handler/sorvant=sorvant-traylet.desktop;\n"));
}

void TestDesktopEntry::listsThatAreNotFilesLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("a link to /dev/zero") << "zero";
    QTest::newRow("a link to a list of the player's") << "link";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("10 MB of duplicate lines") << "huge";
}

// mimeapps.list that is not a regular file of at most 1 MiB: nothing read
// from it, nothing waited for, nothing written; the handler entry is still
// written, and the registration says it failed.
void TestDesktopEntry::listsThatAreNotFilesLeftAlone()
{
    QFETCH(QString, kind);
    TestHome home;
    // The folder must be there before something can be planted in the list's place.
    QVERIFY(QDir().mkpath(home.configHome()));
    const QString list = platform::mimeAppsListPath();
    // Makes sure that what is planted below lies exactly where the library will look.
    QCOMPARE(list, home.configHome() + "/mimeapps.list");
    const QString target = home.filePath("dotfiles-mimeapps.list");
    const QByteArray players = "[Default Applications]\ntext/html=firefox.desktop;\n";
    QByteArray huge;
    // Opening a FIFO that has no writer blocks, and /dev/zero has no end: a careless read would
    // hang on the first and fill memory on the second.
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(list).constData(), 0600), 0);
    } else if (kind == "zero") {
        QVERIFY(QFile::link("/dev/zero", list));
    } else if (kind == "link") {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(players);
        file.close();
        // The target is an ordinary small file, so a check that follows links would take it for a
        // valid list.
        QVERIFY(QFile::link(target, list));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(list));
    } else {
        // The QFile closes at the end of this block, which puts the last bytes on disk before the
        // registration looks at the size.
        huge = repeatedHandlerList(10 * 1000 * 1000);
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(huge);
    }
    struct stat before = {};
    // lstat describes the link itself where stat would describe its target, so a link replaced by
    // a file is noticed.
    QCOMPARE(::lstat(QFile::encodeName(list).constData(), &before), 0);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!platform::registerLinkScheme(home.filePath("bin/sorvant-traylet")));
    qInfo("%s: refused in %lld ms", qPrintable(kind), clock.elapsed());

    struct stat after = {};
    QCOMPARE(::lstat(QFile::encodeName(list).constData(), &after), 0);
    // A new file renamed over the old one would have another inode; the mode also holds the file
    // type. Content is compared separately, where there is any to read.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    if (kind == "link" || kind == "huge") {
        QFile file(kind == "link" ? target : list);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), kind == "link" ? players : huge);
    }
    QVERIFY(QFileInfo(platform::linkHandlerEntryPath()).isFile());
}

// The handler entry is the program's own: a link planted under its name is
// replaced, and the file it pointed at stays as it was.
void TestDesktopEntry::handlerEntryReplacedNotFollowed()
{
    TestHome home;
    const QString entry = platform::linkHandlerEntryPath();
    QVERIFY(QDir().mkpath(QFileInfo(entry).absolutePath()));
    const QString target = home.filePath("bashrc");
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("export KEEP=1\n");
    file.close();
    // From here on, opening the entry for writing would go through the link and overwrite the
    // target.
    QVERIFY(QFile::link(target, entry));

    QVERIFY(platform::registerLinkScheme(home.filePath("bin/sorvant-traylet")));
    QVERIFY(!QFileInfo(entry).isSymLink());
    QVERIFY(QFileInfo(entry).isFile());
    // The same QFile again, reopened by its path: this reads the target, not the entry.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("export KEEP=1\n"));
    QFile list(platform::mimeAppsListPath());
    QVERIFY(list.open(QIODevice::ReadOnly));
    // No list existed before, so this is the result of the "no file" row above, now on disk.
    QCOMPARE(list.readAll(), QByteArray("[Default Applications]\nx-scheme-handler/sorvant=sorvant-traylet.desktop;\n"));
}

QTEST_GUILESS_MAIN(TestDesktopEntry)
#include "tst_desktopentry.moc"
