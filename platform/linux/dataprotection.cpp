/*
 * Encrypts small values with a random key kept in a file of the user's, and decrypts them again.
 * Sealing reads that key, or creates it when reading fails, and puts out nonce, ciphertext and tag
 * as one byte array. Opening takes the same layout apart and never creates a key. Both need
 * libsodium initialised first, and both hold the key in an object that wipes itself on return.
 */
#include "platform/dataprotection.h"

#include "platform/files.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int KeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr int NonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr int TagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

bool ready()
{
    // sodium_init returns 1 when the library was already initialised, so only a negative result is
    // a failure.
    static const bool initialised = sodium_init() >= 0;
    return initialised;
}

// Zeroes the key bytes whatever path leaves the scope.
struct Key {
    unsigned char bytes[KeyBytes];
    Key() = default;
    // Copying is deleted so that the key bytes stay in the one object that wipes them.
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

QString keyProblem(const QString &what)
{
    return QStringLiteral("the key file %1 %2").arg(userKeyPath(), what);
}

Result<> readKey(Key *key)
{
    // Never through a link, never blocking on a FIFO or a device: only a
    // regular file is read, and no more than a key and one byte.
    const int fd =
        ::open(QFile::encodeName(userKeyPath()).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return Failure(
            keyProblem(QStringLiteral("could not be opened: %1").arg(QString::fromLocal8Bit(strerror(errno)))));
    // The open descriptor is examined rather than the path, so the file checked is the very one
    // read below, even if the name is replaced meanwhile.
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return Failure(keyProblem(QStringLiteral("is not a regular file")));
    }
    // Any bit for group or others triggers the change: 0644 & 077 is 044, while 0600 gives 0.
    if ((status.st_mode & 077) != 0)
        ::fchmod(fd, 0600);
    const ssize_t got = ::read(fd, key->bytes, KeyBytes);
    unsigned char extra;
    // This read must hit the end of the file: a file of 33 bytes yields a full 32-byte key above
    // but one byte here, and is refused like a short one.
    const ssize_t more = ::read(fd, &extra, 1);
    ::close(fd);
    if (got != KeyBytes || more != 0)
        return Failure(keyProblem(QStringLiteral("does not hold a key")));
    return {};
}

Result<> createKey(Key *key)
{
    const QString path = userKeyPath();
    // The folder comes first, since the key file is written inside it.
    if (const Result<> folder = makePrivateFolder(QFileInfo(path).absolutePath()); !folder)
        return folder;
    randombytes_buf(key->bytes, KeyBytes);
    // Replaced whole: a reader never sees half a key, and the bytes never pass a link.
    return replaceFile(path, QByteArray(reinterpret_cast<const char *>(key->bytes), KeyBytes), 0600);
}

} // namespace

QByteArray sealMarker()
{
    return QByteArrayLiteral("SVPW\x01");
}

QString userKeyPath()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data + QLatin1Char('/') + QLatin1String(ProgramFolder) + QLatin1String("/password.key");
}

void makeUserKeyPrivate()
{
    // A key file left readable by others (0644, folder 0755) is made the user's alone.
    const QByteArray path = QFile::encodeName(userKeyPath());
    struct stat status = {};
    if (::lstat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return;
    // All permission bits are compared here, so 0400 also becomes 0600, whereas readKey looks only
    // at those of group and others.
    if ((status.st_mode & 07777) != 0600)
        ::chmod(path.constData(), 0600);
    // Best effort: a folder that cannot be tightened leaves the key 0600 still.
    (void)makePrivateFolder(QFileInfo(userKeyPath()).absolutePath());
}

Result<QByteArray> sealForUser(const QByteArray &plain, const QByteArray &purpose)
{
    if (!ready())
        return Failure(QStringLiteral("libsodium could not be initialised"));
    Key key;
    if (const Result<> read = readKey(&key); !read) {
        if (const Result<> created = createKey(&key); !created)
            return Failure(created.problem());
    }
    // The nonce goes in front because opening needs it: 5 plain bytes become 24 + 5 + 16 = 45.
    QByteArray out(NonceBytes + plain.size() + TagBytes, Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    // A nonce must not repeat under one key; 24 random bytes make that negligibly likely without
    // keeping a counter.
    randombytes_buf(nonce, NonceBytes);
    unsigned long long sealedSize = 0;
    // The purpose is authenticated but not stored in the output, so openForUser must be given the
    // same bytes or the tag will not match.
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + NonceBytes, &sealedSize, reinterpret_cast<const unsigned char *>(plain.constData()),
        quint64(plain.size()), reinterpret_cast<const unsigned char *>(purpose.constData()), quint64(purpose.size()),
        nullptr, nonce, key.bytes);
    return out;
}

Result<QByteArray> openForUser(const QByteArray &sealed, const QByteArray &purpose)
{
    // An empty plain text still seals to 40 bytes; anything shorter would make the sizes computed
    // below negative.
    if (sealed.size() < NonceBytes + TagBytes)
        return Failure(QStringLiteral("the sealed value is too short"));
    if (!ready())
        return Failure(QStringLiteral("libsodium could not be initialised"));
    Key key;
    if (const Result<> read = readKey(&key); !read)
        return Failure(read.problem());
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    const qsizetype cipherSize = sealed.size() - NonceBytes;
    // For 45 sealed bytes, cipherSize is 21, tag included, which leaves 5 for the plain text.
    QByteArray plain(int(cipherSize - TagBytes), Qt::Uninitialized);
    unsigned long long plainSize = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char *>(plain.data()), &plainSize, nullptr,
                                                   nonce + NonceBytes, quint64(cipherSize),
                                                   reinterpret_cast<const unsigned char *>(purpose.constData()),
                                                   quint64(purpose.size()), nonce, key.bytes)
        != 0) {
        // The buffer was allocated uninitialised and its content is not authenticated, so it is
        // cleared before being freed.
        sodium_memzero(plain.data(), size_t(plain.size()));
        return Failure(QStringLiteral("the sealed value does not open with this user's key"));
    }
    plain.truncate(int(plainSize));
    return plain;
}

} // namespace platform
