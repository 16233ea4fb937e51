// libFuzzer target for the markdown outline: any text parses and walks without a crash, the
// containers open and close in pairs, gaps stand only between blocks (never inside a row), no TAB
// is left in a drawn text, and the clickables are numbered in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/logic/md_outline.h"

namespace {

bool opens(tf::MdKind k) {
    using tf::MdKind;
    return k == MdKind::Paragraph || k == MdKind::Heading || k == MdKind::Quote ||
           k == MdKind::Item || k == MdKind::ItemRow || k == MdKind::NestedList ||
           k == MdKind::Link;
}

bool is_inline_container(tf::MdKind k) {
    using tf::MdKind;
    return k == MdKind::Paragraph || k == MdKind::Heading || k == MdKind::ItemRow ||
           k == MdKind::Link;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tf::MdKind;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<tf::MdItem> items = tf::md_outline(text, 4);
    std::vector<MdKind> open;
    std::uint32_t clickables = 0;
    for (const tf::MdItem& it : items) {
        const bool in_inline = !open.empty() && is_inline_container(open.back());
        switch (it.kind) {
            case MdKind::Spacer:
                if (in_inline) std::abort();
                break;
            case MdKind::End:
                if (open.empty()) std::abort();
                open.pop_back();
                break;
            case MdKind::Link:
            case MdKind::Image:
                if (!in_inline || it.index != clickables++) std::abort();
                break;
            case MdKind::Text:
            case MdKind::Code:
                if (!in_inline) std::abort();
                break;
            default:
                break;
        }
        if (it.text.find('\t') != std::string::npos) std::abort();
        if (opens(it.kind)) open.push_back(it.kind);
    }
    if (!open.empty()) std::abort();
    return 0;
}
