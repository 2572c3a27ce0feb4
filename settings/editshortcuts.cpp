#include "settings/editshortcuts.h"

#include "hotkeys/currentlayout.h"
#include "hotkeys/hotkeyprotocol.h"
#include "hotkeys/virtualkeycodes.h"
#include "resources/initresources.h"
#include "settings/settingsstore.h"
#include "ui_editshortcuts.h"
#include "widgets/labelfit.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

EditShortcuts::EditShortcuts(SettingsStore &store, QWidget *parent)
    : QDialog(parent)
    , store(store)
    , ui((initResources(), new Ui::EditShortcuts))
    , capturing(false)
    , captureRow(-1)
{
    ui->setupUi(this);
    fitLabels(this);
    // One recording buffer per row, indexed by captureRow, so it needs its full size before the
    // first capture.
    editing.resize(hotkey::ActionCount);

    connect(ui->tableWidget, &QTableWidget::cellDoubleClicked, this, &EditShortcuts::clickedItem);
    connect(ui->tableWidget, &QTableWidget::cellClicked, this, &EditShortcuts::acceptItem);
    connect(this, &QDialog::accepted, this, &EditShortcuts::writeShortcuts);
    connect(this, &QDialog::rejected, this, &EditShortcuts::resetEdit);

    QTableWidget *table = ui->tableWidget;
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setRowCount(hotkey::ActionCount);
    table->setColumnCount(2);
    table->verticalHeader()->hide();
    table->setHorizontalHeaderLabels(QStringLiteral("Action;Shortcut").split(QLatin1Char(';')));
    table->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < hotkey::ActionCount; ++row)
        table->setItem(row, 0, new QTableWidgetItem(QLatin1String(ActionLabels[row])));

    readShortcuts();
    // This creates the items of column 1. showText() writes into those items, so it may be called
    // only after this.
    showShortcuts();
}

EditShortcuts::~EditShortcuts()
{
    delete ui;
}

void EditShortcuts::readShortcuts()
{
    shortcuts = store.shortcuts;
}

void EditShortcuts::writeShortcuts()
{
    if (const Result<> saved = store.saveShortcuts(shortcuts); !saved)
        emit storeFailed(saved.problem());
}

void EditShortcuts::showShortcuts()
{
    // shortcuts needs an entry for each action here, because at() requires a valid index.
    for (int row = 0; row < hotkey::ActionCount; ++row)
        ui->tableWidget->setItem(row, 1, new QTableWidgetItem(keyListText(shortcuts.at(row))));
}

void EditShortcuts::showText(int row, const QString &text)
{
    ui->tableWidget->item(row, 1)->setText(text);
}

void EditShortcuts::startCapture()
{
    const int row = ui->tableWidget->currentRow();
    // currentRow() is -1 while no cell is current.
    if (row < 0 || row >= hotkey::ActionCount)
        return;
    showText(row, QStringLiteral("Insert key combination"));
    // Recording starts from nothing, while the old combination stays in shortcuts until the
    // capture is finished.
    editing[row].clear();
    // With the grab the dialog gets the keys instead of the focused table, which would use arrows
    // and letters to move its selection.
    grabKeyboard();
    capturing = true;
    captureRow = qint16(row);
    // The dialog cannot be accepted through OK with a half-recorded combination.
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
}

void EditShortcuts::endGrab()
{
    // captureRow is left alone here, since callers may still need it; capturing alone says whether
    // a capture runs.
    releaseKeyboard();
    capturing = false;
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(true);
}

void EditShortcuts::finishCapture()
{
    // An empty buffer keeps the old combination, so starting a capture and pressing Enter at once
    // changes nothing.
    if (!editing.at(captureRow).isEmpty())
        shortcuts[captureRow] = editing.at(captureRow);
    showText(captureRow, keyListText(shortcuts.at(captureRow)));
    endGrab();
    // Reset last: the lines above still use it as an index.
    captureRow = -1;
}

void EditShortcuts::cancelCapture()
{
    // The recorded keys stay in the buffer but are never committed: the next capture of this row
    // clears them first.
    showText(captureRow, keyListText(shortcuts.at(captureRow)));
    endGrab();
}

void EditShortcuts::clickedItem(int row, int column)
{
    if (column != 1)
        return;
    // A double-click on the row being recorded ends its capture and starts no new one; on another
    // row it commits the first capture, then starts there.
    if (capturing) {
        const bool sameRow = row == captureRow;
        finishCapture();
        if (sameRow)
            return;
    }
    startCapture();
}

void EditShortcuts::acceptItem(int row, int)
{
    // Clicks within the captured row leave the recording running; a click on another row commits
    // it.
    if (capturing && row != captureRow)
        finishCapture();
}

// Cancel: the editor is kept and shown again, so it goes back to the lists in
// use, dropping every capture since the last OK.
void EditShortcuts::resetEdit()
{
    if (capturing)
        endGrab();
    captureRow = -1;
    readShortcuts();
    showShortcuts();
}

