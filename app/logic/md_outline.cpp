/*
 * Turns Markdown into a flat list of items, in which an End item closes each item that opened a
 * container. cmark parses the text into a tree, and Outliner walks it with its own stack of frames
 * instead of recursion, so deep nesting does not use up the call stack. Each step takes the next
 * child of the top frame, emits items for it and may push a frame for its children; a finished
 * frame is popped and emits the End it owes. md_url_opens stands apart and judges an address by
 * its scheme.
 */
#include "app/logic/md_outline.h"

#include <cmark.h>

#include <algorithm>
#include <memory>

namespace tf {

namespace {

struct NodeFree {
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};

// cmark gives null for a node type that has no literal, and a std::string must not be built from
// null.
std::string literal(cmark_node* n) {
    const char* s = cmark_node_get_literal(n);
    return s ? s : "";
}

std::string url_of(cmark_node* n) {
    const char* s = cmark_node_get_url(n);
    return s ? s : "";
}

// A tab becomes `tab_width` spaces whatever its column: "a\tb" with width 4 gets 4 spaces between
// the letters, not 3. A negative width would turn huge in the cast; Outliner raises it to at least
// 1.
std::string expand_tabs(std::string s, int tab_width) {
    if (s.find('\t') == std::string::npos) return s;
    std::string out;
    out.reserve(s.size() + 8);
    for (const char c : s) {
        if (c == '\t') {
            out.append(static_cast<std::size_t>(tab_width), ' ');
        } else {
            out += c;
        }
    }
    return out;
}

// What a frame of the walk is going through.
enum class Walk : std::uint8_t {
    Blocks,     // the blocks of the document or of a quote
    Items,      // the items of a list
    ItemParas,  // an item's paragraphs, in its row
    ItemLists,  // an item's lists, after its row
    Inlines,    // the inline children of a paragraph, heading, emphasis or link
};

struct Frame {
    Walk walk;
    cmark_node* next;             // the next child to look at
    bool end_on_exit;             // whether leaving the frame closes a container
    bool first = true;            // Blocks: no block drawn in this container yet
    std::int16_t weight = 0;      // Inlines
    std::uint8_t level = 0;       // Items
    bool ordered = false;         // Items
    int number = 1;               // Items
    cmark_node* owner = nullptr;  // ItemParas: the item
};

class Outliner {
public:
    Outliner(int tab_width, std::vector<MdItem>& out) : tab_(std::max(tab_width, 1)), out_(out) {}

    void run(cmark_node* document) {
        stack_.push_back({Walk::Blocks, cmark_node_first_child(document), false});
        while (!stack_.empty()) {
            Frame& f = stack_.back();
            if (!f.next) {
                const bool end = f.end_on_exit;
                const Walk walk = f.walk;
                cmark_node* item = f.owner;
                stack_.pop_back();
                if (end) emit(MdKind::End);
                // The item's children are walked a second time, and the End owed by that second
                // frame closes the Item. Blocks that are neither paragraphs nor lists give nothing
                // in either pass.
                if (walk == Walk::ItemParas) {
                    // The row is closed: the item's lists follow under it.
                    stack_.push_back({Walk::ItemLists, cmark_node_first_child(item), true});
                }
                continue;
            }
            cmark_node* node = f.next;
            // The frame moves on before the node is handled: a handler may push a frame, and the
            // stack's growth would leave `f` dangling.
            f.next = cmark_node_next(node);
            switch (f.walk) {
                case Walk::Blocks:
                    block(node);
                    break;
                case Walk::Items:
                    list_item(node);
                    break;
                case Walk::ItemParas:
                    if (cmark_node_get_type(node) == CMARK_NODE_PARAGRAPH) {
                        push_inlines(node, 0, false);
                    }
                    break;
                case Walk::ItemLists:
                    if (cmark_node_get_type(node) == CMARK_NODE_LIST) {
                        // The frame below this one is the Items frame of the surrounding list, so
                        // a list inside a top-level list gets level 1. The sum is an int, capped
                        // before it is narrowed: 255 + 1 stays 255 instead of wrapping to 0.
                        const std::uint8_t level = static_cast<std::uint8_t>(
                            std::min(stack_[stack_.size() - 2].level + 1, 255));
                        emit(MdKind::NestedList);
                        push_list(node, level, true);
                    }
                    break;
                case Walk::Inlines:
                    inline_node(node, f.weight);
                    break;
            }
        }
    }

private:
    // The reference holds only until the next emit, which may reallocate out_: fill the item
    // before emitting another.
    MdItem& emit(MdKind kind) {
        out_.push_back({});
        out_.back().kind = kind;
        return out_.back();
    }

    // A gap before every block but the first of its container.
    void spacer(bool& first) {
        if (!first) emit(MdKind::Spacer);
        first = false;
    }

    void push_inlines(cmark_node* parent, std::int16_t weight, bool end_on_exit) {
        Frame f{Walk::Inlines, cmark_node_first_child(parent), end_on_exit};
        f.weight = weight;
        stack_.push_back(f);
    }

    // `end_on_exit` must match whether an item was emitted to open the list: NestedList needs its
    // End, while a list met as a block opens nothing.
    void push_list(cmark_node* list, std::uint8_t level, bool end_on_exit) {
        Frame f{Walk::Items, cmark_node_first_child(list), end_on_exit};
        f.level = level;
        f.ordered = cmark_node_get_list_type(list) == CMARK_ORDERED_LIST;
        f.number = cmark_node_get_list_start(list);
        // An ordered list written from 0 is therefore numbered from 1.
        if (f.number == 0) f.number = 1;
        stack_.push_back(f);
    }

