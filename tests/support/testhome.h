#ifndef TESTHOME_H
#define TESTHOME_H

#include "settings/settingsstore.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

// A home of the test's own, for as long as it lives: the XDG config, data
// and state folders and Qt's native settings path point into a temporary
// folder, so nothing a test writes reaches the user's. The application
// identity is the program's, so the store is found where the program looks.
class TestHome {
public:
    TestHome()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(filePath(QStringLiteral("data"))));
        qputenv("XDG_STATE_HOME", QFile::encodeName(filePath(QStringLiteral("state"))));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configHome());
        SettingsStore::setApplicationIdentity();
    }

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QString configHome() const { return m_dir.filePath(QStringLiteral("config")); }

private:
    QTemporaryDir m_dir;
};

#endif
