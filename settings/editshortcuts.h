#ifndef EDITSHORTCUTS_H
#define EDITSHORTCUTS_H

#include "hotkeys/keylist.h"

#include <QDialog>
#include <QVector>

class QKeyEvent;
class SettingsStore;

namespace Ui {
class EditShortcuts;
}

// The three hotkey combinations (Minimize, Lock, Unlock), recorded by
// pressing the keys themselves.
class EditShortcuts : public QDialog {
    Q_OBJECT

public:
    // The lists come from the store and go back to it on OK; the store outlives the editor.
    explicit EditShortcuts(SettingsStore &store, QWidget *parent = nullptr);
    ~EditShortcuts() override;

    // The committed combinations, index 0 Minimize, 1 Lock, 2 Unlock.
    QVector<KeyList> shortcuts;

    // The virtual-key code of a key event: by the layout's rule on X11 (0 for
    // a key without a code), the event's own on Windows, from Qt's key code
    // elsewhere.
    static int virtualKey(const QKeyEvent *event);

    // What the desktop made of each combination, beside it, when the desktop
    // owns the keys: requested in its syntax, assigned as it describes it.
    void showDesktopTriggers(const QStringList &requested, const QStringList &assigned, bool bound);

signals:
    // OK took the lists but the store could not write them: they last only this run.
    void storeFailed(const QString &why);

protected:
    bool event(QEvent *event) override;

private slots:
    void clickedItem(int row, int column);
    void acceptItem(int row, int column);
    void writeShortcuts();
    void resetEdit();

private:
    void readShortcuts();
    void showShortcuts();
    void showText(int row, const QString &text);
    void startCapture();
    void finishCapture();
    void cancelCapture();
    void endGrab();

    SettingsStore &store;
    Ui::EditShortcuts *ui;
    QVector<KeyList> editing;
    bool capturing;
    qint16 captureRow;
};

#endif
