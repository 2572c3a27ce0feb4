/*
 * Loads libcurl at run time and fills the table of function pointers that callers use in place of
 * linked functions. load() works in steps that each need the one before: open the file, resolve
 * the names, check the version, initialise. The first step that fails leaves its reason in
 * problem, and curlLibrary() hands out either the table or that reason.
 */
#include "service/curllibrary.h"

#include "platform/library.h"

#include <QCoreApplication>
#include <QLibrary>

#include <type_traits>

namespace {

// ok turns true only after the last step; until then functions may be partly filled and must not
// be handed out.
struct Loaded {
    CurlLibrary functions {};
    QString problem;
    bool ok = false;
};

// The oldest libcurl with everything used here (CURLOPT_QUICK_EXIT).
constexpr unsigned int OldestVersion = 0x075700;

Loaded load()
{
    Loaded loaded;
    static QLibrary library(platform::curlLibraryFile());
    if (!library.load()) {
        loaded.problem =
            QCoreApplication::translate("UserProfile", "libcurl could not be loaded: %1").arg(library.errorString());
        return loaded;
    }
    bool complete = true;
    // Takes each pointer's type from its field, so the cast follows the declaration in curl.h. One
    // missing name makes complete false for good.
    const auto resolve = [&](auto &function, const char *name) {
        using Function = std::remove_reference_t<decltype(function)>;
        function = reinterpret_cast<Function>(library.resolve(name));
        complete = complete && function;
    };
    CurlLibrary &f = loaded.functions;
    resolve(f.global_init, "curl_global_init");
    resolve(f.version_info, "curl_version_info");
    resolve(f.easy_init, "curl_easy_init");
    resolve(f.easy_cleanup, "curl_easy_cleanup");
    resolve(f.easy_setopt, "curl_easy_setopt");
    resolve(f.easy_getinfo, "curl_easy_getinfo");
    resolve(f.easy_strerror, "curl_easy_strerror");
    resolve(f.multi_init, "curl_multi_init");
    resolve(f.multi_cleanup, "curl_multi_cleanup");
    resolve(f.multi_setopt, "curl_multi_setopt");
    resolve(f.multi_add_handle, "curl_multi_add_handle");
    resolve(f.multi_remove_handle, "curl_multi_remove_handle");
    resolve(f.multi_socket_action, "curl_multi_socket_action");
    resolve(f.multi_info_read, "curl_multi_info_read");
    resolve(f.slist_append, "curl_slist_append");
    resolve(f.slist_free_all, "curl_slist_free_all");
    if (!complete) {
        loaded.problem = QCoreApplication::translate("UserProfile", "libcurl could not be loaded: %1 is no libcurl.")
                             .arg(library.fileName());
        return loaded;
    }
    const curl_version_info_data *version = f.version_info(CURLVERSION_NOW);
    // The number holds one byte each for major, minor and patch: 0x075700 is 7, 0x57 = 87, 0.
    if (!version || version->version_num < OldestVersion) {
        loaded.problem = QCoreApplication::translate("UserProfile", "libcurl 7.87 or later is needed.");
        return loaded;
    }
    if (f.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        loaded.problem = QCoreApplication::translate("UserProfile", "libcurl could not be set up.");
        return loaded;
    }
    loaded.ok = true;
    return loaded;
}

} // namespace

Result<const CurlLibrary *> curlLibrary()
{
    // A failure is kept as well: later calls return the same reason without trying again. The
    // pointer returned below leads into this static, so callers do not own it.
    static const Loaded loaded = load();
    if (!loaded.ok)
        return Failure(loaded.problem);
    return &loaded.functions;
}
