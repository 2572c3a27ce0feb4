#include "settings/editshortcuts.h"
#include "tests/support/testhome.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

// The editor driven with key events, as a user at the keyboard drives it.
class TestEditShortcuts : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void formAndFirstStart();
    void captureCtrlF9();
    void returnAtOnceKeepsTheOld();
    void backspace();
    void keyWithoutCodeIsRefused();
    void escapeIsCapturedAndRepeatsCount();
    void captureStopsAtTheLongestList();
    void arrowsCancelAndMove_data();
    void arrowsCancelAndMove();
    void clicksCommit();
    void cancelDropsEveryCapture();
    void storedListsAreRead();
    void failedSaveIsTold();
    void desktopColumn_data();
    void desktopColumn();

private:
    // Column 0 holds the action's name, column 1 its combination.
    QString cell(int row) const { return table()->item(row, 1)->text(); }
    // Found by object name, so renaming the widget in the form makes this null and breaks the
    // tests that use it.
    QTableWidget *table() const { return editor->findChild<QTableWidget *>("tableWidget"); }
    QPushButton *ok() const { return editor->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok); }
    void startCaptureOn(int row);
    // Sends press and release to the dialog itself, not to the table: the dialog has to deal with
    // keys, whichever child has the focus.
    void press(Qt::Key key) { QTest::keyClick(editor.get(), key); }

    // Declared in the order of dependence: members are destroyed from the last to the first, so
    // the editor goes before the store it was built on.
    std::unique_ptr<TestHome> home;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<EditShortcuts> editor;
};

void TestEditShortcuts::init()
{
    // QSettings derives its file's path from these two names, so they are set before the store is
    // made.
    QCoreApplication::setOrganizationName("Sorvant");
    QCoreApplication::setApplicationName("Traylet");
    // Comes before the store, which would otherwise be set up outside the test's own home.
    home = std::make_unique<TestHome>();
    editor.reset();
    store = std::make_unique<SettingsStore>();
    editor = std::make_unique<EditShortcuts>(*store);
    editor->show();
}

void TestEditShortcuts::cleanup()
{
    editor.reset();
    store.reset();
    home.reset();
}

// Starts a capture and checks the two signs of it: the prompt in the cell and a disabled OK. A
// failed check leaves this helper alone; the calling test runs on and is still reported as failed.
void TestEditShortcuts::startCaptureOn(int row)
{
    table()->setCurrentCell(row, 1);
    press(Qt::Key_Return);
    QCOMPARE(cell(row), QStringLiteral("Insert key combination"));
    QVERIFY(!ok()->isEnabled());
}

void TestEditShortcuts::formAndFirstStart()
{
    QCOMPARE(editor->windowTitle(), QStringLiteral("Edit Shortcuts"));
    // Minimum and maximum height agree, so the dialog starts with a fixed height of 190.
    QCOMPARE(editor->minimumSize(), QSize(445, 190));
    QCOMPARE(editor->maximumHeight(), 190);
    QCOMPARE(table()->rowCount(), 3);
    QCOMPARE(table()->columnCount(), 2);
    QVERIFY(table()->horizontalHeader()->isHidden());
    QVERIFY(table()->verticalHeader()->isHidden());
    QVERIFY(table()->showGrid());
    // The table must not open its own cell editor, which would take the keys meant for the
    // capture.
    QCOMPARE(table()->editTriggers(), QAbstractItemView::NoEditTriggers);
    QStringList shown;
    // With an empty store the rows show the built-in combinations.
    for (int row = 0; row < 3; ++row)
        shown << table()->item(row, 0)->text() + "=" + cell(row);
    QCOMPARE(shown, (QStringList {"Minimize=CTRL+F6", "Lock=CTRL+F7", "Unlock=CTRL+F8"}));

    // Cancelled, nothing reaches the store.
    editor->reject();
    // A new QSettings object looks at the stored keys themselves, not at what the editor holds.
    QVERIFY(QSettings().allKeys().isEmpty());
}

