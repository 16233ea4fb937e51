// libcurl, opened while the program runs rather than by the loader before main: libcurl and
// the ~25 libraries it pulls in (TLS, Kerberos, LDAP, IDN, SSH) cost the start-up tens of ms
// of mapping, relocation and constructors that no part of the first frame needs.
//
// This file's source defines every libcurl function the program calls, under libcurl's own
// names, each going through a table filled from the opened library. The first call of any of
// them opens it (on whichever thread makes it), so every caller works whether or not the
// library was opened ahead. Without the library each one returns its failure (an error code
// or null; the error texts say the library could not be opened), and curl_library_load says
// why.
#pragma once

#include <string>

namespace tf {

// The file opened: the soname libcurl 7 and 8 install.
inline constexpr const char* CURL_LIBRARY_FILE = "libcurl.so.4";

// Opens `file` and finds every function the program calls in it, as curl_library_load does,
// but only to check it: the library is closed again. False with the reason in `error` (the
// loader's message, or the first function the library lacks).
bool curl_library_check(const char* file, std::string* error);

// Opens libcurl once for the process (later calls answer as the first did; any thread). True
// when every function the program calls was found; otherwise false with the reason in
// `error`, and every libcurl call fails cleanly from then on.
bool curl_library_load(std::string* error);

}  // namespace tf
