// The project's own addresses, and opening an address in the desktop's browser.
#pragma once

#include <sys/types.h>
#include <string_view>

namespace tf {

inline constexpr std::string_view PROJECT_WEBSITE = "https://tallowfern.org";
inline constexpr std::string_view PROJECT_BUG_TRACKER = "https://tallowfern.org/issues";
inline constexpr std::string_view PROJECT_NEW_BUG_REPORT =
    "https://tallowfern.org/issues/new?template=bug_report";

// Starts "xdg-open <url>" (found on PATH, no shell) for an http or https address, in a
// session of its own so that the browser outlives the program, and reaps it on a background
// thread. Returns the child's pid; 0 when the address is refused (another scheme, white space
// or control characters) or the program could not be started. Failures are silent: the About
// dialog stays as it is.
pid_t open_link(std::string_view url);

}  // namespace tf
