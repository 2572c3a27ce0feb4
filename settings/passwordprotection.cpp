#include "settings/passwordprotection.h"

#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PasswordProtection {

namespace {

const QByteArray Marker = QByteArrayLiteral("SVPW\x01");
// Part of every sealed value: it must never change.
const QByteArray AssociatedData = QByteArray(platform::ProgramFolder) + "/Password";
constexpr int KeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr int NonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr int TagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

bool ready()
{
    static const bool initialised = sodium_init() >= 0;
    return initialised;
}

// Zeroes the key bytes whatever path leaves the scope.
struct Key {
    unsigned char bytes[KeyBytes];
    Key() = default;
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

bool readKey(Key *key)
{
    // Never through a link, never blocking on a FIFO or a device: only a
    // regular file is read, and no more than a key and one byte.
    const int fd =
        ::open(QFile::encodeName(keyFilePath()).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return false;
    }
    if ((status.st_mode & 077) != 0)
        ::fchmod(fd, 0600);
    const ssize_t got = ::read(fd, key->bytes, KeyBytes);
    unsigned char extra;
    const ssize_t more = ::read(fd, &extra, 1);
    ::close(fd);
    return got == KeyBytes && more == 0;
}

bool createKey(Key *key)
{
    const QString path = keyFilePath();
    if (!platform::makePrivateFolder(QFileInfo(path).absolutePath()))
        return false;
    randombytes_buf(key->bytes, KeyBytes);
    // Written beside and renamed into place: a reader never sees half a key.
    const QByteArray temporary = QFile::encodeName(path + QLatin1String(".new"));
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, key->bytes, KeyBytes) == KeyBytes && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

} // namespace

void makeKeyPrivate()
{
    // A key file left readable by others (0644, folder 0755) is made the user's alone.
    const QByteArray path = QFile::encodeName(keyFilePath());
    struct stat status = {};
    if (::lstat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return;
    if ((status.st_mode & 07777) != 0600)
        ::chmod(path.constData(), 0600);
    platform::makePrivateFolder(QFileInfo(keyFilePath()).absolutePath());
}

QString keyFilePath()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data + QLatin1Char('/') + QLatin1String(platform::ProgramFolder) + QLatin1String("/password.key");
}

bool isProtected(const QVariant &stored)
{
    return stored.userType() == QMetaType::QByteArray && stored.toByteArray().startsWith(Marker);
}

QByteArray protect(const QString &password)
{
    Key key;
    if (!ready() || !(readKey(&key) || createKey(&key)))
        return {};
    QByteArray plain = password.toUtf8();
    QByteArray out = Marker;
    out.resize(Marker.size() + NonceBytes + plain.size() + TagBytes);
    auto *nonce = reinterpret_cast<unsigned char *>(out.data()) + Marker.size();
    randombytes_buf(nonce, NonceBytes);
    unsigned long long sealedSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + NonceBytes, &sealedSize, reinterpret_cast<const unsigned char *>(plain.constData()),
        quint64(plain.size()), reinterpret_cast<const unsigned char *>(AssociatedData.constData()),
        quint64(AssociatedData.size()), nullptr, nonce, key.bytes);
    sodium_memzero(plain.data(), size_t(plain.size()));
    return out;
}

QString unprotect(const QVariant &stored, bool *ok)
{
    if (ok)
        *ok = stored.userType() == QMetaType::QString;
    // A hand-written value of another type (a list, a number) is no password.
    if (stored.userType() == QMetaType::QString)
        return stored.toString();
    // Only sealing stores bytes: bytes without the marker are a damaged value, not a password.
    if (stored.userType() != QMetaType::QByteArray)
        return {};
    if (!isProtected(stored))
        return {};
    const QByteArray sealed = stored.toByteArray();
    Key key;
    if (sealed.size() < Marker.size() + NonceBytes + TagBytes || !ready() || !readKey(&key))
        return {};
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData()) + Marker.size();
    const qsizetype cipherSize = sealed.size() - Marker.size() - NonceBytes;
    QByteArray plain(int(cipherSize - TagBytes), Qt::Uninitialized);
    unsigned long long plainSize = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char *>(plain.data()), &plainSize, nullptr,
                                                   nonce + NonceBytes, quint64(cipherSize),
                                                   reinterpret_cast<const unsigned char *>(AssociatedData.constData()),
                                                   quint64(AssociatedData.size()), nonce, key.bytes)
        != 0)
        return {};
    const QString password = QString::fromUtf8(plain.constData(), int(plainSize));
    sodium_memzero(plain.data(), size_t(plain.size()));
    if (ok)
        *ok = true;
    return password;
}

} // namespace PasswordProtection
