#include "app/mainwindow.h"
#include "app/singleapplication.h"
#include "game/gameprocess.h"
#include "game/serverargument.h"
#include "platform/desktopentry.h"
#include "platform/hotkeymessage.h"
#include "platform/log.h"
#include "platform/process.h"
#include "settings/settingsstore.h"

#include <QApplication>
#include <QProxyStyle>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

// Dialog buttons without icons, as on the platform the program comes from.
// With icons, building the settings and shortcut dialogs (hidden at start)
// searches the icon theme and decodes a dozen images: a quarter of start-up.
class PlainButtonsStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

const char Usage[] = "Usage: sorvant-traylet [sorvant://server=HOST[:PORT]]\n"
                     "\n"
                     "A tray companion for Enemy Territory players with a Sorvant account: it checks\n"
                     "the account, locks and unlocks it through hotkeys, starts the game and joins\n"
                     "the server of a sorvant link. A further start hands its link to the running one.\n"
                     "\n"
                     "  --help     show this text and exit\n"
                     "  --version  show the version and exit\n";

} // namespace

int main(int argc, char **argv)
{
    platform::hardenLibrarySearch();

    // Answered here, with no display and never by a running instance.
    if (argc == 2 && (qstrcmp(argv[1], "--help") == 0 || qstrcmp(argv[1], "--version") == 0)) {
        std::fputs(qstrcmp(argv[1], "--help") == 0 ? Usage : "sorvant-traylet " TRAYLET_VERSION "\n", stdout);
        return 0;
    }

    platform::installMessageHandler();

    // A link is only a link: Qt reads options such as -platformpluginpath from
    // the arguments it is given, and a link that a starter cut at a quote
    // would hand it some. With a link, Qt gets the program's name alone.
    const std::optional<QString> commandLine = platform::rawCommandLine();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLatin1(argv[i]);
    const std::optional<QString> link =
        commandLine ? linkInCommandLine(*commandLine) : linkInArguments(arguments.mid(1));
    if (link)
        arguments = QStringList {arguments.value(0), *link};
    int qtArgc = link ? 1 : argc;

    // Decided before any display connection: a forwarding start stays quick.
    SingleApplication instance(platform::programPath(argv[0]));
    if (instance.isRunning()) {
        const Result<> sent = instance.sendMessage(handOffMessage(arguments), 5000);
        if (sent)
            return 0;
        // A link that went nowhere must not look handled to whoever started us.
        qCWarning(lcTraylet, "the running instance did not take the hand-off: %s", qUtf8Printable(sent.problem()));
        return 1;
    }
    // Better a second copy than none: the user is told why links may open another.
    if (const Result<> &held = instance.lockHeld(); !held)
        qCWarning(lcTraylet, "starting without the instance lock: %s", qUtf8Printable(held.problem()));

    // The game gets the environment as it was given to us, not the settings below.
    GameProcess::keepStartEnvironment();

    // The program draws no GL; the xcb GL integration only costs start-up time and memory.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");

    // On a Wayland session the hotkeys need XWayland: the hook module watches
    // an X display. A platform the user chose is kept (and its cost said).
    const bool onXWayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && platform::xDisplayReachable();
    if (onXWayland)
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(qtArgc, argv);
    if (onXWayland)
        qunsetenv("QT_QPA_PLATFORM");
    // Lets a desktop (a Wayland one above all) match the windows to their launcher and icon.
    QGuiApplication::setDesktopFileName(platform::desktopFileName(QCoreApplication::applicationFilePath()));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setStyle(new PlainButtonsStyle);
    // Without it, a later start's link opens a second copy: said, not fatal.
    if (const Result<> listening = instance.listen(); !listening && instance.lockHeld())
        qCWarning(lcTraylet, "links of later starts will not reach this one: %s", qUtf8Printable(listening.problem()));
    platform::shareDisplayWithHookModule();

    // The identity locates the settings store: it comes before anything opens it.
    SettingsStore::setApplicationIdentity();
    // Before anything reads the store: one that cannot be read would end every start.
    const Result<QString> storeAside = SettingsStore::setAsideDamagedStore();
    if (!storeAside)
        qCWarning(lcTraylet, "%s", qUtf8Printable(storeAside.problem()));

    MainWindow window;
    if (storeAside && !storeAside.value().isEmpty())
        window.storeSetAside(storeAside.value());
    window.parseArguments(arguments);
    window.show();
    // Run once the event loop turns, so the window is on screen before the
    // first request is built.
    QTimer::singleShot(0, &window, &MainWindow::startOrConnect);
    QObject::connect(&instance, &SingleApplication::messageReceived, &window, &MainWindow::newInstance);
    return app.exec();
}
