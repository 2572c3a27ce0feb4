#ifndef TESTS_SUPPORT_BINDSROWS_H
#define TESTS_SUPPORT_BINDSROWS_H

#include "game/bindsfile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// The binds writer's table on both systems. Each row's configuration has its
// own line end (the column "lineEnd", LF or CR LF: a file carried over from
// the other system); what is appended uses the system's line end, given here.
inline void addBindsRows(const QByteArray &systemLineEnd)
{
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("runs");
    QTest::addColumn<QByteArray>("after");

    const QByteArray &n = systemLineEnd;
    const QByteArray addition =
        QByteArray(n + "//Execute sorvant binds, please do not remove" + n + "exec Sorvant.cfg" + n);
    for (const QByteArray &end : {QByteArray("\n"), QByteArray("\r\n")}) {
        const QByteArray kind = end == "\n" ? QByteArray(" (LF)") : QByteArray(" (CR LF)");
        const auto row = [&kind](const char *name) -> QTestData & {
            return QTest::newRow(QByteArray(QByteArray(name) + kind).constData());
        };
        // Built whole: a row takes a QByteArray, not a string builder.
        const auto text = [&end](const char *first, const char *second = nullptr) {
            QByteArray bytes(first);
            bytes += end;
            if (second)
                bytes += second;
            return bytes;
        };
        row("no configuration yet") << end << false << QByteArray() << 1 << addition;
        row("ends without line end") << end << true << text("seta a 1", "seta b 2") << 1
                                     << QByteArray(text("seta a 1", "seta b 2") + addition);
        row("bytes kept as they were") << end << true << text("bind x y", "\xff") << 1
                                       << QByteArray(text("bind x y", "\xff") + addition);
        row("already there") << end << true << text("exec Sorvant.cfg") << 1 << text("exec Sorvant.cfg");
        row("only in a comment") << end << true << text("// exec Sorvant.cfg") << 1
                                 << QByteArray(text("// exec Sorvant.cfg") + addition);
        row("another case counts") << end << true << text("EXEC sorvant.CFG") << 1 << text("EXEC sorvant.CFG");
        row("run twice, added once") << end << true << text("a") << 2 << QByteArray(text("a") + addition);
        row("run three times on a new file") << end << false << QByteArray() << 3 << addition;
    }
}

inline QByteArray readWhole(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Runs the current row: a stale, longer binds file is replaced, never
// appended to; the configuration gets the exec line once, its earlier bytes
// as they were; nothing else is left in the folder; the configuration's
// folder is current, where the console looks for the binds file.
inline void checkBindsRow()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, before);
    QFETCH(int, runs);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("et main"));
    const QString config = dir.filePath("et main/autoexec.cfg");
    if (exists) {
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    QFile stale(dir.filePath("et main/Sorvant.cfg"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray(4096, 'x'));
    stale.close();

    for (int run = 0; run < runs; ++run) {
        const Result<QString> written = writeBindsFiles(config);
        QVERIFY2(written, qPrintable(written.problem()));
        QCOMPARE(written.value(), QDir::toNativeSeparators(config));
    }
    QCOMPARE(readWhole(dir.filePath("et main/Sorvant.cfg")),
             QByteArray("//Sorvant binds\n"
                        "seta sorvant_lock \"echo ^2Your account is locked.\"\n"
                        "seta sorvant_unlock \"echo ^2Your account is unlocked.\"\n"
                        "bind * \"vstr sorvant_lock\" \n"
                        "bind KP_STAR \"vstr sorvant_lock\"\n"
                        "bind KP_SLASH \"vstr sorvant_unlock\""));
    QCOMPARE(readWhole(config), after);
    QCOMPARE(QDir::currentPath(), dir.filePath("et main"));
    QCOMPARE(QDir(dir.filePath("et main")).entryList(QDir::Files | QDir::Hidden).size(), 2);
    // Windows removes no current folder: leave it before the folder goes.
    QDir::setCurrent(QDir::tempPath());
}

#endif