void TestEditShortcuts::captureCtrlF9()
{
    startCaptureOn(1);
    // The keys are pressed and released one after another; a combination is built from the order
    // of presses, without holding anything down.
    press(Qt::Key_Control);
    press(Qt::Key_F9);
    QCOMPARE(cell(1), QStringLiteral("CTRL+F9"));
    press(Qt::Key_Return);
    QCOMPARE(cell(1), QStringLiteral("CTRL+F9"));
    QVERIFY(ok()->isEnabled());
    // Each key is a pair of name and code.
    QCOMPARE(editor->shortcuts.at(1), (KeyList {{"CTRL", 17}, {"F9", 120}}));

    ok()->click();
    // Each key is stored as "name,code". OK writes the untouched lists as well, so Minimize
    // appears with its default.
    QCOMPARE(QSettings().value("Lock").toStringList(), (QStringList {"CTRL,17", "F9,120"}));
    QCOMPARE(QSettings().value("Minimize").toStringList(), (QStringList {"CTRL,17", "F6,117"}));

    // The editor wrote the store first: it is the user's alone all the same.
    const QString file = QSettings().fileName();
    // Gives the permission bits without the file type, or -1 if stat fails, which can equal
    // neither mode expected below.
    auto mode = [](const QString &path) {
        struct stat info;
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
    };
    QCOMPARE(mode(file), 0600);
    QCOMPARE(mode(QFileInfo(file).absolutePath()), 0700);
}

void TestEditShortcuts::returnAtOnceKeepsTheOld()
{
    startCaptureOn(2);
    // Nothing was captured yet, so there is nothing to commit and the old combination comes back
    // in place of the prompt.
    press(Qt::Key_Return);
    QCOMPARE(cell(2), QStringLiteral("CTRL+F8"));
    QCOMPARE(editor->shortcuts.at(2), (KeyList {{"CTRL", 17}, {"F8", 119}}));
}

void TestEditShortcuts::backspace()
{
    startCaptureOn(0);
    press(Qt::Key_Control);
    press(Qt::Key_F9);
    // Takes away the last key, one for each press: CTRL+F9, then CTRL, then nothing. One more
    // press on an empty capture changes nothing.
    press(Qt::Key_Backspace);
    QCOMPARE(cell(0), QStringLiteral("CTRL"));
    press(Qt::Key_Backspace);
    QCOMPARE(cell(0), QString());
    press(Qt::Key_Backspace);
    QCOMPARE(cell(0), QString());
    press(Qt::Key_Return); // an empty capture commits nothing
    QCOMPARE(cell(0), QStringLiteral("CTRL+F6"));
}

void TestEditShortcuts::keyWithoutCodeIsRefused()
{
    startCaptureOn(0);
    press(Qt::Key_Control);
    // The refusal replaces the text in the cell but not what was captured: CTRL is still there
    // when F9 follows.
    press(Qt::Key_Exclam);
    QCOMPARE(cell(0), QStringLiteral("This key has no code: press another"));
    press(Qt::Key_F9);
    QCOMPARE(cell(0), QStringLiteral("CTRL+F9"));
    press(Qt::Key_Return);
    QCOMPARE(editor->shortcuts.at(0), (KeyList {{"CTRL", 17}, {"F9", 120}}));
}

void TestEditShortcuts::escapeIsCapturedAndRepeatsCount()
{
    startCaptureOn(1);
    press(Qt::Key_Control);
    // In a plain dialog Escape means Cancel; here it is captured like another key. It has a code
    // but an empty name, so the cell ends in a bare plus sign.
    press(Qt::Key_Escape);
    QCOMPARE(cell(1), QStringLiteral("CTRL+"));
    QVERIFY(editor->isVisible());
    // Two presses with no release between them, as a held key sends them; both are counted.
    QTest::keyPress(editor.get(), Qt::Key_Control);
    QTest::keyPress(editor.get(), Qt::Key_Control); // an automatic repeat is one more press
    press(Qt::Key_Return);
    QCOMPARE(editor->shortcuts.at(1), (KeyList {{"CTRL", 17}, {"", 27}, {"CTRL", 17}, {"CTRL", 17}}));
    ok()->click();
    // The empty name leaves nothing before the comma, and the code 27 alone identifies the key.
    QCOMPARE(QSettings().value("Lock").toStringList(), (QStringList {"CTRL,17", ",27", "CTRL,17", "CTRL,17"}));
}

