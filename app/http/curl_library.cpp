/*
 * Stands between the program's libcurl calls and the shared library. One macro list drives both
 * the table of function pointers and the symbol lookup that fills it, while the forwarders at the
 * end are written by hand to match it. A call enters a forwarder, which asks curl() for the table;
 * the first such request opens the library under a once flag, and later ones reuse its outcome. A
 * null table becomes a failure value of the function's own return type, or no action where nothing
 * is returned. Adding a libcurl function takes a line in the list and a forwarder with curl.h's
 * signature.
 */
#include "app/http/curl_library.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

// curl.h may define these four as macros of themselves; the definitions below need the names.
#undef curl_easy_setopt
#undef curl_easy_getinfo
#undef curl_share_setopt
#undef curl_multi_setopt

namespace tf {
namespace {

// Every libcurl function the program calls; each gets a forwarder below.
#define TF_CURL_FUNCTIONS(X)    \
    X(curl_global_init)         \
    X(curl_global_cleanup)      \
    X(curl_version_info)        \
    X(curl_free)                \
    X(curl_easy_init)           \
    X(curl_easy_cleanup)        \
    X(curl_easy_setopt)         \
    X(curl_easy_getinfo)        \
    X(curl_easy_perform)        \
    X(curl_easy_strerror)       \
    X(curl_multi_init)          \
    X(curl_multi_cleanup)       \
    X(curl_multi_add_handle)    \
    X(curl_multi_remove_handle) \
    X(curl_multi_perform)       \
    X(curl_multi_poll)          \
    X(curl_multi_wakeup)        \
    X(curl_multi_info_read)     \
    X(curl_multi_strerror)      \
    X(curl_share_init)          \
    X(curl_share_cleanup)       \
    X(curl_share_setopt)        \
    X(curl_slist_append)        \
    X(curl_slist_free_all)      \
    X(curl_mime_init)           \
    X(curl_mime_free)           \
    X(curl_mime_addpart)        \
    X(curl_mime_name)           \
    X(curl_mime_type)           \
    X(curl_mime_data)           \
    X(curl_mime_filedata)       \
    X(curl_mime_filename)       \
    X(curl_mime_data_cb)        \
    X(curl_url)                 \
    X(curl_url_cleanup)         \
    X(curl_url_get)             \
    X(curl_url_set)

// One pointer per listed function, under the same name and with the type curl.h declares, so a
// call through the table is type-checked like a direct one. Members are null until open_table
// finds them.
struct CurlTable {
#define TF_CURL_MEMBER(name) decltype(&::name) name = nullptr;
    TF_CURL_FUNCTIONS(TF_CURL_MEMBER)
#undef TF_CURL_MEMBER
};

// Opens `file` and fills `table`; the handle, or null with the reason in `error`.
void* open_table(const char* file, CurlTable* table, std::string* error) {
    // Every relocation now, on the opening thread, rather than at the first call of each.
    void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror may have no message to give; the file name is then the fallback, since a null
        // pointer must not reach the string concatenation.
        const char* why = ::dlerror();
        if (error) *error = std::string("libcurl could not be opened: ") + (why ? why : file);
        return nullptr;
    }
// Expanded once per listed function, in list order. The first missing one closes the handle and
// returns null, which leaves the table partly filled with pointers into a closed library; callers
// therefore judge by the returned handle, not by the table.
#define TF_CURL_FIND(name)                                                         \
    table->name = reinterpret_cast<decltype(table->name)>(::dlsym(handle, #name)); \
    if (table->name == nullptr) {                                                  \
        if (error) *error = std::string(file) + " has no function " #name;         \
        ::dlclose(handle);                                                         \
        return nullptr;                                                            \
    }
    // The lookup goes through the handle, so it searches the opened library and its dependencies.
    // A global lookup could find the program's own forwarder of the same name, which would then
    // call itself.
    TF_CURL_FUNCTIONS(TF_CURL_FIND)
#undef TF_CURL_FIND
    return handle;
}

// The process's one opening, by whichever thread calls libcurl first; kept open to the end.
std::once_flag g_once;
// Filled once by open_library and only read afterwards, which is why the forwarders take no lock.
// Its contents count only while g_handle is not null.
CurlTable g_table;
void* g_handle = nullptr;
// The reason of a failed opening, kept so that later calls of curl_library_load can report it too.
std::string g_error;

void open_library() {
    g_handle = open_table(CURL_LIBRARY_FILE, &g_table, &g_error);
}

// The table, opening the library at the first call; null when it cannot be opened.
const CurlTable* curl() {
    // Other threads wait here until the opening has ended and then see its writes, so the plain
    // globals can be read right after. open_library returns normally on failure as well, so a
    // failed opening is final and is not tried again.
    std::call_once(g_once, open_library);
    return g_handle ? &g_table : nullptr;
}

// A literal, so the strerror forwarders can return a pointer that stays valid and that nobody
// frees, as with libcurl's own texts.
constexpr const char* NOT_OPENED = "libcurl could not be opened";

}  // namespace

// Works on a table and a handle of its own and leaves the globals alone, so a check neither counts
// as the process's one opening nor changes its result.
bool curl_library_check(const char* file, std::string* error) {
    CurlTable table;
    void* handle = open_table(file, &table, error);
    if (handle == nullptr) return false;
    ::dlclose(handle);
    return true;
}

bool curl_library_load(std::string* error) {
    if (curl() != nullptr) return true;
    // curl() has already passed the once flag here, so g_error is complete and is not written
    // again.
    if (error) *error = g_error;
    return false;
}

}  // namespace tf

// The forwarders, under libcurl's names (declared by curl.h).
//
// libcurl declares its option and information functions with an enumeration right before the
// "...", as its C callers see it; clang warns that va_start on such a parameter may see a
// promoted type, which for these int-sized enumerations is the same register and width.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif
using tf::curl;
using tf::NOT_OPENED;

extern "C" {

// The pattern of the forwarders: after `c->` the name is the table's member, so the call goes to
// the library and not back into this function. The easy and mime functions that return a CURLcode
// answer CURLE_FAILED_INIT without a library.
CURLcode curl_global_init(long flags) {
    auto* c = curl();
    return c ? c->curl_global_init(flags) : CURLE_FAILED_INIT;
}
void curl_global_cleanup(void) {
    // Without a library there is nothing to undo, so the functions with no result just return. As
    // the first libcurl call, even this one would open the library.
    if (auto* c = curl()) c->curl_global_cleanup();
}
curl_version_info_data* curl_version_info(CURLversion age) {
    auto* c = curl();
    return c ? c->curl_version_info(age) : nullptr;
}
void curl_free(void* p) {
    if (auto* c = curl()) c->curl_free(p);
}

CURL* curl_easy_init(void) {
    auto* c = curl();
    return c ? c->curl_easy_init() : nullptr;
}
void curl_easy_cleanup(CURL* easy) {
    if (auto* c = curl()) c->curl_easy_cleanup(easy);
}
// The option's number says the type of its one argument (libcurl reads it the same way); all
// of them travel in one register, so each is passed on as read.
CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...) {
    auto* c = curl();
    // Leaving before va_start means that this path has no va_end to pair.
    if (!c) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode rc;
    // libcurl numbers its options in blocks of 10000 by argument type, so tests in rising order
    // pick the type. CURLOPT_URL is 10002: not below 10000 but below 20000, so it is read as an
    // object pointer. CURLOPT_WRITEFUNCTION is 20011 and goes one branch further. Each test relies
    // on the ones before it having failed.
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        rc = c->curl_easy_setopt(easy, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        rc = c->curl_easy_setopt(easy, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        rc = c->curl_easy_setopt(easy, option, va_arg(args, void (*)(void)));
    } else if (option < CURLOPTTYPE_BLOB) {
        rc = c->curl_easy_setopt(easy, option, va_arg(args, curl_off_t));
    } else {
        // Blob options take a pointer to a curl_blob, so this last block is read like an object
        // pointer.
        rc = c->curl_easy_setopt(easy, option, va_arg(args, void*));
    }
    va_end(args);
    return rc;
}
// Every piece of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* easy, CURLINFO info, ...) {
    auto* c = curl();
    if (!c) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    // Whether the target is a long, a double, a string or a list does not matter here, as only its
    // address is passed on.
    void* out = va_arg(args, void*);
    va_end(args);
    return c->curl_easy_getinfo(easy, info, out);
}
CURLcode curl_easy_perform(CURL* easy) {
    auto* c = curl();
    return c ? c->curl_easy_perform(easy) : CURLE_FAILED_INIT;
}
const char* curl_easy_strerror(CURLcode code) {
    auto* c = curl();
    return c ? c->curl_easy_strerror(code) : NOT_OPENED;
}

CURLM* curl_multi_init(void) {
    auto* c = curl();
    return c ? c->curl_multi_init() : nullptr;
}
CURLMcode curl_multi_cleanup(CURLM* multi) {
    auto* c = curl();
    return c ? c->curl_multi_cleanup(multi) : CURLM_INTERNAL_ERROR;
}
CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
    auto* c = curl();
    return c ? c->curl_multi_add_handle(multi, easy) : CURLM_INTERNAL_ERROR;
}
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
    auto* c = curl();
    return c ? c->curl_multi_remove_handle(multi, easy) : CURLM_INTERNAL_ERROR;
}
CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    auto* c = curl();
    return c ? c->curl_multi_perform(multi, running) : CURLM_INTERNAL_ERROR;
}
CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra_fds[], unsigned int extra_nfds,
                          int timeout_ms, int* numfds) {
    // Without a library this returns at once instead of waiting up to timeout_ms, and numfds is
    // not written; a loop around it must look at the returned code or it would spin.
    auto* c = curl();
    return c ? c->curl_multi_poll(multi, extra_fds, extra_nfds, timeout_ms, numfds)
             : CURLM_INTERNAL_ERROR;
}
CURLMcode curl_multi_wakeup(CURLM* multi) {
    auto* c = curl();
    return c ? c->curl_multi_wakeup(multi) : CURLM_INTERNAL_ERROR;
}
CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
    auto* c = curl();
    // Null is also libcurl's normal answer for an empty queue. Without a library `queued` is not
    // written.
    return c ? c->curl_multi_info_read(multi, queued) : nullptr;
}
const char* curl_multi_strerror(CURLMcode code) {
    auto* c = curl();
    return c ? c->curl_multi_strerror(code) : NOT_OPENED;
}

