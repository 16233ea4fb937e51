// A request's content copied for a thread that writes it out (the session's saving thread,
// the store's writer). Nothing in it points at the main thread's records, and its body text,
// the one part that may be tens of megabytes, is shared read-only rather than copied: a save
// of a request whose body did not change since its last copy copies no body at all.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/model/records.h"

namespace tf {

struct RequestCopy {
    Request request;        // everything but the body text, which stays empty
    Collection collection;  // stands for the request's collection, by its id alone
    std::shared_ptr<const std::string> body_text;  // never null
};

// `text` as a shared read-only text; a large one lies in large pages (a fresh page of memory
// costs a fault, and on virtual machines faults are dear).
std::shared_ptr<const std::string> shared_text_copy(std::string_view text);

// A copy of `r` whose body text is `body_text`, which must equal r.body.text (a shared copy
// made earlier); when null, the body text is copied too.
std::shared_ptr<const RequestCopy> request_copy(const Request& r,
                                                std::shared_ptr<const std::string> body_text);

// The request document of the request the copy was made from (as marshal_request of it).
std::string marshal_request_copy(const RequestCopy& copy);

}  // namespace tf
