// Floor for the start-up benchmark: a bare window of the program's size plus
// a tray icon, nothing else. Built twice more as reference points: with one
// line of text (FLOOR_TEXT: fontconfig and a font), and with text and a local
// socket server (FLOOR_NETWORK: QtNetwork loaded and used).
#include <QApplication>
#include <QIcon>
#include <QMainWindow>
#include <QPixmap>
#include <QSystemTrayIcon>
#ifdef FLOOR_TEXT
#include <QLabel>
#endif
#ifdef FLOOR_NETWORK
#include <QDir>
#include <QLocalServer>
#endif

int main(int argc, char *argv[])
{
    // Same as the real program, so both pay the same GL set-up cost.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Floor Tray"));
    window.setFixedSize(464, 587);
#ifdef FLOOR_TEXT
    QLabel label(QStringLiteral("Welcome"));
    window.setCentralWidget(&label);
#endif
#ifdef FLOOR_NETWORK
    QLocalServer server;
    server.listen(QDir::tempPath() + QStringLiteral("/bench-floor-")
                  + QString::number(QCoreApplication::applicationPid()));
#endif

    QPixmap pixmap(22, 22);
    pixmap.fill(QColor(0x2e, 0x7d, 0x32));
    QSystemTrayIcon tray {QIcon(pixmap)};
    tray.setToolTip(QStringLiteral("Floor Tray"));
    tray.show();

    window.show();
    return app.exec();
}
