/*
 * Pulls manifest resources out of built files and checks what they declare. initTestCase parses
 * the program's manifest once into a flat list of elements, which the later slots search through
 * named(); if it fails, Qt Test does not run them. manifestResources works apart from that list
 * and enumerates the resources of the program and the DLL again. PROGRAM_FILE and STRIKEY_MODULE
 * must be string literals given as macros, since QStringLiteral takes nothing else.
 */
#include <QList>
#include <QXmlStreamReader>
#include <QtTest>

#include <windows.h>

// The application manifest read back from the built SorvantTraylet.exe as
// Windows reads it: the one RT_MANIFEST resource, number 1. It asks for the
// player's own rights, names the Windows versions the program knows, allows
// long paths, and leaves DPI awareness to Qt. Strikey.dll has none.
class TestWindowsManifest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void manifestResources_data();
    void manifestResources();
    void executionLevel();
    void supportedOs_data();
    void supportedOs();
    void longPathAware();
    void dpiLeftToQt_data();
    void dpiLeftToQt();

private:
    // Every element of the program's manifest, in document order.
    struct Element {
        QString namespaceUri;
        QString name;
        QXmlStreamAttributes attributes;
        // Only the characters directly inside the element, without those of its children.
        QString text;
    };
    QList<Element> named(const QString &name) const;

    // Filled by initTestCase and only read afterwards.
    QList<Element> elements;
};

namespace {

const QString AsmV3 = QStringLiteral("urn:schemas-microsoft-com:asm.v3");
const QString Compatibility = QStringLiteral("urn:schemas-microsoft-com:compatibility.v1");
const QString WindowsSettings2016 = QStringLiteral("http://schemas.microsoft.com/SMI/2016/WindowsSettings");

// One RT_MANIFEST resource: its number (0 for a named one), language and bytes.
struct ManifestResource {
    quintptr id = 0;
    LANGID language = 0;
    QByteArray bytes;
};

// Called by Windows for each language of one resource; context carries the address of the caller's
// list. A resource that cannot be loaded is still added, with empty bytes, so it counts in the
// total.
BOOL CALLBACK addLanguage(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR context)
{
    ManifestResource resource;
    // Windows passes a numbered resource as a small integer in place of the name pointer, so the
    // pointer may be read as text only when IS_INTRESOURCE says no. A named resource gets 0, which
    // manifestResources rejects because it wants 1.
    resource.id = IS_INTRESOURCE(name) ? reinterpret_cast<quintptr>(name) : 0;
    resource.language = language;
    const HRSRC found = FindResourceExW(module, type, name, language);
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    // The bytes are copied, as the locked pointer is good only until manifestsOf frees the module.
    if (const void *data = loaded ? LockResource(loaded) : nullptr)
        resource.bytes = QByteArray(static_cast<const char *>(data), int(SizeofResource(module, found)));
    *reinterpret_cast<QList<ManifestResource> *>(context) << resource;
    return TRUE;
}

// One number can exist in several languages, and each becomes an entry of its own: number 1 in two
// languages counts as two manifests.
BOOL CALLBACK addName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR context)
{
    EnumResourceLanguagesW(module, type, name, addLanguage, context);
    return TRUE;
}

// Every RT_MANIFEST resource of an image, mapped for its resources only.
bool manifestsOf(const QString &path, QList<ManifestResource> *found, QString *problem)
{
    // Mapped as data, the image runs no code and loads none of its imports.
    const HMODULE module = LoadLibraryExW(reinterpret_cast<LPCWSTR>(path.utf16()), nullptr,
                                          LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) {
        *problem = QStringLiteral("%1 cannot be mapped (error %2)").arg(path).arg(GetLastError());
        return false;
    }
    // Cleared only once the image is mapped: on failure the list stays as it was and only the
    // problem is set.
    found->clear();
    // Fails with ERROR_RESOURCE_TYPE_NOT_FOUND when there is none: that is an empty list.
    EnumResourceNamesW(module, RT_MANIFEST, addName, reinterpret_cast<LONG_PTR>(found));
    FreeLibrary(module);
    return true;
}

} // namespace

