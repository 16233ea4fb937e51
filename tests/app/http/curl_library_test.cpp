// libcurl opened while the program runs: a library that cannot serve is named with the
// reason, and the forwarders under libcurl's names hand every kind of argument on intact.
#include "app/http/curl_library.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tf {
namespace {

// The file this process's maths library was loaded from: a library without libcurl's names.
std::string maths_library_file() {
    Dl_info info{};
    double (*cosine)(double) = &::cos;
    if (::dladdr(reinterpret_cast<void*>(cosine), &info) == 0 || !info.dli_fname) return {};
    return info.dli_fname;
}

TEST(CurlLibrary, ACheckNamesWhyALibraryCannotServe) {
    const std::string maths = maths_library_file();
    ASSERT_FALSE(maths.empty());
    struct Case {
        std::string file;
        bool ok;
        std::string says;  // a piece of the reason
    } cases[] = {
        {CURL_LIBRARY_FILE, true, ""},
        {"libtallowfern-no-such-library.so.9", false, "libcurl could not be opened"},
        {"libtallowfern-no-such-library.so.9", false, "libtallowfern-no-such-library.so.9"},
        {maths, false, maths + " has no function curl_global_init"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string error;
        EXPECT_EQ(curl_library_check(c.file.c_str(), &error), c.ok);
        if (c.ok) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
        }
    }
    // The program's own opening is unaffected by the checks.
    std::string error;
    EXPECT_TRUE(curl_library_load(&error)) << error;
}

// Values libcurl accepts and refuses, so that a forwarder that passed an argument on wrongly
// would change the answer.
TEST(CurlLibrary, EveryKindOfOptionArgumentReachesLibcurl) {
    CURL* easy = curl_easy_init();
    ASSERT_NE(easy, nullptr);
    struct Case {
        const char* what;
        CURLcode (*set)(CURL*);
        CURLcode want;
    } cases[] = {
        {"long", [](CURL* e) { return curl_easy_setopt(e, CURLOPT_TIMEOUT, 5L); }, CURLE_OK},
        {"negative long", [](CURL* e) { return curl_easy_setopt(e, CURLOPT_TIMEOUT, -1L); },
         CURLE_BAD_FUNCTION_ARGUMENT},
        {"text", [](CURL* e) { return curl_easy_setopt(e, CURLOPT_URL, "http://127.0.0.1/"); },
         CURLE_OK},
        {"function",
         [](CURL* e) {
             curl_write_callback write = [](char*, size_t size, size_t n, void*) {
                 return size * n;
             };
             return curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, write);
         },
         CURLE_OK},
        {"off_t",
         [](CURL* e) {
             return curl_easy_setopt(e, CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t{1000});
         },
         CURLE_OK},
        {"negative off_t",
         [](CURL* e) { return curl_easy_setopt(e, CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t{-1}); },
         CURLE_BAD_FUNCTION_ARGUMENT},
    };
    for (const Case& c : cases) EXPECT_EQ(c.set(easy), c.want) << c.what;

    // A pointer out and back in.
    int marker = 0;
    ASSERT_EQ(curl_easy_setopt(easy, CURLOPT_PRIVATE, static_cast<void*>(&marker)), CURLE_OK);
    char* back = nullptr;
    ASSERT_EQ(curl_easy_getinfo(easy, CURLINFO_PRIVATE, &back), CURLE_OK);
    EXPECT_EQ(static_cast<void*>(back), static_cast<void*>(&marker));
    curl_easy_cleanup(easy);

    // A share's data kind is an int; an unknown one is refused.
    CURLSH* share = curl_share_init();
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE), CURLSHE_OK);
    EXPECT_EQ(curl_share_setopt(share, CURLSHOPT_SHARE, 99), CURLSHE_BAD_OPTION);
    EXPECT_EQ(curl_share_cleanup(share), CURLSHE_OK);
}

}  // namespace
}  // namespace tf