// The editor takes no more keys than a stored list may hold.
void TestEditShortcuts::captureStopsAtTheLongestList()
{
    startCaptureOn(1);
    for (int i = 0; i < hotkey::MaxListKeys; ++i)
        QTest::keyPress(editor.get(), Qt::Key_Control);
    press(Qt::Key_F7);
    QCOMPARE(cell(1), QStringLiteral("A list holds at most 256 keys: press Enter"));
    press(Qt::Key_Return);
    QCOMPARE(editor->shortcuts.at(1), KeyList(hotkey::MaxListKeys, {QStringLiteral("CTRL"), 17}));
    ok()->click();
    QCOMPARE(store->shortcuts.at(1).size(), hotkey::MaxListKeys);
    QCOMPARE(fromStoredForm(QSettings().value("Lock")).size(), hotkey::MaxListKeys);
}

void TestEditShortcuts::arrowsCancelAndMove_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("key");
    // A QPoint serves as a pair here: x is the row and y the column.
    QTest::addColumn<QPoint>("current"); // (row, column)
    // Rows wrap around: up from row 0 lands on row 2, and down from row 2 on row 0.
    QTest::newRow("up from the first row") << 0 << int(Qt::Key_Up) << QPoint(2, 1);
    QTest::newRow("up") << 2 << int(Qt::Key_Up) << QPoint(1, 1);
    QTest::newRow("down from the last row") << 2 << int(Qt::Key_Down) << QPoint(0, 1);
    // With two columns both directions lead from column 1 to column 0, to the right by wrapping.
    QTest::newRow("left") << 1 << int(Qt::Key_Left) << QPoint(1, 0);
    QTest::newRow("right") << 1 << int(Qt::Key_Right) << QPoint(1, 0);
}

void TestEditShortcuts::arrowsCancelAndMove()
{
    QFETCH(int, row);
    QFETCH(int, key);
    QFETCH(QPoint, current);
    // Taken before the capture starts, because the prompt then replaces the text.
    const QString before = cell(row);
    startCaptureOn(row);
    press(Qt::Key_Control);
    press(Qt::Key(key));
    // The Control already captured is thrown away, not committed.
    QCOMPARE(cell(row), before);
    QVERIFY(ok()->isEnabled());
    QCOMPARE(QPoint(table()->currentRow(), table()->currentColumn()), current);
    // Moving does not start a new capture: a key changes no combination.
    const QStringList shown {cell(0), cell(1), cell(2)};
    press(Qt::Key_F5);
    QCOMPARE((QStringList {cell(0), cell(1), cell(2)}), shown);
}

void TestEditShortcuts::clicksCommit()
{
    // The slots are called by name with a row and a column, so no mouse position has to be worked
    // out. The calls' own results are not looked at; the comparisons after them show whether the
    // slots ran.
    startCaptureOn(0);
    press(Qt::Key_Alt);
    // A click in the same row does not end the capture; one in another row commits it.
    QMetaObject::invokeMethod(editor.get(), "acceptItem", Q_ARG(int, 0), Q_ARG(int, 1));
    QCOMPARE(cell(0), QStringLiteral("ALT"));
    QVERIFY(!ok()->isEnabled());
    // The click lands in row 2, but what it commits is the capture in row 0.
    QMetaObject::invokeMethod(editor.get(), "acceptItem", Q_ARG(int, 2), Q_ARG(int, 1));
    QCOMPARE(cell(0), QStringLiteral("ALT"));
    QCOMPARE(editor->shortcuts.at(0), (KeyList {{"ALT", 18}}));
    QVERIFY(ok()->isEnabled());

    // A double click on a combination starts a capture there.
    table()->setCurrentCell(2, 1);
    QMetaObject::invokeMethod(editor.get(), "clickedItem", Q_ARG(int, 2), Q_ARG(int, 1));
    QCOMPARE(cell(2), QStringLiteral("Insert key combination"));
    // A second double click on the capturing cell ends the capture. No key was pressed, so the old
    // combination stays.
    QMetaObject::invokeMethod(editor.get(), "clickedItem", Q_ARG(int, 2), Q_ARG(int, 1));
    QCOMPARE(cell(2), QStringLiteral("CTRL+F8"));
    QVERIFY(ok()->isEnabled());
}