CURLSH* curl_share_init(void) {
    auto* c = curl();
    return c ? c->curl_share_init() : nullptr;
}
CURLSHcode curl_share_cleanup(CURLSH* share) {
    auto* c = curl();
    return c ? c->curl_share_cleanup(share) : CURLSHE_NOT_BUILT_IN;
}
// The data kinds to share are ints, the lock functions function pointers, the rest pointers.
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
    auto* c = curl();
    if (!c) return CURLSHE_NOT_BUILT_IN;
    va_list args;
    va_start(args, option);
    CURLSHcode rc;
    if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE) {
        rc = c->curl_share_setopt(share, option, va_arg(args, int));
    } else if (option == CURLSHOPT_LOCKFUNC || option == CURLSHOPT_UNLOCKFUNC) {
        rc = c->curl_share_setopt(share, option, va_arg(args, void (*)(void)));
    } else {
        // CURLSHOPT_USERDATA, for one, comes through here: the pointer libcurl later hands to the
        // lock functions.
        rc = c->curl_share_setopt(share, option, va_arg(args, void*));
    }
    va_end(args);
    return rc;
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* data) {
    auto* c = curl();
    // libcurl returns null when an append fails and leaves the old list as it was, so a caller
    // must keep its old pointer until it has seen the result. The answer without a library follows
    // the same rule.
    return c ? c->curl_slist_append(list, data) : nullptr;
}
void curl_slist_free_all(struct curl_slist* list) {
    if (auto* c = curl()) c->curl_slist_free_all(list);
}

