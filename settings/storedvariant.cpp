#include "settings/storedvariant.h"

#include <QDataStream>
#include <QHash>
#include <QIODevice>
#include <QMetaType>
#include <QVariant>
#include <QVector>
#include <QtEndian>

namespace {

// QVariant's type id as written in a stream of Qt 4.0's form.
constexpr quint32 StreamUserType = 127;

enum class Kind { Leaf, List, Map, Unvouched };

Kind kindOf(int type)
{
    switch (type) {
    case QMetaType::QVariantList:
        return Kind::List;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return Kind::Map;
    // Read by Qt without recursion, and without allocating more than the
    // bytes they come in (QStringList's count is checked before).
    case QMetaType::UnknownType:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::QChar:
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QByteArray:
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
    case QMetaType::QUrl:
    case QMetaType::QLocale:
    case QMetaType::QUuid:
    case QMetaType::QRect:
    case QMetaType::QRectF:
    case QMetaType::QSize:
    case QMetaType::QSizeF:
    case QMetaType::QLine:
    case QMetaType::QLineF:
    case QMetaType::QPoint:
    case QMetaType::QPointF:
        return Kind::Leaf;
    default:
        return Kind::Unvouched;
    }
}

class Walk {
public:
    explicit Walk(const QByteArray &bytes)
        : bytes(bytes)
    {
    }

    enum Result { Safe, Unsafe, QtStops };

    Result run()
    {
        // Each frame: the values (or key and value pairs) a list or map still holds.
        struct Frame {
            quint32 left;
            bool map;
        };
        QVector<Frame> frames;
        bool topRead = false;
        // After a map key Qt finds corrupt it still reads the value that
        // follows (each list or map it meets reads on), and stops only then:
        // the depth at which that value is done.
        qsizetype stopAt = -1;
        for (;;) {
            if (frames.size() == stopAt)
                return QtStops;
            if (frames.isEmpty()) {
                if (topRead)
                    return Safe;
                topRead = true;
            } else {
                Frame &frame = frames.last();
                if (frame.left == 0) {
                    frames.removeLast();
                    continue;
                }
                --frame.left;
                if (frame.map) {
                    const Result key = skipString();
                    if (key == QtStops)
                        stopAt = frames.size();
                    else if (key != Safe)
                        return key;
                }
            }
            // One value: its type, then what it holds.
            const qsizetype start = at;
            quint32 id = 0;
            if (!readNumber(&id))
                return Unsafe;
            int type = 0;
            if (id == StreamUserType) {
                QByteArray name;
                const Result named = readBytes(&name);
                if (named != Safe)
                    return named;
                type = typeNamed(name);
                // Qt stops reading at a type it cannot name, and so does the walk.
                if (type == QMetaType::UnknownType)
                    return QtStops;
            } else {
                type = typeOf(id);
            }
            switch (kindOf(type)) {
            case Kind::Unvouched:
                return Unsafe;
            case Kind::Leaf: {
                const Result leaf = skipLeaf(start, type);
                if (leaf != Safe)
                    return leaf;
                break;
            }
            case Kind::List:
            case Kind::Map: {
                const bool map = kindOf(type) == Kind::Map;
                quint32 count = 0;
                if (!readNumber(&count))
                    return Unsafe;
                // Qt makes room for every item claimed before it reads one.
                if (quint64(count) * (map ? 8 : 4) > quint64(bytes.size() - at))
                    return Unsafe;
                if (frames.size() >= MaxVariantDepth)
                    return Unsafe;
                frames.append(Frame {count, map});
                break;
            }
            }
        }
    }

private:
    bool readNumber(quint32 *value)
    {
        if (bytes.size() - at < 4)
            return false;
        *value = qFromBigEndian<quint32>(bytes.constData() + at);
        at += 4;
        return true;
    }

    Result readBytes(QByteArray *out)
    {
        quint32 length = 0;
        if (!readNumber(&length))
            return Unsafe;
        if (length == 0xffffffffU)
            return Safe;
        if (quint64(length) > quint64(bytes.size() - at))
            return Unsafe;
        *out = bytes.mid(at, qsizetype(length));
        at += qsizetype(length);
        return Safe;
    }

    // A map's key: a QString, its byte count first (odd: corrupt, and Qt
    // reads nothing more of it).
    Result skipString()
    {
        quint32 length = 0;
        if (!readNumber(&length))
            return Unsafe;
        if (length == 0xffffffffU)
            return Safe;
        if (length & 1U)
            return QtStops;
        if (quint64(length) > quint64(bytes.size() - at))
            return Unsafe;
        at += qsizetype(length);
        return Safe;
    }

    // A value of a kind Qt reads without recursion: read by Qt itself from
    // its start, which tells how many bytes it takes.
    Result skipLeaf(qsizetype start, int type)
    {
        if (type == QMetaType::QStringList) {
            quint32 count = 0;
            if (!readNumber(&count))
                return Unsafe;
            if (quint64(count) * 4 > quint64(bytes.size() - at))
                return Unsafe;
        }
        const QByteArray rest = QByteArray::fromRawData(bytes.constData() + start, bytes.size() - start);
        QDataStream stream(rest);
        stream.setVersion(QDataStream::Qt_4_0);
        QVariant value;
        stream >> value;
        if (stream.status() == QDataStream::ReadPastEnd)
            return Unsafe;
        if (stream.status() != QDataStream::Ok)
            return QtStops;
        at = start + qsizetype(stream.device()->pos());
        return Safe;
    }

    // The type Qt makes of a stream id (it maps Qt 4's ids to its own): asked
    // of Qt with the id alone, so nothing but the id is read.
    int typeOf(quint32 id)
    {
        const auto known = types.constFind(id);
        if (known != types.cend())
            return *known;
        QByteArray header(4, Qt::Uninitialized);
        qToBigEndian<quint32>(id, header.data());
        QDataStream stream(header);
        stream.setVersion(QDataStream::Qt_4_0);
        QVariant value;
        stream >> value;
        const int type = value.userType();
        types.insert(id, type);
        return type;
    }

    static int typeNamed(const QByteArray &name)
    {
        if (name.isEmpty())
            return QMetaType::UnknownType;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        return QMetaType::fromName(name).id();
#else
        return QMetaType::type(name.constData());
#endif
    }

    const QByteArray &bytes;
    qsizetype at = 0;
    QHash<quint32, int> types;
};

} // namespace

bool storedVariantSafe(const QByteArray &bytes)
{
    return Walk(bytes).run() != Walk::Unsafe;
}
