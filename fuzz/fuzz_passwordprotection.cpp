#include "fuzz/fuzzcheck.h"
#include "settings/passwordprotection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace PasswordProtection;

namespace {

QTemporaryDir *dataHome = nullptr;

void removeDataHome()
{
    delete dataHome;
    dataHome = nullptr;
}

QString text(const std::string &bytes)
{
    return QString::fromUtf8(bytes.data(), int(bytes.size()));
}

// A stored value from the settings file as anyone could have written it: a
// string is the password; bytes are a sealed value, and as the key is made
// fresh for this run, none of them can open.
void checkStored(FuzzedDataProvider &input)
{
    const bool asString = input.ConsumeBool();
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    const QByteArray raw(bytes.data(), int(bytes.size()));
    const QVariant stored = asString ? QVariant(QString::fromUtf8(raw)) : QVariant(raw);
    const Result<QString> password = unprotect(stored);
    if (asString) {
        FUZZ_CHECK(password && password.value() == stored.toString());
    } else {
        FUZZ_CHECK(!password && !password.problem().isEmpty());
    }
}

// A password sealed and opened again; damaged in any way, it never opens.
void checkSealed(FuzzedDataProvider &input)
{
    const QString password = text(input.ConsumeRandomLengthString(256));
    const Result<QByteArray> protectedPassword = protect(password);
    FUZZ_CHECK(protectedPassword);
    const QByteArray sealed = protectedPassword.value();
    FUZZ_CHECK(isProtected(sealed));
    FUZZ_CHECK(sealed.size() == 5 + 24 + password.toUtf8().size() + 16);
    const Result<QString> opened = unprotect(sealed);
    FUZZ_CHECK(opened && opened.value() == password);

    QByteArray damaged = sealed;
    switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0: {
        const int at = input.ConsumeIntegralInRange(0, int(damaged.size()) - 1);
        const char mask = char(input.ConsumeIntegralInRange(1, 255));
        damaged[at] = char(damaged.at(at) ^ mask);
        break;
    }
    case 1:
        damaged.chop(input.ConsumeIntegralInRange(1, int(damaged.size())));
        break;
    default: {
        const std::string extra = input.ConsumeRandomLengthString(16);
        damaged += QByteArray(extra.data(), int(extra.size()));
        if (extra.empty())
            damaged += '\0';
        break;
    }
    }
    FUZZ_CHECK(!unprotect(damaged));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The key lives in a folder of this run only, never in the user's.
    dataHome = new QTemporaryDir(QDir::tempPath() + QLatin1String("/fuzz_passwordprotection-XXXXXX"));
    if (!dataHome->isValid())
        std::abort();
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome->path()));
    std::atexit(removeDataHome);
    if (!protect(QStringLiteral("key made")) || !QFile::exists(keyFilePath()))
        std::abort();
    return 0;
}

// The first byte picks what the rest is: odd, a stored value; even, a password to seal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FuzzedDataProvider input(data + 1, size - 1);
    if (data[0] & 1)
        checkStored(input);
    else
        checkSealed(input);
    return 0;
}
