#ifndef CURLLIBRARY_H
#define CURLLIBRARY_H

#include "platform/result.h"

#include <curl/curl.h>

// libcurl's functions, loaded at the first request instead of at start:
// linking it would make every start load it and its dependencies, about 7 %
// of the time to the window and 13 % of the peak memory (measured).
struct CurlLibrary {
    decltype(&curl_global_init) global_init;
    decltype(&curl_version_info) version_info;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_setopt) easy_setopt; // no type checks: pass long, curl_off_t or pointers
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_multi_init) multi_init;
    decltype(&curl_multi_cleanup) multi_cleanup;
    decltype(&curl_multi_setopt) multi_setopt;
    decltype(&curl_multi_add_handle) multi_add_handle;
    decltype(&curl_multi_remove_handle) multi_remove_handle;
    decltype(&curl_multi_socket_action) multi_socket_action;
    decltype(&curl_multi_info_read) multi_info_read;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
};

// The loaded and initialised library, or why it cannot be had. Loaded once,
// on the first call.
Result<const CurlLibrary *> curlLibrary();

#endif