curl_mime* curl_mime_init(CURL* easy) {
    auto* c = curl();
    return c ? c->curl_mime_init(easy) : nullptr;
}
void curl_mime_free(curl_mime* mime) {
    if (auto* c = curl()) c->curl_mime_free(mime);
}
curl_mimepart* curl_mime_addpart(curl_mime* mime) {
    auto* c = curl();
    return c ? c->curl_mime_addpart(mime) : nullptr;
}
CURLcode curl_mime_name(curl_mimepart* part, const char* name) {
    auto* c = curl();
    return c ? c->curl_mime_name(part, name) : CURLE_FAILED_INIT;
}
CURLcode curl_mime_type(curl_mimepart* part, const char* type) {
    auto* c = curl();
    return c ? c->curl_mime_type(part, type) : CURLE_FAILED_INIT;
}
CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t size) {
    auto* c = curl();
    return c ? c->curl_mime_data(part, data, size) : CURLE_FAILED_INIT;
}
CURLcode curl_mime_filedata(curl_mimepart* part, const char* file) {
    auto* c = curl();
    return c ? c->curl_mime_filedata(part, file) : CURLE_FAILED_INIT;
}
CURLcode curl_mime_filename(curl_mimepart* part, const char* name) {
    auto* c = curl();
    return c ? c->curl_mime_filename(part, name) : CURLE_FAILED_INIT;
}
CURLcode curl_mime_data_cb(curl_mimepart* part, curl_off_t size, curl_read_callback read,
                           curl_seek_callback seek, curl_free_callback free_arg, void* arg) {
    auto* c = curl();
    // Without a library free_arg is not called, so `arg` stays with the caller on that path.
    return c ? c->curl_mime_data_cb(part, size, read, seek, free_arg, arg) : CURLE_FAILED_INIT;
}

CURLU* curl_url(void) {
    auto* c = curl();
    return c ? c->curl_url() : nullptr;
}
void curl_url_cleanup(CURLU* url) {
    if (auto* c = curl()) c->curl_url_cleanup(url);
}
CURLUcode curl_url_get(CURLU* url, CURLUPart what, char** part, unsigned int flags) {
    auto* c = curl();
    // Without a library `part` is not written. After a success the string belongs to the caller,
    // who releases it with curl_free.
    return c ? c->curl_url_get(url, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}
CURLUcode curl_url_set(CURLU* url, CURLUPart what, const char* part, unsigned int flags) {
    auto* c = curl();
    return c ? c->curl_url_set(url, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"
