// The body text of each open request tab as a shared read-only text, for the threads that
// write a save of it out (the session's saving thread, the store's writer). A save that meets
// a body unlike the tab's last shared one makes a new one (one copy, in large pages); every
// later save shares it until the body changes again, so that a save of a tab whose body did
// not change copies no body, however large. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/model/records.h"
#include "app/model/request_copy.h"

namespace tf {

// The body text of the request of open tab `serial`, as it is now.
std::shared_ptr<const std::string> tab_body_text(std::int64_t serial, const std::string& text);

// A copy of `r`, the request of open tab `serial`, sharing that tab's body text.
std::shared_ptr<const RequestCopy> tab_request_copy(std::int64_t serial, const Request& r);

// The serial of the open tab that shows `r`; 0 when none does.
std::int64_t tab_serial_of(const Request& r);

}  // namespace tf
