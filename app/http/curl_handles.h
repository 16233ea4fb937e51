// Owners of libcurl's handles (every handle the HTTP layer makes is freed by one of these
// deleters, never by hand), and the names of libcurl's result codes.
#pragma once

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <string>

namespace tf {

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ShareDeleter {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
    void operator()(curl_mime* form) const { curl_mime_free(form); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;
using MimeForm = std::unique_ptr<curl_mime, MimeDeleter>;

// The name of a result code as libcurl's header spells it ("CURLE_READ_ERROR"), for logs.
std::string curl_code_name(CURLcode code);

}  // namespace tf
