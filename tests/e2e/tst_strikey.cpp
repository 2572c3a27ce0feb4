#include <QDir>
#include <QLibrary>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> failPipeWrites {false};

int entries(const char *folder)
{
    return int(QDir(QString::fromLatin1(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

} // namespace

// Every write to a pipe fails while asked: a wake-up the module sends its
// thread that way must not be what ends the thread. The module takes this
// write, as the executable exports it.
extern "C" ssize_t write(int fd, const void *data, size_t size)
{
    using Write = ssize_t (*)(int, const void *, size_t);
    static const auto real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    struct stat status = {};
    if (failPipeWrites && ::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode)) {
        errno = EIO;
        return -1;
    }
    return real(fd, data, size);
}

// The real hook module on a real display: its thread and descriptors come
// and go with InstallHook and ReleaseHook.
class TestStrikey : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void releaseEndsTheThread();

private:
    QLibrary module {QStringLiteral(STRIKEY_MODULE)};
};

void TestStrikey::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("no X display");
    QVERIFY2(module.load(), qPrintable(module.errorString()));
}

void TestStrikey::releaseEndsTheThread()
{
    using Install = void (*)(unsigned long);
    using Release = void (*)();
    const auto install = reinterpret_cast<Install>(module.resolve("InstallHook"));
    const auto release = reinterpret_cast<Release>(module.resolve("ReleaseHook"));
    QVERIFY(install && release);
    const int threads = entries("/proc/self/task");
    const int descriptors = entries("/proc/self/fd");
    for (int round = 0; round < 3; ++round) {
        install(1);
        QCOMPARE(entries("/proc/self/task"), threads + 1);
        failPipeWrites = true;
        release();
        failPipeWrites = false;
        // Joined before ReleaseHook returned: nothing is freed under a running thread.
        QCOMPARE(entries("/proc/self/task"), threads);
        QCOMPARE(entries("/proc/self/fd"), descriptors);
    }
}

QTEST_GUILESS_MAIN(TestStrikey)
#include "tst_strikey.moc"
