#include "app/http/pretty_xml.h"

#include <pugixml.hpp>

#include <cstdint>
#include <vector>

#include "app/http/pretty.h"
#include "base/text.h"
#include "base/utf8.h"

namespace tf {

namespace {

// No escapes, no end-of-line or attribute white-space conversion: texts and attribute values
// arrive as written (values are decoded by xml_attribute_value_decode). Fragment mode keeps
// text outside the root, which the normal mode drops silently, so it can be refused; it also
// parses documents with several roots or none, which are refused below.
constexpr unsigned XML_PARSE_OPTIONS =
    pugi::parse_cdata | pugi::parse_comments | pugi::parse_declaration | pugi::parse_doctype |
    pugi::parse_pi | pugi::parse_ws_pcdata | pugi::parse_fragment;

bool is_xml_char(std::uint32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The code point of a character reference body ("#38", "#x26"); false when it is malformed
// or names a code point XML does not allow.
bool char_ref_value(std::string_view body, std::uint32_t& cp) {
    if (body.size() < 2 || body[0] != '#') return false;
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8) return false;
    std::uint32_t v = 0;
    for (const char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        }
        if (d < 0) return false;
        v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    }
    if (!is_xml_char(v)) return false;
    cp = v;
    return true;
}

void append_escaped_attribute(std::string& out, std::string_view value) {
    for (const char c : value) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '"':
                out += "&quot;";
                break;
            // Written raw, these would come back as blanks from the next parse.
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                out += c;
        }
    }
}

bool append_attributes(std::string& out, const pugi::xml_node& node, std::string& scratch) {
    for (const pugi::xml_attribute& a : node.attributes()) {
        if (!xml_attribute_value_decode(a.value(), scratch)) return false;
        out += ' ';
        out += a.name();
        out += "=\"";
        append_escaped_attribute(out, scratch);
        out += '"';
    }
    return true;
}

bool is_text(const pugi::xml_node& node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// Appends the run of text and CDATA siblings from `node` on (CDATA with its markers) to
// `run`; returns the first sibling after the run.
pugi::xml_node collect_text_run(pugi::xml_node node, std::string& run) {
    run.clear();
    for (; node && is_text(node); node = node.next_sibling()) {
        if (node.type() == pugi::node_cdata) {
            run += "<![CDATA[";
            run += node.value();
            run += "]]>";
        } else {
            run += node.value();
        }
    }
    return node;
}

class XmlWriter {
public:
    XmlWriter(std::string& out, std::string_view indent, std::size_t max_bytes)
        : out_(out), indent_(indent), max_bytes_(max_bytes) {}

    // Writes one element (or comment) and everything under it, without a final line feed.
    // An explicit stack, not recursion: bodies nested thousands deep must not end the program.
    bool write_xml_element(const pugi::xml_node& root, std::size_t depth) {
        stack_.clear();
        if (!open(root, depth)) return false;
        while (!stack_.empty()) {
            Frame& f = stack_.back();
            if (!f.next) {
                if (!write_xml_indent(f.depth)) return false;
                out_ += "</";
                out_ += f.element.name();
                out_ += '>';
                stack_.pop_back();
                if (!stack_.empty()) out_ += '\n';
                continue;
            }
            const std::size_t child_depth = f.depth + 1;
            if (is_text(f.next)) {
                f.next = collect_text_run(f.next, run_);
                const std::string_view t = trim(run_);
                if (t.empty()) continue;
                if (!write_xml_indent(child_depth)) return false;
                out_ += t;
                out_ += '\n';
                continue;
            }
            const pugi::xml_node child = f.next;
            f.next = f.next.next_sibling();  // before open(), which may grow the stack
            const std::size_t before = stack_.size();
            if (!open(child, child_depth)) return false;
            if (stack_.size() == before) out_ += '\n';
        }
        return out_.size() <= max_bytes_;
    }

    bool write_xml_indent(std::size_t depth) {
        const std::size_t bytes = depth * indent_.size();
        if (out_.size() + bytes > max_bytes_) return false;
        while (pad_.size() < bytes) pad_ += indent_;
        out_.append(pad_, 0, bytes);
        return true;
    }

private:
    struct Frame {
        pugi::xml_node element;
        pugi::xml_node next;  // the next child to write; null once all are written
        std::size_t depth;
    };

    // Writes the start of `node`; an element with element or comment children stays open on
    // the stack, anything else is written whole.
    bool open(const pugi::xml_node& node, std::size_t depth) {
        if (!write_xml_indent(depth)) return false;
        switch (node.type()) {
            case pugi::node_comment:
                out_ += "<!--";
                out_ += node.value();
                out_ += "-->";
                return true;
            case pugi::node_element:
                break;
            default:
                return false;  // a processing instruction inside the tree
        }
        out_ += '<';
        out_ += node.name();
        if (!append_attributes(out_, node, scratch_)) return false;
        const pugi::xml_node first = node.first_child();
        if (!first) {
            out_ += "/>";
            return true;
        }
        bool only_text = true;
        for (const pugi::xml_node& c : node.children()) only_text = only_text && is_text(c);
        if (only_text) {
            collect_text_run(first, run_);
            const std::string_view t = trim(run_);
            if (t.empty()) {
                out_ += "/>";
            } else {
                out_ += '>';
                out_ += t;
                out_ += "</";
                out_ += node.name();
                out_ += '>';
            }
            return out_.size() <= max_bytes_;
        }
        out_ += ">\n";
        stack_.push_back(Frame{node, first, depth});
        return true;
    }

    std::string& out_;
    std::string_view indent_;
    std::size_t max_bytes_;
    std::vector<Frame> stack_;
    std::string pad_;  // the indent unit repeated for the deepest line so far
    std::string run_;
    std::string scratch_;
};

// Whether the document-level nodes are what the rewrite keeps whole: at most a declaration
// first, comments, blank text and exactly one element.
bool document_is_rewritable(const pugi::xml_document& doc) {
    int elements = 0;
    bool first = true;
    for (const pugi::xml_node& n : doc.children()) {
        switch (n.type()) {
            case pugi::node_declaration:
                if (!first) return false;
                break;
            case pugi::node_element:
                ++elements;
                break;
            case pugi::node_comment:
                break;
            case pugi::node_pcdata:
                if (!trim(n.value()).empty()) return false;
                continue;  // blank text does not count as a node before the declaration
            default:
                return false;  // DOCTYPE, processing instruction, CDATA outside the root
        }
        first = false;
    }
    return elements == 1;
}

}  // namespace