void EditShortcuts::showDesktopTriggers(const QStringList &requested, const QStringList &assigned, bool bound)
{
    QTableWidget *table = ui->tableWidget;
    table->setColumnCount(3);
    table->setHorizontalHeaderItem(2, new QTableWidgetItem(tr("On the desktop")));
    // The stretched last section is now column 2, so column 1 has to find its own width.
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    QStringList notes;
    // The shortest of the three lengths bounds the loop; rows past it keep whatever column 2 held.
    for (int row = 0; row < hotkey::ActionCount && row < requested.size() && row < assigned.size(); ++row) {
        QString text = assigned.at(row);
        const QString asked = requested.at(row);
        QString note;
        if (!bound) {
            text = tr("(asking the desktop)");
        } else if (text.isEmpty()) {
            text = tr("none");
            // An empty request means the combination had no form in the desktop's syntax, so the
            // note names the keys as recorded here.
            note = asked.isEmpty() ? tr("%1: the desktop cannot take %2; choose another.")
                                         .arg(tr(ActionLabels[row]), keyListText(shortcuts.at(row)))
                                   : tr("%1: the desktop refused %2; its shortcut settings can give it another.")
                                         .arg(tr(ActionLabels[row]), asked);
        } else if (asked.compare(QString(text).remove(QLatin1Char(' ')), Qt::CaseInsensitive) != 0) {
            // The comparison ignores case and the spaces in the desktop's wording: "Ctrl + F5"
            // matches a requested "ctrl+f5" and gives no note. The two-argument arg() fills both
            // places at once, so a percent sign in a key's text is not taken for a place marker.
            note = tr("%1: the desktop gave %2 instead of %3.")
                       .arg(tr(ActionLabels[row]), text, asked.isEmpty() ? keyListText(shortcuts.at(row)) : asked);
        }
        auto *item = new QTableWidgetItem(text);
        item->setToolTip(note);
        table->setItem(row, 2, item);
        if (!note.isEmpty())
            notes << note;
    }
    // Looked up by object name, so repeated calls reuse the one label instead of adding another.
    QLabel *label = findChild<QLabel *>(QStringLiteral("desktopNote"));
    if (!label) {
        label = new QLabel(this);
        label->setObjectName(QStringLiteral("desktopNote"));
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        ui->verticalLayout->insertWidget(1, label);
        // The form's fixed height leaves no room for the note.
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    label->setText(notes.join(QLatin1Char('\n')));
    label->setVisible(!notes.isEmpty());
    // A wrapped label sets no minimum height of its own: the dialog grows to
    // the note's lines at its width.
    layout()->activate();
    const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : sizeHint().height();
    // The dialog only grows here; a shorter note later does not shrink it.
    if (height() < needed)
        resize(width(), needed);
}

int EditShortcuts::virtualKey(const QKeyEvent *event)
{
    const int platformCode = platformVirtualKey(event);
    // A negative code means the platform has no rule of its own. Zero is an answer, a key without
    // a code, and must not fall through to Qt's key.
    if (platformCode >= 0)
        return platformCode;
    const int key = event->key();
    // Qt numbers these keys as the virtual-key codes do: Key_A is 65 in both.
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return key;
    // function() takes the key's number counted from 1, so F5 passes 4 + 1 = 5.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return vk::function(key - Qt::Key_F1 + 1);
    switch (key) {
    case Qt::Key_Control:
        return vk::Control;
    case Qt::Key_Shift:
        return vk::Shift;
    case Qt::Key_Alt:
        return vk::Menu;
    case Qt::Key_Escape:
        return vk::Escape;
    case Qt::Key_Space:
        return vk::Space;
    case Qt::Key_Tab:
        return vk::Tab;
    case Qt::Key_Backspace:
        return vk::Back;
    case Qt::Key_Asterisk:
        return vk::Multiply;
    default:
        return 0;
    }
}

bool EditShortcuts::event(QEvent *event)
{
    // During a capture every key is recorded: accepting the override keeps
    // mnemonics ("&Cancel" under GNOME-family themes) and shortcuts out.
    if (event->type() == QEvent::ShortcutOverride && capturing) {
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return QDialog::event(event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (!capturing) {
        if (enter && ui->tableWidget->currentColumn() == 1) {
            startCapture();
            return true;
        }
        return QDialog::event(event);
    }

    KeyList &buffer = editing[captureRow];
    const int row = captureRow;
    switch (key->key()) {
    case Qt::Key_Backspace:
        if (!buffer.isEmpty()) {
            buffer.removeLast();
            showText(row, keyListText(buffer));
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        finishCapture();
        break;
    case Qt::Key_Up:
        cancelCapture();
        ui->tableWidget->setCurrentCell(row == 0 ? hotkey::ActionCount - 1 : row - 1, 1);
        break;
    case Qt::Key_Down:
        cancelCapture();
        ui->tableWidget->setCurrentCell(row == hotkey::ActionCount - 1 ? 0 : row + 1, 1);
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        cancelCapture();
        ui->tableWidget->setCurrentCell(row, 0);
        break;
    default: {
        const int code = virtualKey(key);
        // Stored as 0 it would never fire: such a key is refused, and said so.
        if (code <= 0 || code > 255) {
            showText(row, tr("This key has no code: press another"));
            break;
        }
        // A longer list would be refused whole when read back.
        if (buffer.size() >= hotkey::MaxListKeys) {
            showText(row, tr("A list holds at most %1 keys: press Enter").arg(hotkey::MaxListKeys));
            break;
        }
        buffer << qMakePair(tr(keyName(code).toLatin1().constData()), code);
        showText(row, keyListText(buffer));
        break;
    }
    }
    return true;
}
