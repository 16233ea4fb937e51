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

std::shared_ptr<const RequestCopy> request_copy(const Request& r,
                                                std::shared_ptr<const std::string> body_text) {
    auto copy = std::make_shared<RequestCopy>();
    copy_request_data_but_body_text(copy->request, r);
    copy->request.id = r.id;
    copy->request.collection = nullptr;
    if (r.collection) {
        copy->collection.id = r.collection->id;
        copy->request.collection = &copy->collection;
    }
    copy->body_text = body_text ? std::move(body_text) : shared_text_copy(r.body.text);
    return copy;
}

std::string marshal_request_copy(const RequestCopy& copy) {
    return marshal_request(copy.request, *copy.body_text);
}

}  // namespace tf
