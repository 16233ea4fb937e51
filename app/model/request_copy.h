// A request's content copied for a thread that writes it out (the session's saving thread,
// the store's writer). Nothing in it points at the main thread's records, and its body text,
// the one part that may be tens of megabytes, is shared read-only rather than copied: a save
// of a request whose body did not change since its last copy copies no body at all.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/records.h"

namespace tf {

// A form row's value from this size on is shared read-only, as the body text is, by the copies
// that saves and sends make of a request.
inline constexpr std::size_t SHARED_FORM_VALUE_BYTES = std::size_t(1) << 20;

// Shared copies of a request's large form values, one per form row in order: null for a row
// whose value is smaller than SHARED_FORM_VALUE_BYTES. Empty when no value is that large.
using SharedFormValues = std::vector<std::shared_ptr<const std::string>>;

// Whether a form row of `body` holds a value of SHARED_FORM_VALUE_BYTES or more.
bool has_large_form_value(const RequestBody& body);

// Shared copies of the large form values of `body` (empty when it has none).
SharedFormValues shared_form_values(const RequestBody& body);

// Whether `values` are copies of the large form values of `body` as it is now, judged by the
// rows and the values' lengths: the caller knows that no edit came between.
bool shared_form_values_fit(const SharedFormValues& values, const RequestBody& body);

// The value of form row `row` of `body`: its shared copy in `values` when there is one.
std::string_view form_value_of(const RequestBody& body, const SharedFormValues& values,
                               std::size_t row);

struct RequestCopy {
    // Everything but the body text, which stays empty, and the values of `form_values`,
    // which stay empty in their rows.
    Request request;
    Collection collection;  // stands for the request's collection, by its id alone
    std::shared_ptr<const std::string> body_text;  // never null
    SharedFormValues form_values;
};

// `text` as a shared read-only text; a large one lies in large pages (a fresh page of memory
// costs a fault, and on virtual machines faults are dear).
std::shared_ptr<const std::string> shared_text_copy(std::string_view text);

// A copy of `r` whose body text is `body_text`, which must equal r.body.text (a shared copy
// made earlier); when null, the body text is copied too. Its large form values are
// `form_values` (shared copies of them made earlier, as shared_form_values gives) when given.
std::shared_ptr<const RequestCopy> request_copy(const Request& r,
                                                std::shared_ptr<const std::string> body_text,
                                                SharedFormValues form_values = {});

// The request document of the request the copy was made from (as marshal_request of it).
std::string marshal_request_copy(const RequestCopy& copy);

}  // namespace tf
