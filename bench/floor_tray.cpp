// Floor for the start-up benchmark: a bare window of the program's size plus
// a tray icon, nothing else.
#include <QApplication>
#include <QIcon>
#include <QMainWindow>
#include <QPixmap>
#include <QSystemTrayIcon>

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

    QPixmap pixmap(22, 22);
    pixmap.fill(QColor(0x2e, 0x7d, 0x32));
    QSystemTrayIcon tray {QIcon(pixmap)};
    tray.setToolTip(QStringLiteral("Floor Tray"));
    tray.show();

    window.show();
    return app.exec();
}
