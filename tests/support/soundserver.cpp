/*
 * Runs a separate PulseAudio server with a null sink, records what is played into that sink and
 * measures how loud the recording is. SoundServer::start() brings the server up on a socket under
 * the given runtime folder; SoundRecording then has parec copy the sink's monitor into a raw file,
 * which rms() hands to sox. The sample format is spelled out for both parec and sox and must
 * agree, since raw data has no header to tell it.
 */
#include "soundserver.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

namespace {

// Asks with SIGTERM first and kills only after 10 seconds without an exit; a process that is not
// running is left alone.
void end(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

bool SoundServer::start(const QString &home, const QString &runtimeDir, int timeout)
{
    QDir(runtimeDir).mkpath(QStringLiteral("pulse"));
    m_socket = QDir(runtimeDir).filePath(QStringLiteral("pulse/native"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral("pulse-config")));
    environment.remove(QStringLiteral("PULSE_SERVER"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // -n skips the default startup script, so the modules given with -L are what gets loaded. The
    // sink name traylet yields the source "traylet.monitor" that SoundRecording reads. With
    // --daemonize=no the server stays the child QProcess started, so end() signals the right pid.
    m_process.start(QStringLiteral("pulseaudio"),
                    {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--use-pid-file=no"),
                     QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--realtime=no"),
                     QStringLiteral("--high-priority=no"), QStringLiteral("--disable-shm=yes"),
                     QStringLiteral("--log-target=stderr"), QStringLiteral("-L"),
                     QStringLiteral("module-null-sink sink_name=traylet"), QStringLiteral("-L"),
                     QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + m_socket});
    if (!m_process.waitForStarted(timeout))
        return false;
    // The socket is made when the protocol's module loads; the server answers once its main loop runs.
    return QTest::qWaitFor(
        [this] {
            if (m_process.state() != QProcess::Running || !QFileInfo::exists(m_socket))
                return false;
            QProcess info;
            info.start(QStringLiteral("pactl"), {QStringLiteral("-s"), m_socket, QStringLiteral("info")});
            return info.waitForFinished(5000) && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0;
        },
        timeout);
}

void SoundServer::stop()
{
    end(m_process);
}

QString SoundServer::output() const
{
    // readAll() is not const, hence the cast; it also drains the buffer, so each call returns only
    // what arrived since the last one.
    return QString::fromLocal8Bit(const_cast<QProcess &>(m_process).readAll());
}

bool SoundRecording::start(const SoundServer &server, const QString &file, int timeout)
{
    m_file = file;
    m_process.setStandardOutputFile(file);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("parec"),
                    {QStringLiteral("-s"), server.socket(), QStringLiteral("-d"), QStringLiteral("traylet.monitor"),
                     QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                     QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=20")});
    if (!m_process.waitForStarted(timeout))
        return false;
    // The wait also ends when parec exits, so its state is checked once more: bytes left by a
    // recorder that has already died do not count as a start.
    return QTest::qWaitFor([this] { return QFileInfo(m_file).size() > 0 || m_process.state() != QProcess::Running; },
                           timeout)
        && m_process.state() == QProcess::Running;
}

void SoundRecording::stop()
{
    end(m_process);
}

double SoundRecording::rms() const
{
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              {QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"), QStringLiteral("44100"),
               QStringLiteral("-e"), QStringLiteral("signed"), QStringLiteral("-b"), QStringLiteral("16"),
               QStringLiteral("-c"), QStringLiteral("2"), m_file, QStringLiteral("-n"), QStringLiteral("stat")});
    if (!sox.waitForFinished(30000) || sox.exitCode() != 0)
        return -1;
    // stat writes its figures to stderr: "RMS     amplitude:     0.012345".
    const QString figures = QString::fromLocal8Bit(sox.readAllStandardError());
    // Matching "amplitude" keeps the pattern off the "RMS delta" line that stat prints as well.
    // Without a match the result is -1, as after a failed sox run, which no real RMS value can be.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("RMS\\s+amplitude:\\s+([0-9.eE+-]+)")).match(figures);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}