void TestEditShortcuts::cancelDropsEveryCapture()
{
    // One capture taken for Unlock and kept through an OK.
    startCaptureOn(2);
    press(Qt::Key_Alt);
    press(Qt::Key_F12);
    press(Qt::Key_Return);
    ok()->click();
    editor->show();

    // Then one taken for Lock, and one under way for Unlock, both cancelled.
    startCaptureOn(1);
    press(Qt::Key_Shift);
    press(Qt::Key_F10);
    press(Qt::Key_Return);
    startCaptureOn(2);
    press(Qt::Key_F11);
    editor->reject(); // Cancel during a capture
    QVERIFY(ok()->isEnabled());
    QCOMPARE(QSettings().value("Lock").toStringList(), (QStringList {"CTRL,17", "F7,118"}));

    // Opened again, it shows and keeps the lists in use.
    editor->show();
    QCOMPARE((QStringList {cell(0), cell(1), cell(2)}), (QStringList {"CTRL+F6", "CTRL+F7", "ALT+F12"}));
    QCOMPARE(editor->shortcuts, store->shortcuts);
    ok()->click();
    QCOMPARE(store->shortcuts.at(1), (KeyList {{"CTRL", 17}, {"F7", 118}}));
    QCOMPARE(QSettings().value("Lock").toStringList(), (QStringList {"CTRL,17", "F7,118"}));
    QCOMPARE(QSettings().value("Unlock").toStringList(), (QStringList {"ALT,18", "F12,123"}));
}

void TestEditShortcuts::storedListsAreRead()
{
    {
        // Hides the member of the same name inside this block. Its end destroys the object, which
        // writes the values out before the new SettingsStore reads them.
        QSettings store;
        // The second entry has four fields instead of two; its last pair counts, so "A,65,B,66" is
        // read as B with code 66.
        store.setValue("Minimize", QStringList {"ALT,18", "A,65,B,66"});
        // An empty list is a valid choice and must stay empty, not fall back to CTRL+F7.
        store.setValue("Lock", QStringList {});
        store.setValue("Unlock", QStringList {",27"});
    }
    // The editor goes first, since replacing the store destroys the object it was built on.
    editor.reset();
    store = std::make_unique<SettingsStore>();
    editor = std::make_unique<EditShortcuts>(*store);
    QCOMPARE(editor->shortcuts.at(0), (KeyList {{"ALT", 18}, {"B", 66}}));
    QCOMPARE(editor->shortcuts.at(1), KeyList {});
    QCOMPARE(editor->shortcuts.at(2), (KeyList {{"", 27}}));
    QCOMPARE(cell(0), QStringLiteral("ALT+B"));
}

