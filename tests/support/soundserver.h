#ifndef SOUNDSERVER_H
#define SOUNDSERVER_H

#include <QProcess>
#include <QString>

// A PulseAudio server of the test's own: no configuration read, one null
// sink, the native protocol on a socket in the given runtime folder (where a
// client started with that XDG_RUNTIME_DIR looks first). Stopped by its pid.
class SoundServer {
public:
    ~SoundServer() { stop(); }
    // True once the server answers on its socket.
    bool start(const QString &home, const QString &runtimeDir, int timeout = 20000);
    void stop();
    QString socket() const { return m_socket; }
    QString output() const;

private:
    QProcess m_process;
    QString m_socket;
};

// Records what the null sink plays, from its monitor, as raw 16-bit stereo.
class SoundRecording {
public:
    ~SoundRecording() { stop(); }
    // True once the first bytes are written (the sink renders silence when idle).
    bool start(const SoundServer &server, const QString &file, int timeout = 20000);
    void stop();
    // The RMS amplitude of everything recorded so far (0 to 1), -1 when sox fails.
    double rms() const;
    // Silence of the null sink is zeros; a theme sound lies far above this.
    static constexpr double SilenceFloor = 0.001;

private:
    QProcess m_process;
    QString m_file;
};

#endif