bool xml_attribute_value_decode(std::string_view raw, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\r') {
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
            out += ' ';
        } else if (c == '\t' || c == '\n') {
            out += ' ';
        } else if (c == '<') {
            return false;
        } else if (c == '&') {
            const std::size_t end = raw.find(';', i + 1);
            if (end == std::string_view::npos) return false;
            const std::string_view name = raw.substr(i + 1, end - i - 1);
            std::uint32_t cp = 0;
            if (name == "lt") {
                out += '<';
            } else if (name == "gt") {
                out += '>';
            } else if (name == "amp") {
                out += '&';
            } else if (name == "apos") {
                out += '\'';
            } else if (name == "quot") {
                out += '"';
            } else if (char_ref_value(name, cp)) {
                utf8_append(out, static_cast<char32_t>(cp));
            } else {
                return false;
            }
            i = end;
        } else {
            out += c;
        }
    }
    return true;
}

bool prettify_xml(std::string_view text, std::string& out, std::string_view indent) {
    out.clear();
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(text.data(), text.size(), XML_PARSE_OPTIONS, pugi::encoding_utf8);
    if (!parsed || !document_is_rewritable(doc)) return false;

    XmlWriter writer(out, indent, pretty_json_max_bytes(text.size()));
    std::string scratch;
    bool ok = true;
    for (const pugi::xml_node& n : doc.children()) {
        switch (n.type()) {
            case pugi::node_declaration:
                // A declaration without attributes is not one a parser accepts: dropped.
                if (!n.first_attribute()) break;
                out += "<?xml";
                ok = append_attributes(out, n, scratch);
                out += "?>\n";
                break;
            case pugi::node_comment:
                out += "<!--";
                out += n.value();
                out += "-->\n";
                break;
            case pugi::node_element:
                ok = writer.write_xml_element(n, 0);
                out += '\n';
                break;
            default:
                break;  // blank text
        }
        if (!ok) break;
    }
    if (!ok) out.clear();
    return ok;
}

}  // namespace tf
