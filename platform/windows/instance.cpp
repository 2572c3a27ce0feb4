#include "platform/instance.h"

#include "platform/files.h"
#include "platform/windows/userfolder.h"

#include <QCryptographicHash>
#include <QDir>

namespace platform {

namespace {

// Paths differ in case only on Windows' terms: one program, one instance.
QByteArray identity(const QString &programPath)
{
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(programPath)).toLower();
    return QCryptographicHash::hash((path + QLatin1Char('\n') + windows::userSid()).toUtf8(),
                                    QCryptographicHash::Sha256)
        .toHex()
        .left(32);
}

} // namespace

QString instanceServerName(const QString &programPath)
{
    return QLatin1String("sorvant-traylet-") + QString::fromLatin1(identity(programPath));
}

QString instanceLockPath(const QString &programPath)
{
    const QString folder = stateHome() + QLatin1Char('/') + QLatin1String(ProgramFolder);
    makePrivateFolder(folder);
    return folder + QLatin1String("/instance-") + QString::fromLatin1(identity(programPath)) + QLatin1String(".lock");
}

} // namespace platform
