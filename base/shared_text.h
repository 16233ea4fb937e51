// A text that is written once and then only read, held through a shared pointer to const so
// that readers on other threads can keep it alive without copying it: assigning gives the
// holder a new text (the old one lives on for whoever still holds it), `clear` lets go of it.
// An empty text holds nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace tf {

class SharedText {
public:
    SharedText() = default;
    explicit SharedText(std::string text) { assign(std::move(text)); }
    SharedText& operator=(std::string text) {
        assign(std::move(text));
        return *this;
    }

    const std::string& str() const { return text_ ? *text_ : empty_text(); }
    bool empty() const { return !text_ || text_->empty(); }
    std::size_t size() const { return text_ ? text_->size() : 0; }
    // Lets go of the text; its memory goes when no other holder keeps it.
    void clear() { text_.reset(); }
    // The text for another holder (nullptr when empty).
    const std::shared_ptr<const std::string>& share() const { return text_; }

    friend bool operator==(const SharedText& a, const SharedText& b) { return a.str() == b.str(); }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }
    friend std::ostream& operator<<(std::ostream& out, const SharedText& t) {
        return out << t.str();
    }

private:
    void assign(std::string text) {
        if (text.empty()) {
            text_.reset();
        } else {
            text_ = std::make_shared<const std::string>(std::move(text));
        }
    }
    static const std::string& empty_text() {
        static const std::string empty;
        return empty;
    }

    std::shared_ptr<const std::string> text_;
};

}  // namespace tf
