// The walk of a markdown description's tree, apart from drawing: a flat outline of what the
// preview draws, in drawing order, with every container opened by its item and closed by an
// End. The preview turns each item into boxes; tests and a fuzz target read it directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tf {

enum class MdKind : std::uint8_t {
    Spacer,      // the 16 px gap before every block but the first of its container
    Paragraph,   // a row of inline items, up to its End
    Heading,     // a row at `font_size`, weight 700, primary text colour, up to its End
    Quote,       // a padded column on the raised surface holding blocks, up to its End
    CodeBlock,   // `text` (TABs expanded) in the monospace font, `detail` its info string
    Rule,        // a thematic break: a 1 px line
    Item,        // a list item's column, up to its End
    ItemRow,     // the item's row: the marker `text`, an 8 px gap, then inline items
    NestedList,  // a column with 20 px of padding on the left for a list inside an item
    Text,        // a text box (`weight`: 0 inherits)
    Code,        // an inline code span in the monospace font on the raised surface
    Link,        // a clickable row to `detail` holding inline items, up to its End
    Image,       // clickable `text` (alt text, else the address) to `detail`
    End,         // closes the innermost open Paragraph, Heading, Quote, Item, ItemRow,
                 // NestedList or Link
};

struct MdItem {
    MdKind kind = MdKind::Spacer;
    std::uint8_t level = 0;   // Heading: 1 to 6; ItemRow: the list's nesting level
    std::int16_t weight = 0;  // Text, Code: 300 emphasis, 700 strong, 0 as around it
    float font_size = 0;      // Heading: 36, 32, 28, 24, 20, 18 for levels 1 to 6
    std::uint32_t index = 0;  // Link, Image: the clickable's number in the description, for keys
    std::string text;         // Text, Code, CodeBlock, Image, ItemRow marker
    std::string detail;       // Link, Image: the address; CodeBlock: the info string
    bool operator==(const MdItem&) const = default;
};

// Parses `markdown` as CommonMark (no extensions, default options) and walks its tree without
// recursion, so deeply nested input costs memory, not stack. TABs in texts, image texts, code spans
// and code blocks become `tab_width` blanks (at least 1). Raw HTML is left out.
std::vector<MdItem> md_outline(std::string_view markdown, int tab_width);

// Whether a link or image address may be opened in the browser: its scheme (the text before
// its first ":") is http or https in any letter case.
bool md_url_opens(std::string_view url);

}  // namespace tf
