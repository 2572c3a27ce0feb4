#include "platform/process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>

// Where a library loaded by bare name may come from once the program has
// hardened its search: its own folder and the system's, never the current
// folder, which after a launch is the game's (a folder other users may write).
class TestLibrarySearch : public QObject {
    Q_OBJECT

private slots:
    void plantedLibraryIsNeverLoaded();
};

namespace {

HMODULE loadByName(const QString &name)
{
    return LoadLibraryW(reinterpret_cast<LPCWSTR>(name.utf16()));
}

} // namespace

void TestLibrarySearch::plantedLibraryIsNeverLoaded()
{
    QTemporaryDir gameFolder;
    QVERIFY(gameFolder.isValid());
    const QString module = QStringLiteral(STRIKEY_MODULE);
    for (const char *name : {"planted-before.dll", "planted-after.dll"})
        QVERIFY(QFile::copy(module, gameFolder.filePath(QLatin1String(name))));
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("beside-test.dll"));
    QFile::remove(beside);
    QVERIFY(QFile::copy(module, beside));
    QVERIFY(QDir::setCurrent(gameFolder.path()));

    // Windows' own search finds a library in the current folder: the plant works.
    HMODULE before = loadByName(QStringLiteral("planted-before.dll"));
    QVERIFY(before);
    FreeLibrary(before);

    platform::hardenLibrarySearch();
    QVERIFY(!loadByName(QStringLiteral("planted-after.dll")));
    QCOMPARE(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    // What lies beside the program, and the system's own, still load by name.
    HMODULE own = loadByName(QStringLiteral("beside-test.dll"));
    QVERIFY(own);
    FreeLibrary(own);
    HMODULE system = loadByName(QStringLiteral("version.dll"));
    QVERIFY(system);
    FreeLibrary(system);

    QDir::setCurrent(QDir::tempPath());
    QFile::remove(beside);
}

QTEST_GUILESS_MAIN(TestLibrarySearch)
#include "tst_librarysearch.moc"
