#ifndef LOGGINGPROXY_H
#define LOGGINGPROXY_H

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

// logging-proxy.py beside this file, in a folder of its own, ended by its pid:
// every host name taken for 127.0.0.1, CONNECT only to 443, which leads to
// 127.0.0.1:tlsPort.
class LoggingProxy {
public:
    explicit LoggingProxy(quint16 tlsPort = 0)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start("python3",
                        {QStringLiteral(LOGGING_PROXY), "--log", m_dir.filePath("log"), "--port-file",
                         m_dir.filePath("port"), "--tls-port", QString::number(tlsPort)});
        static_cast<void>(QTest::qWaitFor([this] { return QFileInfo(m_dir.filePath("port")).size() > 0; }, 10000));
        QFile file(m_dir.filePath("port"));
        if (file.open(QIODevice::ReadOnly))
            m_port = file.readAll().trimmed().toInt();
    }
    ~LoggingProxy()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    int port() const { return m_port; }
    // The request lines it was asked, oldest first.
    QStringList asked() const
    {
        QFile file(m_dir.filePath("log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

#endif
