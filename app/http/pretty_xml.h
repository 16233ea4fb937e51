// Re-indenting an XML request body: the text is parsed and written back one element per line.
// Texts, CDATA sections and comments come back as written (references not decoded); only
// the white space between elements and at the ends of texts changes.
#pragma once

#include <string>
#include <string_view>

namespace tf {

// Writes `text` re-indented into `out` (one `indent` per nesting level, a line feed after
// every line) and returns true. Returns false with `out` empty, so that the caller keeps the
// body as it is, when the text is not well-formed enough to parse or holds what the rewrite
// would drop or move: a DOCTYPE, a processing instruction (other than the declaration at the
// start), several root elements or none, text or CDATA outside the root, an attribute value
// with an unknown or invalid reference, or a pretty form above pretty_json_max_bytes.
//
// The declaration is rebuilt from its attributes; comments outside the root keep their place
// before or after it. Attribute values are decoded, then written in double quotes with `&`,
// `<`, `"` and the white space that a parser would turn into blanks (TAB, LF, CR) escaped.
bool prettify_xml(std::string_view text, std::string& out, std::string_view indent);

// The value of an attribute as a parser hands it on: literal TAB, LF, CR and CR LF become one
// blank each, character references and the five predefined entities are resolved. False for
// a raw `<`, an unknown entity, a reference to a code point XML does not allow, or an `&`
// without its `;`.
bool xml_attribute_value_decode(std::string_view raw, std::string& out);

}  // namespace tf