    void block(cmark_node* node) {
        // This refers into the top frame, so it must be used before a push can move the frames.
        bool& first = stack_.back().first;
        switch (cmark_node_get_type(node)) {
            case CMARK_NODE_PARAGRAPH:
                spacer(first);
                emit(MdKind::Paragraph);
                push_inlines(node, 0, true);
                break;
            case CMARK_NODE_HEADING: {
                spacer(first);
                const int level = std::clamp(cmark_node_get_heading_level(node), 1, 6);
                MdItem& h = emit(MdKind::Heading);
                h.level = static_cast<std::uint8_t>(level);
                // Levels 1 to 5 give 36, 32, 28, 24 and 20; level 6 would give 16 and is held at
                // 18.
                h.font_size = static_cast<float>(std::max(40 - 4 * level, 18));
                push_inlines(node, 0, true);
                break;
            }
            case CMARK_NODE_BLOCK_QUOTE:
                spacer(first);
                emit(MdKind::Quote);
                stack_.push_back({Walk::Blocks, cmark_node_first_child(node), true});
                break;
            case CMARK_NODE_LIST:
                spacer(first);
                push_list(node, 0, false);
                break;
            case CMARK_NODE_CODE_BLOCK: {
                spacer(first);
                std::string code = literal(node);
                if (code.empty()) break;  // the gap stands, no box
                MdItem& c = emit(MdKind::CodeBlock);
                c.text = expand_tabs(std::move(code), tab_);
                const char* info = cmark_node_get_fence_info(node);
                c.detail = info ? info : "";
                break;
            }
            case CMARK_NODE_THEMATIC_BREAK:
                spacer(first);
                emit(MdKind::Rule);
                break;
            default:
                break;  // raw HTML and custom blocks: nothing, and the container's flag stays
        }
    }

    void list_item(cmark_node* node) {
        if (cmark_node_get_type(node) != CMARK_NODE_ITEM) return;
        // The number lives in the list's frame and so carries over from item to item: a start of 3
        // gives "3.", then "4.". The reference must not be used after the push below.
        Frame& list = stack_.back();
        emit(MdKind::Item);
        MdItem& row = emit(MdKind::ItemRow);
        row.level = list.level;
        row.text = list.ordered ? std::to_string(list.number) + "." : "\xE2\x80\xA2";
        ++list.number;
        Frame paras{Walk::ItemParas, cmark_node_first_child(node), true};
        paras.owner = node;
        stack_.push_back(paras);
    }

    void inline_node(cmark_node* node, std::int16_t weight) {
        switch (cmark_node_get_type(node)) {
            case CMARK_NODE_TEXT: {
                std::string s = literal(node);
                if (s.empty()) break;
                MdItem& t = emit(MdKind::Text);
                t.text = expand_tabs(std::move(s), tab_);
                t.weight = weight;
                break;
            }
            case CMARK_NODE_SOFTBREAK:
            case CMARK_NODE_LINEBREAK: {
                MdItem& t = emit(MdKind::Text);
                t.text = " ";
                t.weight = weight;
                break;
            }
            case CMARK_NODE_CODE: {
                MdItem& c = emit(MdKind::Code);
                c.text = expand_tabs(literal(node), tab_);
                c.weight = weight;
                break;
            }
            case CMARK_NODE_EMPH:
                // The innermost emphasis wins, as weights replace each other: strong text with
                // emphasis in its middle goes 700, 300, 700. No item opens here, so no End is
                // owed.
                push_inlines(node, 300, false);
                break;
            case CMARK_NODE_STRONG:
                push_inlines(node, 700, false);
                break;
            case CMARK_NODE_LINK: {
                MdItem& l = emit(MdKind::Link);
                l.detail = url_of(node);
                // Links and images share one counter: an image inside the first link gets 1 when
                // the link has 0.
                l.index = clickables_++;
                push_inlines(node, weight, true);
                break;
            }
            case CMARK_NODE_IMAGE: {
                MdItem& im = emit(MdKind::Image);
                im.detail = url_of(node);
                im.index = clickables_++;
                // Only the first direct text child is taken, so words inside emphasis are passed
                // by: an emphasised "b" followed by plain " c" gives " c". The children get no
                // frame and emit nothing of their own.
                for (cmark_node* c = cmark_node_first_child(node); c; c = cmark_node_next(c)) {
                    if (cmark_node_get_type(c) == CMARK_NODE_TEXT) {
                        im.text = literal(c);
                        break;
                    }
                }
                if (im.text.empty()) im.text = im.detail;
                im.text = expand_tabs(std::move(im.text), tab_);
                break;
            }
            default:
                break;  // raw HTML and custom inlines
        }
    }

    int tab_;
    std::vector<MdItem>& out_;
    std::vector<Frame> stack_;
    std::uint32_t clickables_ = 0;
};

}  // namespace

std::vector<MdItem> md_outline(std::string_view markdown, int tab_width) {
    std::vector<MdItem> out;
    // The outliner only borrows the nodes, so `doc` has to live until the walk is over; it then
    // frees the whole tree.
    const std::unique_ptr<cmark_node, NodeFree> doc(
        cmark_parse_document(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT));
    if (!doc) return out;
    Outliner(tab_width, out).run(doc.get());
    return out;
}

// Looks only at what stands before the first colon, with ASCII capitals lowered: "HTTPS:x" opens,
// while "mailto:x", "docs/a:b" and a relative address without a colon do not.
bool md_url_opens(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return scheme == "http" || scheme == "https";
}

}  // namespace tf
