/*
 * Drives a sway session through two command-line tools: wtype presses keys, and swaymsg reads the
 * window tree and moves the focus. Each query fetches the whole tree afresh and flattens it into a
 * list of views, which the look-ups then search, so no state is kept between calls. A failed query
 * looks like a desktop without windows.
 */
#include "waylanddesktop.h"
#include "wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace wl {

// "ctrl+F8" becomes -P Control_L -P F8 -p F8 -p Control_L. Names outside the table pass unchanged,
// in their own case, and an empty combination returns false without starting wtype.
bool key(const QString &keys)
{
    // wtype types keysyms: the usual modifier names stand for their left keys.
    static const QMap<QString, QString> modifiers {
        {"ctrl", "Control_L"}, {"shift", "Shift_L"}, {"alt", "Alt_L"}, {"super", "Super_L"}};
    QStringList held;
    for (const QString &part : keys.split(QLatin1Char('+'), Qt::SkipEmptyParts))
        held << modifiers.value(part.toLower(), part);
    QStringList arguments;
    for (const QString &name : held)
        arguments << "-P" << name;
    for (auto it = held.crbegin(); it != held.crend(); ++it)
        arguments << "-p" << *it;
    return !held.isEmpty() && QProcess::execute(QStringLiteral("wtype"), arguments) == 0;
}

namespace {

// Only nodes with a "shell" entry are windows; outputs, workspaces and split containers are just
// walked through.
void collect(const QJsonObject &node, QList<View> &out)
{
    if (node.contains(QLatin1String("shell"))) {
        View view;
        view.id = node.value("id").toVariant().toLongLong();
        view.shell = node.value("shell").toString();
        view.name = node.value("name").toString();
        view.appId = node.value("app_id").toString();
        view.pid = node.value("pid").toVariant().toLongLong();
        view.window = WindowId(node.value("window").toVariant().toULongLong());
        view.focused = node.value("focused").toBool();
        out << view;
    }
    // Sway keeps floating windows in a list apart from the tiled ones, so both have to be
    // followed.
    for (const char *children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node.value(QLatin1String(children)).toArray())
            collect(child.toObject(), out);
    }
}

// Empty output stands for every failure: a missing tool, five seconds without an end, a crash or a
// non-zero exit code.
QByteArray swaymsg(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("swaymsg"), arguments);
    if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

} // namespace

QList<View> views()
{
    QList<View> out;
    collect(QJsonDocument::fromJson(swaymsg({"-t", "get_tree"})).object(), out);
    return out;
}

View viewOf(qint64 pid, const QString &name)
{
    for (const View &view : views()) {
        if (view.pid == pid && view.name == name)
            return view;
    }
    return {};
}

View waitForView(qint64 pid, const QString &name, int timeout)
{
    View found;
    // The lambda stores each look-up in found, so a time-out leaves the default view with id 0.
    waitUntil([&] { return (found = viewOf(pid, name)).id != 0; }, timeout);
    return found;
}

View focused()
{
    for (const View &view : views()) {
        if (view.focused)
            return view;
    }
    return {};
}

// Sway accepting the command is not enough: the tree must also show this view focused before keys
// are sent to it.
bool focus(const View &view)
{
    return view.id != 0 && !swaymsg({QStringLiteral("[con_id=%1] focus").arg(view.id)}).isEmpty()
        && waitUntil([&] { return focused().id == view.id; }, 5000);
}

} // namespace wl
