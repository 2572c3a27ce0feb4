/*
 * Decides from given facts whether Windows redirects a program's file access to the user's
 * VirtualStore, and works out the redirected path. isVirtualised combines the image's properties,
 * the compatibility layers and the protected folders; virtualStoreTwin then builds the path.
 * manifestRequestsExecutionLevel and imageMachine supply the image's properties from raw bytes.
 * Nothing here touches the disk or the registry, so the caller gathers all the facts first.
 */
#include "game/virtualstore.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {

QString backslashed(QString path)
{
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // "C:\" is cut to "C:"; only a lone "\" keeps its slash.
    while (path.size() > 1 && path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path;
}

quint32 littleEndian(const QByteArray &bytes, int at, int size)
{
    quint32 value = 0;
    // The last byte is the highest: 4C 01 gives 0x014c. uchar keeps bytes above 0x7f from turning
    // negative. The caller must check that at + size lies within bytes.
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | uchar(bytes.at(at + i));
    return value;
}

} // namespace

bool liesUnder(const QString &path, const QString &folder)
{
    const QString inside = backslashed(path);
    const QString outside = backslashed(folder);
    // An unknown folder contains nothing.
    if (outside.isEmpty())
        return false;
    if (inside.compare(outside, Qt::CaseInsensitive) == 0)
        return true;
    // "C:\Program Files Extra" is not inside "C:\Program Files"; a root such as "C:\" ends in its slash.
    const QString prefix = outside.endsWith(QLatin1Char('\\')) ? outside : outside + QLatin1Char('\\');
    return inside.startsWith(prefix, Qt::CaseInsensitive);
}

bool liesUnderAny(const QString &path, const QStringList &folders)
{
    for (const QString &folder : folders) {
        if (liesUnder(path, folder))
            return true;
    }
    return false;
}

bool runsAsAdministrator(const QString &layers)
{
    const QStringList words = layers.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        if (word.compare(QLatin1String("RUNASADMIN"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isVirtualised(const VirtualisationFacts &facts)
{
    // Windows virtualises only a 32-bit process that said nothing of its rights and runs without an administrator's.
    if (!facts.game.x86 || facts.game.requestsExecutionLevel)
        return false;
    // One layer value with the word is enough, whichever place it came from.
    for (const QString &layers : facts.compatLayers) {
        if (runsAsAdministrator(layers))
            return false;
    }
    return liesUnderAny(facts.path, facts.protectedFolders);
}

QString virtualStoreTwin(const QString &path, const QString &localAppData)
{
    const QString native = backslashed(path);
    // A network path or a bare drive has no twin: "C:\" has already lost its slash and does not
    // match.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:\\\\"));
    if (!drive.match(native).hasMatch() || localAppData.isEmpty())
        return {};
    // mid(2) drops "C:" but keeps the slash: C:\Games\a.cfg becomes
    // <localAppData>\VirtualStore\Games\a.cfg.
    return backslashed(localAppData) + QLatin1String("\\VirtualStore") + native.mid(2);
}

bool manifestRequestsExecutionLevel(const QByteArray &manifest)
{
    QXmlStreamReader reader(manifest);
    while (!reader.atEnd()) {
        // name() leaves out a namespace prefix, so "asmv3:requestedExecutionLevel" matches too.
        // Broken XML ends the loop, as atEnd is true after an error.
        if (reader.readNext() == QXmlStreamReader::StartElement
            && reader.name() == QLatin1String("requestedExecutionLevel"))
            return true;
    }
    return false;
}

ImageMachine imageMachine(const QByteArray &head)
{
    constexpr quint32 MachineI386 = 0x014c;
    constexpr quint32 OptionalPe32 = 0x010b;
    // 0x40 bytes hold the whole DOS header, including the four at 0x3c that are read next.
    if (head.size() < 0x40 || !head.startsWith("MZ"))
        return ImageMachine::NotAnImage;
    const quint32 pe = littleEndian(head, 0x3c, 4);
    // The signature, the file header (20 bytes) and the optional header's magic.
    if (pe > quint32(head.size()) || quint32(head.size()) - pe < 4 + 20 + 2
        || head.mid(int(pe), 4) != QByteArray("PE\0\0", 4))
        return ImageMachine::NotAnImage;
    const quint32 machine = littleEndian(head, int(pe) + 4, 2);
    const quint32 optionalSize = littleEndian(head, int(pe) + 4 + 16, 2);
    const quint32 magic = littleEndian(head, int(pe) + 24, 2);
    if (optionalSize < 2)
        return ImageMachine::NotAnImage;
    // The machine type and the PE32 magic must both agree; a 64-bit image is Other.
    return machine == MachineI386 && magic == OptionalPe32 ? ImageMachine::X86 : ImageMachine::Other;
}

QString refusedWriteAdvice()
{
    return QStringLiteral("Windows lets only an administrator write there: start the game once without administrator "
                          "rights, or point \"CFG File\" at a file the game reads.");
}
