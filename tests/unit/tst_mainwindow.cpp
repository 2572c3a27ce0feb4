/*
 * Builds the real main window for each test and checks it from outside: sizes, texts, menus, tray
 * entries, dialogs and the messages the player sees. init() and cleanup() give each test, and each
 * data row, a window of its own, while initTestCase() first moves the home directory and the
 * session bus away for the whole run. Widgets and actions are found by object name or type, so
 * renaming one in a form breaks tests here. Several tests count on the offscreen platform, which
 * has neither a tray host nor an X display.
 */
#include "app/about.h"
#include "app/mainwindow.h"
#include "settings/editshortcuts.h"
#include "settings/settings.h"
#include "tests/support/testhome.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>

#include <memory>

// The form and the tray menu as the rest of the program and its user rely on them.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void windowIsFixedAndTitled();
    void widgetSizes_data();
    void widgetSizes();
    void formTextsAfterStart();
    void menus();
    void trayMenu();
    void aboutDialog();
    void dialogsBuiltWhenFirstOpened();
    void minimiseWithoutTrayStaysInTaskBar();
    void trayIconKeptPerImage();
    void hotkeyProblemStaysInWindow();
    void balloonWithNoTrayNorServiceInStatusLine();
    void labelsFit_data();
    void labelsFit();

private:
    // Finds a widget at any depth by its object name. A missing one ends the whole run through
    // qFatal(), since QVERIFY returns without a value and so cannot be used in a function that
    // returns a pointer.
    template<typename T> T *child(const char *name) const
    {
        T *found = window->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }

    std::unique_ptr<MainWindow> window;
};

// Runs once, before init() builds the first window. The home is a static local so that it outlives
// this function and lasts for every window built later.
void TestMainWindow::initTestCase()
{
    // The window writes its store and its link handler: keep them out of the real home.
    static TestHome home;
    // No session bus: nothing here can show a notification.
    qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName("unix:path=" + home.filePath("no-bus")));
}

void TestMainWindow::init()
{
    // Qt Test calls this before each test function and again before each data row, so no test sees
    // dialogs or texts left by another.
    window = std::make_unique<MainWindow>();
}

void TestMainWindow::cleanup()
{
    // Deletes the window and, with it, its child objects, among them the tray icon and any dialog
    // that was opened.
    window.reset();
}

void TestMainWindow::windowIsFixedAndTitled()
{
    QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Sorvant Traylet"));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    QCOMPARE(window->minimumSize(), QSize(464, 587));
    QCOMPARE(window->maximumSize(), QSize(464, 587));
    QCOMPARE(window->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(window->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QVERIFY(!window->windowIcon().isNull());
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Sorvant"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Traylet"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.1"));
}

void TestMainWindow::widgetSizes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::newRow("label") << "label" << QSize(71, 31);
    QTest::newRow("nameLabel") << "nameLabel" << QSize(341, 31);
    QTest::newRow("ratingLineEdit") << "ratingLineEdit" << QSize(131, 41);
    QTest::newRow("statusLabel") << "statusLabel" << QSize(81, 81);
    QTest::newRow("lockLabel") << "lockLabel" << QSize(81, 81);
    QTest::newRow("statusTextBrowser") << "statusTextBrowser" << QSize(241, 101);
    QTest::newRow("lockTextBrowser") << "lockTextBrowser" << QSize(241, 101);
}

void TestMainWindow::widgetSizes()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QWidget *widget = window->findChild<QWidget *>(name);
    QVERIFY(widget);
    // A label keeps the form's size unless its text needs more: then just that.
    auto label = qobject_cast<QLabel *>(widget);
    // With a form width of 71, a text needing 90 makes the expected width 90, and one needing 60
    // leaves it at 71. Labels with scaled contents are left out because their picture adapts to
    // the label. The height is never adjusted.
    if (label && !label->hasScaledContents())
        size.setWidth(qMax(size.width(), label->sizeHint().width()));
    QCOMPARE(widget->minimumSize(), size);
    QCOMPARE(widget->maximumSize(), size);
}