void TestWindowsManifest::initTestCase()
{
    QList<ManifestResource> found;
    QString problem;
    QVERIFY2(manifestsOf(QStringLiteral(PROGRAM_FILE), &found, &problem), qPrintable(problem));
    QVERIFY2(!found.isEmpty(), "SorvantTraylet.exe has no manifest");

    QXmlStreamReader reader(found.first().bytes);
    // A stack of the elements still open, held as indexes because the list may move its items as
    // it grows. With <a>x<b>y</b>z</a> the stack goes 0, then 0 and 1, then 0 again, so a collects
    // "xz" and b collects "y".
    QList<int> open;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // The size before the append is the index the new element gets.
            open << elements.size();
            elements << Element {reader.namespaceUri().toString(), reader.name().toString(), reader.attributes(), {}};
        } else if (token == QXmlStreamReader::Characters && !open.isEmpty()) {
            elements[open.last()].text += reader.text();
        } else if (token == QXmlStreamReader::EndElement) {
            open.removeLast();
        }
    }
    // Broken XML also makes atEnd() true, so the loop ends in either case and only this check
    // tells them apart.
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    QVERIFY(!elements.isEmpty());
    QCOMPARE(elements.first().name, QStringLiteral("assembly"));
}

QList<TestWindowsManifest::Element> TestWindowsManifest::named(const QString &name) const
{
    QList<Element> matching;
    for (const Element &element : elements) {
        // The whole name must match, in any case: "dpiAware" does not find dpiAwareness, but it
        // does find a differently cased dpiaware.
        if (element.name.compare(name, Qt::CaseInsensitive) == 0)
            matching << element;
    }
    return matching;
}

void TestWindowsManifest::manifestResources_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<int>("manifests");
    // A second manifest (mingw's default one, say) would leave Windows to pick either.
    QTest::newRow("SorvantTraylet.exe") << QStringLiteral(PROGRAM_FILE) << 1;
    // A DLL's manifest would only matter to its own activation context: there is none.
    QTest::newRow("Strikey.dll") << QStringLiteral(STRIKEY_MODULE) << 0;
}

void TestWindowsManifest::manifestResources()
{
    QFETCH(QString, image);
    QList<ManifestResource> found;
    QString problem;
    QVERIFY2(manifestsOf(image, &found, &problem), qPrintable(problem));
    QTEST(int(found.size()), "manifests");
    // CREATEPROCESS_MANIFEST_RESOURCE_ID: the one Windows reads when it starts a program.
    for (const ManifestResource &resource : std::as_const(found))
        QCOMPARE(resource.id, quintptr(1));
}

void TestWindowsManifest::executionLevel()
{
    const QList<Element> levels = named(QStringLiteral("requestedExecutionLevel"));
    // Checked before first(), which needs a list that is not empty. A missing attribute below
    // reads as an empty string and fails its comparison.
    QCOMPARE(levels.size(), 1);
    QCOMPARE(levels.first().namespaceUri, AsmV3);
    QCOMPARE(levels.first().attributes.value(QLatin1String("level")).toString(), QStringLiteral("asInvoker"));
    QCOMPARE(levels.first().attributes.value(QLatin1String("uiAccess")).toString(), QStringLiteral("false"));
}

void TestWindowsManifest::supportedOs_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("Windows 7") << QStringLiteral("{35138b9a-5d96-4fbd-8e2d-a2440225f93a}");
    QTest::newRow("Windows 8") << QStringLiteral("{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}");
    QTest::newRow("Windows 8.1") << QStringLiteral("{1f676c76-80e1-4239-95bb-83d0f6d0da78}");
    QTest::newRow("Windows 10 and 11") << QStringLiteral("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}");
}

void TestWindowsManifest::supportedOs()
{
    QFETCH(QString, id);
    QStringList ids;
    for (const Element &element : named(QStringLiteral("supportedOS"))) {
        QCOMPARE(element.namespaceUri, Compatibility);
        // The table's ids are in lower case, so the manifest may write its own in either.
        ids << element.attributes.value(QLatin1String("Id")).toString().toLower();
    }
    // An id listed twice fails just like a missing one; the message shows all that were found.
    QVERIFY2(ids.count(id) == 1, qPrintable(ids.join(QLatin1Char(' '))));
}

void TestWindowsManifest::longPathAware()
{
    const QList<Element> settings = named(QStringLiteral("longPathAware"));
    QCOMPARE(settings.size(), 1);
    QCOMPARE(settings.first().namespaceUri, WindowsSettings2016);
    // Trimmed because line breaks and indentation around the value are part of the element's text.
    QCOMPARE(settings.first().text.trimmed(), QStringLiteral("true"));
}

void TestWindowsManifest::dpiLeftToQt_data()
{
    QTest::addColumn<QString>("setting");
    QTest::newRow("dpiAware") << QStringLiteral("dpiAware");
    QTest::newRow("dpiAwareness") << QStringLiteral("dpiAwareness");
}

// Old and new DPI settings are separate elements, so each name needs its own row.
void TestWindowsManifest::dpiLeftToQt()
{
    QFETCH(QString, setting);
    QVERIFY(named(setting).isEmpty());
}

QTEST_GUILESS_MAIN(TestWindowsManifest)
#include "tst_windowsmanifest.moc"
