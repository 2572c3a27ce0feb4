// A platform plugin that is none: loading it leaves the file that
// $TRAYLET_PLUGIN_MARKER names. Qt loads it only when told to look for the
// "marker" platform in its folder: proof that options reached Qt.
#include <QObject>
#include <QtPlugin>

#include <cstdio>
#include <cstdlib>

namespace {

struct Marker {
    Marker()
    {
        if (const char *path = std::getenv("TRAYLET_PLUGIN_MARKER")) {
            if (FILE *file = std::fopen(path, "w"))
                std::fclose(file);
        }
    }
} marker;

} // namespace

class MarkerPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE "markerplugin.json")
};

#include "markerplugin.moc"
