/*
 * Builds a self-contained copy of a request that another thread can write out, sharing the big
 * texts instead of duplicating them. A caller may make shared copies of the body text and the
 * large form values beforehand and hand them to request_copy, which checks the form values against
 * the rows. marshal_request_copy then passes the rows and the shared texts on together.
 */
#include "app/model/request_copy.h"

#include <utility>

#include "app/model/lifecycle.h"
#include "app/model/record_json.h"
#include "base/large_pages.h"

namespace tf {

std::shared_ptr<const std::string> shared_text_copy(std::string_view text) {
    auto out = std::make_shared<std::string>();
    reserve_in_large_pages(*out, text.size());
    out->assign(text);
    return out;
}

bool has_large_form_value(const RequestBody& body) {
    for (const FormField& f : body.structured) {
        if (f.value.size() >= SHARED_FORM_VALUE_BYTES) return true;
    }
    return false;
}

SharedFormValues shared_form_values(const RequestBody& body) {
    SharedFormValues out;
    if (!has_large_form_value(body)) return out;
    out.reserve(body.structured.size());
    for (const FormField& f : body.structured) {
        out.push_back(f.value.size() >= SHARED_FORM_VALUE_BYTES ? shared_text_copy(f.value)
                                                                : nullptr);
    }
    return out;
}

bool shared_form_values_fit(const SharedFormValues& values, const RequestBody& body) {
    // An empty vector stands for a body without large values, so it fits only such a body.
    if (values.empty()) return !has_large_form_value(body);
    if (values.size() != body.structured.size()) return false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string& value = body.structured[i].value;
        const bool large = value.size() >= SHARED_FORM_VALUE_BYTES;
        // A row has a shared copy exactly when its value is large, so a value that has since
        // crossed the limit in either direction is noticed.
        if (large != (values[i] != nullptr)) return false;
        if (large && values[i]->size() != value.size()) return false;
    }
    return true;
}

std::string_view form_value_of(const RequestBody& body, const SharedFormValues& values,
                               std::size_t row) {
    if (row < values.size() && values[row]) return *values[row];
    return body.structured[row].value;
}

std::shared_ptr<const RequestCopy> request_copy(const Request& r,
                                                std::shared_ptr<const std::string> body_text,
                                                SharedFormValues form_values) {
    auto copy = std::make_shared<RequestCopy>();
    // Values that do not fit are dropped without an error: the plain copy below is made and
    // copy->form_values stays empty.
    if (!form_values.empty() && shared_form_values_fit(form_values, r.body)) {
        // The large values are shared, not copied: the rows are copied without them.
        copy_request_data_but_body_text(copy->request, r, &form_values);
        copy->form_values = std::move(form_values);
    } else {
        copy_request_data_but_body_text(copy->request, r);
    }
    copy->request.id = r.id;
    copy->request.collection = nullptr;
    if (r.collection) {
        copy->collection.id = r.collection->id;
        // This points into the same object, so a RequestCopy copied or moved elsewhere would still
        // point at the old one's collection.
        copy->request.collection = &copy->collection;
    }
    copy->body_text = body_text ? std::move(body_text) : shared_text_copy(r.body.text);
    return copy;
}

std::string marshal_request_copy(const RequestCopy& copy) {
    return marshal_request(copy.request, *copy.body_text, &copy.form_values);
}

}  // namespace tf