void TestMainWindow::formTextsAfterStart()
{
    // The sample texts of the form are cleared once the window is built.
    QCOMPARE(child<QLabel>("nameLabel")->text(), QString());
    auto rating = child<QLineEdit>("ratingLineEdit");
    QCOMPARE(rating->text(), QString());
    QVERIFY(rating->isReadOnly());
    QVERIFY(rating->font().bold());
    QCOMPARE(rating->font().pointSize(), 16);
    QCOMPARE(rating->alignment(), Qt::AlignCenter);

    auto launch = child<QToolButton>("launchETButton");
    QCOMPARE(launch->text(), QStringLiteral("Launch ET"));
    QVERIFY(!launch->isEnabled());
    QCOMPARE(launch->iconSize(), QSize(32, 32));
    QCOMPARE(launch->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);

    QCOMPARE(child<QLabel>("label")->text(), QStringLiteral("Welcome"));
    QCOMPARE(child<QLabel>("label_2")->text(), QStringLiteral("Current Rating:"));
    QCOMPARE(child<QGroupBox>("groupBox")->title(), QStringLiteral("Status"));
    QCOMPARE(child<QGroupBox>("groupBox")->minimumSize(), QSize(352, 280));

    auto status = child<QLabel>("statusLabel");
    auto lock = child<QLabel>("lockLabel");
    // Nothing is claimed before the first answer.
    QVERIFY(status->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(lock->pixmap(Qt::ReturnByValue).isNull());
    // Both labels stretch their picture to their own size, so labelsFit() can pass over them.
    QVERIFY(status->hasScaledContents());
    QVERIFY(lock->hasScaledContents());
    QCOMPARE(status->toolTip(), QStringLiteral("Shows the current status"));
    QCOMPARE(status->statusTip(), QStringLiteral("Shows the current status"));
    QCOMPARE(lock->toolTip(), QStringLiteral("Shows whether the account is locked or not"));
    QCOMPARE(lock->statusTip(), QStringLiteral("Show whether the account is locked or not"));
    QVERIFY(child<QTextBrowser>("statusTextBrowser")->toPlainText().isEmpty());
    QVERIFY(child<QTextBrowser>("lockTextBrowser")->toPlainText().isEmpty());
}

void TestMainWindow::menus()
{
    QStringList titles;
    for (QAction *menu : child<QMenuBar>("menuBar")->actions())
        titles << menu->text();
    QCOMPARE(titles, (QStringList {"File", "Edit", "Help"}));

    // Lists a menu as "objectName=text" in display order. The object name is checked along with
    // the text because other tests, such as aboutDialog(), find the actions by it.
    auto texts = [](QMenu *menu) {
        QStringList out;
        for (QAction *action : menu->actions())
            out << action->objectName() + QLatin1Char('=') + action->text();
        return out;
    };
    QCOMPARE(texts(child<QMenu>("menuFile")), QStringList {"exit_Action=Exit"});
    QCOMPARE(texts(child<QMenu>("menuShortcuts")),
             (QStringList {"editShortcuts_Action=Edit Shortcuts ...", "editSettings_Action=Edit Settings ..."}));
    QCOMPARE(texts(child<QMenu>("menuHelp")), QStringList {"about_Action=About"});
}

void TestMainWindow::trayMenu()
{
    auto tray = window->findChild<QSystemTrayIcon *>();
    QVERIFY(tray);
    // This tells that the icon was asked to show, not that a tray displays it: it holds even where
    // no tray host exists.
    QVERIFY(tray->isVisible());
    QVERIFY(tray->contextMenu());
    QStringList entries;
    // Separators appear as "-" and disabled entries get " (off)", so one comparison covers order,
    // grouping and state.
    for (QAction *action : tray->contextMenu()->actions())
        entries << (action->isSeparator() ? QStringLiteral("-")
                                          : action->text() + (action->isEnabled() ? "" : " (off)"));
    // The order matters to other tests: they take the first entry as the window toggle and the
    // entry at index 3 as Edit Settings.
    QCOMPARE(entries, (QStringList {"Toggle Window (off)", "-", "Edit Shortcuts", "Edit Settings", "-", "Exit"}));
}

void TestMainWindow::aboutDialog()
{
    // Built when first asked for, as the player opens it.
    window->findChild<QAction *>(QStringLiteral("about_Action"))->trigger();
    // The trigger above must return while the dialog is open. A dialog that ran its own event loop
    // would hold the test up there.
    auto about = window->findChild<About *>();
    QVERIFY(about);
    QCOMPARE(about->windowTitle(), QStringLiteral("Dialog"));
    auto title = about->findChild<QLabel *>(QStringLiteral("title"));
    auto logo = about->findChild<QLabel *>(QStringLiteral("svLogo"));
    QVERIFY(title && logo);

    // Opened, closed and reopened: the same dialog, the same title.
    for (int round = 0; round < 3; ++round) {
        // In the first round the dialog is still open from the trigger above, so this also covers
        // asking for it twice; the later rounds reopen it after a close.
        window->findChild<QAction *>(QStringLiteral("about_Action"))->trigger();
        QVERIFY(about->isVisible());
        QCOMPARE(window->findChildren<About *>().size(), 1);
        // Checked in every round, since a version appended at each opening would show from the
        // second round on.
        QCOMPARE(title->text(), QStringLiteral("Sorvant Traylet V1.1"));
        QVERIFY(!about->findChild<QLabel *>(QStringLiteral("label"))->text().isEmpty());
        about->findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
        QVERIFY(!about->isVisible());
    }
    about->resize(800, 400);
    // The form's 131 would cut the logo's last letter: the label takes its width.
    QCOMPARE(logo->pixmap(Qt::ReturnByValue).size(), QSize(140, 51));
    // Equal minimum and maximum sizes mean the enlarged dialog cannot stretch the logo's label.
    QCOMPARE(logo->minimumSize(), QSize(logo->sizeHint().width(), 61));
    QCOMPARE(logo->maximumSize(), QSize(logo->sizeHint().width(), 61));
    QVERIFY(logo->sizeHint().width() >= 140);
}

void TestMainWindow::dialogsBuiltWhenFirstOpened()
{
    // Hidden windows cost start-up time: About and the settings window are
    // built when first opened, from the menu or the tray, and then kept.
    QVERIFY(!window->findChild<About *>());
    QVERIFY(!window->findChild<Settings *>());
    // Counting from 0, the entries are the toggle, a separator, Edit Shortcuts and Edit Settings.
    // The text is checked next, so that a reordered menu fails here and not further on.
    QAction *trayEntry = window->findChild<QSystemTrayIcon *>()->contextMenu()->actions().at(3);
    QCOMPARE(trayEntry->text(), QStringLiteral("Edit Settings"));
    for (QAction *open : {trayEntry, window->findChild<QAction *>(QStringLiteral("editSettings_Action"))}) {
        open->trigger();
        QCOMPARE(window->findChildren<Settings *>().size(), 1);
        auto settings = window->findChild<Settings *>();
        // window() gives the top-level window that holds the settings, or the settings widget
        // itself if it has no parent window. Showing and hiding are judged on that one.
        QVERIFY(settings->window()->isVisible());
        QCOMPARE(settings->windowTitle(), QStringLiteral("Settings"));
        // Hidden again so that the second way of opening has to bring the kept window back.
        settings->window()->hide();
    }
    window->findChild<QAction *>(QStringLiteral("about_Action"))->trigger();
    window->findChild<QAction *>(QStringLiteral("about_Action"))->trigger();
    QCOMPARE(window->findChildren<About *>().size(), 1);
}

void TestMainWindow::minimiseWithoutTrayStaysInTaskBar()
{
    // Offscreen has no tray host: minimising must not hide the window for good.
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    window->show();
    // The window must be on screen before it is minimised, or the change of state would not be the
    // one a player causes.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->setWindowState(Qt::WindowMinimized);
    // The new state may arrive only through the event loop, so this polls instead of checking
    // once.
    QTRY_VERIFY(window->isMinimized());
    // A window sent to the tray would be hidden, and its handle with it. A minimised one keeps a
    // visible handle and can be restored from the task bar.
    QVERIFY(window->windowHandle()->isVisible());
    auto toggle = window->findChild<QSystemTrayIcon *>()->contextMenu()->actions().first();
    QVERIFY(!toggle->isEnabled());
}

void TestMainWindow::trayIconKeptPerImage()
{
    // A new icon at each change of state left one more scaled copy in the
    // pixmap cache each time: memory that grew with every hand-off and hotkey.
    qputenv("TRAYLET_SERVICE_URL", "http://127.0.0.1:9/et.php");
    auto tray = window->findChild<QSystemTrayIcon *>();
    window->newInstance(QStringLiteral("sorvant-traylet|sorvant://server=10.0.0.1:27960"));
    // The key identifies the icon's data, not its looks: two icons built separately from the same
    // image have different keys. Equal keys after the second link therefore show that the icon was
    // reused.
    const qint64 checking = tray->icon().cacheKey();
    // Another server makes this a new hand-off, yet it must leave the tray with the same image as
    // the first.
    window->newInstance(QStringLiteral("sorvant-traylet|sorvant://server=10.0.0.2:27960"));
    QCOMPARE(tray->icon().cacheKey(), checking);
}

void TestMainWindow::hotkeyProblemStaysInWindow()
{
    // Offscreen has no X display for the hook module to watch: the player is
    // told in the window, where it stays through what the service says.
    auto label = window->findChild<QLabel *>(QStringLiteral("hotkeyProblemLabel"));
    QVERIFY(label);
    // The text names the platform it runs on, so this comparison holds only under offscreen.
    QCOMPARE(label->text(),
             QStringLiteral("Hotkeys do not work here (the XInput 2 hook module): the program runs on the offscreen "
                            "platform, and they need "
                            "X11, or XWayland with a game that runs on it."));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(label->isVisible());
    // The problem label must not push the status bar out of the fixed window. QRect::bottom() is
    // the last row inside the rectangle, so at a height of 587 a bottom of 586 still fits and 587
    // does not.
    QVERIFY(window->statusBar()->geometry().bottom() < window->height());
}

void TestMainWindow::balloonWithNoTrayNorServiceInStatusLine()
{
    // Neither a tray host nor a notification service: a balloon that went
    // nowhere was lost. Now the window's status line shows it.
    auto tray = window->findChild<QSystemTrayIcon *>();
    // Emits the tray icon's own signal by name, as a plain click on it would, since there is no
    // tray here to click in.
    QVERIFY(QMetaObject::invokeMethod(tray, "activated",
                                      Q_ARG(QSystemTrayIcon::ActivationReason, QSystemTrayIcon::Trigger)));
    // Polls because the message may appear only after the event loop has run.
    QTRY_COMPARE(window->statusBar()->currentMessage(), QStringLiteral("Status: Your account is UnLocked."));
}

void TestMainWindow::labelsFit_data()
{
    // Run at QT_SCALE_FACTOR 1, 1.25 and 1.5 (see the test registrations).
    QTest::addColumn<QString>("family");
    // Each family has its own letter widths, so a label that fits in one may be cut in another.
    QTest::newRow("DejaVu Sans") << "DejaVu Sans";
    QTest::newRow("Noto Sans") << "Noto Sans";
    QTest::newRow("Cantarell") << "Cantarell";
}

void TestMainWindow::labelsFit()
{
    QFETCH(QString, family);
    // The window from init() was laid out in the old font. It is dropped, and a new one is built
    // once the font is set, so that widths worked out during construction use the family under
    // test.
    window.reset();
    const QFont before = QApplication::font();
    QFont font(family, 10);
    // Qt silently puts another font in place of a missing one. QFontInfo tells which family is
    // really used, so a missing font fails the row instead of passing on the wrong measurements.
    QVERIFY2(QFontInfo(font).family() == family, qPrintable(family + " is not installed"));
    QApplication::setFont(font);
    window = std::make_unique<MainWindow>();
    // The dialogs are built when first opened: opened here as the player does.
    for (const char *action : {"about_Action", "editShortcuts_Action", "editSettings_Action"})
        window->findChild<QAction *>(QLatin1String(action))->trigger();
    QList<QWidget *> forms {window.get(), window->findChild<About *>(), window->findChild<EditShortcuts *>(),
                            window->findChild<Settings *>()};
    QStringList cut;
    for (QWidget *form : forms) {
        QVERIFY(form);
        // A form may sit inside another window, and it is that top-level window which has to be
        // shown and exposed.
        QWidget *top = form->window();
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top));
        // Each tab of the settings window in turn.
        auto tabs = qobject_cast<QTabWidget *>(form);
        // Only a form that is itself a tab widget goes through its pages; for the others tabs is
        // null and the body runs once.
        for (int tab = 0; tab < (tabs ? tabs->count() : 1); ++tab) {
            if (tabs)
                tabs->setCurrentIndex(tab);
            // Lets the page just chosen be laid out, as its labels' widths are not settled before
            // that.
            QApplication::processEvents();
            for (QLabel *label : form->findChildren<QLabel *>()) {
                // Labels on the other tabs are not visible now and are measured in their own turn.
                // Wrapped text can go on to another line and scaled pictures adapt, so width alone
                // says nothing about either.
                if (!label->isVisible() || label->wordWrap() || label->hasScaledContents())
                    continue;
                int needed = 0;
                const QPixmap picture = label->pixmap(Qt::ReturnByValue);
                if (!picture.isNull()) {
                    // Turns the picture's pixels into layout units: 210 pixels at a ratio of 1.5
                    // take 140.
                    needed = int(picture.width() / picture.devicePixelRatio());
                } else if (Qt::mightBeRichText(label->text())) {
                    // Measured as plain text, the markup itself would count towards the width. The
                    // document's default margin is set to 0 because it would add to the width as
                    // well.
                    QTextDocument text;
                    text.setDefaultFont(label->font());
                    text.setDocumentMargin(0);
                    text.setHtml(label->text());
                    // Rounds up, so that 100.2 counts as 101 while 100.0 stays 100.
                    needed = int(text.idealWidth() + 0.99);
                } else {
                    needed = label->fontMetrics().horizontalAdvance(label->text());
                }
                // The margin is taken off on both sides: a contents width of 341 with a margin of
                // 2 leaves 337. qMax() keeps a negative margin from adding room.
                const int room = label->contentsRect().width() - 2 * qMax(label->margin(), 0);
                // Cut labels are collected instead of failing at the first, so one run names them
                // all, in the form "nameLabel (350 > 341)".
                if (needed > room)
                    cut << QStringLiteral("%1 (%2 > %3)").arg(label->objectName()).arg(needed).arg(room);
            }
        }
        top->hide();
    }
    // The font belongs to the whole application, so it is put back before the final check, which
    // returns at once when it fails.
    QApplication::setFont(before);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(", ")));
}

// Widgets need a full QApplication, which this main creates.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