void TestEditShortcuts::failedSaveIsTold()
{
    // A file where the store's folder should be: no write can succeed.
    const QString folder = QFileInfo(QSettings().fileName()).absolutePath();
    // The folder has to be gone before a plain file can take its name.
    QVERIFY(!QFileInfo::exists(folder) || QDir(folder).removeRecursively());
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QSignalSpy failed(editor.get(), &EditShortcuts::storeFailed);
    startCaptureOn(1);
    press(Qt::Key_Control);
    press(Qt::Key_F9);
    press(Qt::Key_Return);
    ok()->click();
    // Taken for this run, and the failure is told rather than passed off as saved.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(store->shortcuts.at(1), (KeyList {{"CTRL", 17}, {"F9", 120}}));

    // Once the store can be written, the next OK writes the lists.
    QVERIFY(QFile::remove(folder));
    QVERIFY(QDir().mkpath(folder));
    editor->show();
    ok()->click();
    QCOMPARE(failed.count(), 1);
    QFile file(QSettings().fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // Reads the file's raw text, because QSettings could answer from memory. The newlines at both
    // ends make sure the whole line matches.
    QVERIFY2(written.contains("\nLock=\"CTRL,17\", \"F9,120\"\n"), written.constData());
}

// An empty request means the action could not be put to the desktop; an empty assignment for a
// request that was made means a refusal. While bound is false neither is judged and the cells say
// that the answer is awaited.
void TestEditShortcuts::desktopColumn_data()
{
    QTest::addColumn<QStringList>("requested");
    QTest::addColumn<QStringList>("assigned");
    QTest::addColumn<bool>("bound");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("note");
    const QStringList asked {"CTRL+F6", "CTRL+F7", "CTRL+F8"};
    // The desktop writes Ctrl where the program writes CTRL; the difference in case must not count
    // as a change.
    QTest::newRow("given as asked") << asked << QStringList {"Ctrl+F6", "Ctrl+F7", "Ctrl+F8"} << true
                                    << QStringList {"Ctrl+F6", "Ctrl+F7", "Ctrl+F8"} << "";
    QTest::newRow("one refused") << asked << QStringList {"Ctrl+F6", "", "Ctrl+F8"} << true
                                 << QStringList {"Ctrl+F6", "none", "Ctrl+F8"}
                                 << "Lock: the desktop refused CTRL+F7; its shortcut settings can give it another.";
    QTest::newRow("one changed") << asked << QStringList {"Ctrl+F6", "Alt+F7", "Ctrl+F8"} << true
                                 << QStringList {"Ctrl+F6", "Alt+F7", "Ctrl+F8"}
                                 << "Lock: the desktop gave Alt+F7 instead of CTRL+F7.";
    // The note has one line for each action that did not get what it asked for, in row order.
    QTest::newRow("two at once")
        << asked << QStringList {"", "Alt+F7", "Ctrl+F8"} << true << QStringList {"none", "Alt+F7", "Ctrl+F8"}
        << "Minimize: the desktop refused CTRL+F6; its shortcut settings can give it another.\n"
           "Lock: the desktop gave Alt+F7 instead of CTRL+F7.";
    QTest::newRow("nothing could be asked")
        << QStringList {"", "CTRL+F7", "CTRL+F8"} << QStringList {"", "Ctrl+F7", "Ctrl+F8"} << true
        << QStringList {"none", "Ctrl+F7", "Ctrl+F8"} << "Minimize: the desktop cannot take CTRL+F6; choose another.";
    QTest::newRow("still asking") << asked << QStringList {"", "", ""} << false
                                  << QStringList {"(asking the desktop)", "(asking the desktop)",
                                                  "(asking the desktop)"}
                                  << "";
}

void TestEditShortcuts::desktopColumn()
{
    QFETCH(QStringList, requested);
    QFETCH(QStringList, assigned);
    QFETCH(bool, bound);
    QFETCH(QStringList, shown);
    QFETCH(QString, note);
    // The third column exists only after the first showDesktopTriggers call.
    QCOMPARE(table()->columnCount(), 2); // without a desktop that owns the keys
    // Shown once with a refusal first: a later answer replaces everything.
    editor->showDesktopTriggers({"CTRL+F6", "CTRL+F7", "CTRL+F8"}, {"", "", ""}, true);
    editor->showDesktopTriggers(requested, assigned, bound);
    QCOMPARE(table()->columnCount(), 3);
    QCOMPARE(table()->horizontalHeaderItem(2)->text(), QStringLiteral("On the desktop"));
    for (int row = 0; row < 3; ++row)
        QCOMPARE(table()->item(row, 2)->text(), shown.at(row));
    // The desktop's answer goes into its own column and leaves the editor's combinations as they
    // were.
    QCOMPARE((QStringList {cell(0), cell(1), cell(2)}), (QStringList {"CTRL+F6", "CTRL+F7", "CTRL+F8"}));
    auto label = editor->findChild<QLabel *>("desktopNote");
    QVERIFY(label);
    QCOMPARE(label->text(), note);
    // isVisible() also depends on the window being shown, which init() has done.
    QCOMPARE(label->isVisible(), !note.isEmpty());
    // The layout settles in the event loop, so the height is polled. A wrapped note needs
    // heightForWidth at its present width; with less, its last lines would be cut off.
    if (!note.isEmpty()) {
        // The whole note, inside the dialog: the form's fixed height gives way.
        QTRY_VERIFY(label->height() >= label->heightForWidth(label->width()));
        QVERIFY(label->geometry().bottom() < editor->height());
    }
}

// Widgets need a full QApplication, hence this macro and not the guiless one.
QTEST_MAIN(TestEditShortcuts)
#include "tst_editshortcuts.moc"
