// The text-editing state: commands, undo grouping by time, and the capped history.
#include <gtest/gtest.h>

#include <string>

#include "engine/ui/ui_text_edit.h"

namespace quarn {
namespace {

using C = TextEditCommand;

struct Clipboard {
    std::string text;
    static bool set(void* user, std::string_view t) {
        static_cast<Clipboard*>(user)->text = std::string(t);
        return true;
    }
    static bool get(void* user, std::string* out) {
        *out = static_cast<Clipboard*>(user)->text;
        return true;
    }
};

TEST(TextEdit, Commands) {
    struct Case {
        const char* text;
        int caret, anchor;
        C cmd;
        const char* want_text;
        int want_caret, want_anchor;
    } cases[] = {
        {"héllo", 3, 3, C::Left, "héllo", 1, 1},  // over the two-byte é
        {"héllo", 1, 1, C::Right, "héllo", 3, 3},
        {"hello", 1, 4, C::Left, "hello", 1, 1},  // a selection collapses to its low end
        {"hello", 4, 1, C::Right, "hello", 4, 4},
        {"hello", 0, 0, C::Left, "hello", 0, 0},
        {"hello", 5, 5, C::Right, "hello", 5, 5},
        {"héllo", 3, 3, C::Backspace, "hllo", 1, 1},
        {"héllo", 1, 1, C::Delete, "hllo", 1, 1},
        {"hello", 1, 4, C::Backspace, "ho", 1, 1},
        {"hello", 4, 1, C::Delete, "ho", 1, 1},
        {"", 0, 0, C::Backspace, "", 0, 0},
        {"", 0, 0, C::Delete, "", 0, 0},
        {"one two  three", 14, 14, C::Delete_Word_Left, "one two  ", 9, 9},
        {"one two  three", 7, 7, C::Delete_Word_Left, "one   three", 4, 4},
        {"one two three", 3, 3, C::Delete_Word_Right, "one three", 3, 3},
        {"one two three", 9, 9, C::Word_Left, "one two three", 8, 8},
        {"one two three", 4, 4, C::Word_Right, "one two three", 7, 7},
        {"one two", 5, 2, C::Select_Word_Left, "one two", 4, 2},
        {"one two", 0, 0, C::Select_Word_Right, "one two", 3, 0},
        {"abc", 1, 1, C::Start, "abc", 0, 0},
        {"abc", 1, 1, C::End, "abc", 3, 3},
        {"abc", 1, 1, C::Select_Start, "abc", 0, 1},
        {"abc", 1, 1, C::Select_End, "abc", 3, 1},
        {"abc", 1, 1, C::Select_Left, "abc", 0, 1},
        {"abc", 1, 1, C::Select_Right, "abc", 2, 1},
        {"abc", 1, 1, C::Select_All, "abc", 3, 0},
        {"ab", 1, 1, C::New_Line, "a\nb", 2, 2},
        {"abc", 2, 0, C::New_Line, "\nc", 1, 1},
        {"abc", 1, 1, C::None, "abc", 1, 1},
        {"abc", 7, -3, C::Select_Right, "abc", 3, 0},  // out-of-range ends are clamped
    };
    for (const Case& c : cases) {
        std::string buf = c.text;
        TextEditState s;
        s.builder = &buf;
        s.selection[0] = c.caret;
        s.selection[1] = c.anchor;
        text_edit_perform_command(s, c.cmd);
        text_edit_clamp_selection(s);
        SCOPED_TRACE(std::string(c.text) + " cmd " + std::to_string(static_cast<int>(c.cmd)));
        EXPECT_EQ(buf, c.want_text);
        EXPECT_EQ(s.selection[0], c.want_caret);
        EXPECT_EQ(s.selection[1], c.want_anchor);
    }
}

TEST(TextEdit, LineAndVerticalMovesUseTheWidgetsInputs) {
    std::string buf = "first\nsecond\nthird";
    TextEditState s;
    s.builder = &buf;
    s.selection[0] = s.selection[1] = 8;
    s.line_start = 6;
    s.line_end = 12;
    s.up_index = 2;
    s.down_index = 15;
    struct Case {
        C cmd;
        int caret, anchor;
    } cases[] = {
        {C::Line_Start, 6, 6}, {C::Line_End, 12, 12},        {C::Up, 2, 2},
        {C::Down, 15, 15},     {C::Select_Line_Start, 6, 8}, {C::Select_Line_End, 12, 8},
        {C::Select_Up, 2, 8},  {C::Select_Down, 15, 8},
    };
    for (const Case& c : cases) {
        s.selection[0] = s.selection[1] = 8;
        text_edit_perform_command(s, c.cmd);
        EXPECT_EQ(s.selection[0], c.caret) << static_cast<int>(c.cmd);
        EXPECT_EQ(s.selection[1], c.anchor) << static_cast<int>(c.cmd);
    }
}

TEST(TextEdit, ClipboardCommands) {
    Clipboard cb;
    std::string buf = "hello world";
    TextEditState s;
    s.builder = &buf;
    s.set_clipboard = Clipboard::set;
    s.get_clipboard = Clipboard::get;
    s.clipboard_user_data = &cb;
    s.selection[0] = 11;
    s.selection[1] = 6;
    text_edit_perform_command(s, C::Copy);
    EXPECT_EQ(cb.text, "world");
    EXPECT_EQ(buf, "hello world");
    text_edit_perform_command(s, C::Cut);
    EXPECT_EQ(buf, "hello ");
    s.selection[0] = s.selection[1] = 0;
    text_edit_perform_command(s, C::Paste);
    EXPECT_EQ(buf, "worldhello ");
    EXPECT_EQ(s.selection[0], 5);
    // Without callbacks copy, cut and paste do nothing.
    TextEditState bare;
    bare.builder = &buf;
    bare.selection[0] = 0;
    bare.selection[1] = 5;
    text_edit_perform_command(bare, C::Cut);
    text_edit_perform_command(bare, C::Paste);
    EXPECT_EQ(buf, "worldhello ");
}

TEST(TextEdit, UndoGroupsChangesCloserThanTheTimeout) {
    struct Case {
        std::int64_t gap_ms;
        int undo_steps;
    } cases[] = {{299, 1}, {300, 1}, {301, 2}};
    for (const Case& c : cases) {
        std::string buf;
        TextEditState s;
        s.builder = &buf;
        std::int64_t t = 50'000'000;  // an early clock: the first change is still undoable
        text_edit_update_time(s, t);
        text_edit_input_text(s, "a");
        text_edit_update_time(s, t + c.gap_ms * 1'000'000);
        text_edit_input_text(s, "b");
        EXPECT_EQ(buf, "ab");
        int steps = 0;
        while (!s.undo.empty()) {
            text_edit_undo(s);
            ++steps;
        }
        EXPECT_EQ(steps, c.undo_steps) << c.gap_ms;
        EXPECT_EQ(buf, "");
        // Redo walks forward again to the full text.
        while (!s.redo.empty()) text_edit_redo(s);
        EXPECT_EQ(buf, "ab") << c.gap_ms;
    }
}

TEST(TextEdit, NewChangeClearsRedoAndUndoRestoresSelection) {
    std::string buf = "abc";
    TextEditState s;
    s.builder = &buf;
    s.selection[0] = 3;
    s.selection[1] = 1;
    s.current_time = 1'000'000'000;
    text_edit_perform_command(s, C::Backspace);
    EXPECT_EQ(buf, "a");
    text_edit_undo(s);
    EXPECT_EQ(buf, "abc");
    EXPECT_EQ(s.selection[0], 3);
    EXPECT_EQ(s.selection[1], 1);
    EXPECT_EQ(s.redo.size(), 1u);
    s.current_time += 1'000'000'000;
    text_edit_input_text(s, "x");
    EXPECT_TRUE(s.redo.empty());
    text_edit_redo(s);     // nothing to redo
    EXPECT_EQ(buf, "ax");  // "bc" was selected
}

// Every change more than the timeout apart records a snapshot of the whole text; the
// history must stay bounded however many changes a large body receives.
TEST(TextEdit, HistoryIsCappedByCountAndBytes) {
    struct Case {
        const char* name;
        std::size_t text_size, max_count, max_bytes, edits;
        std::size_t want_undo_count;
    } cases[] = {
        {"count cap", 10, 5, 1 << 20, 50, 5},
        {"byte cap", 1000, 100, 4500, 50, 4},
        {"one huge snapshot is kept", 10000, 100, 4500, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string buf(c.text_size, 'x');
        TextEditState s;
        s.builder = &buf;
        s.undo_max_count = c.max_count;
        s.undo_max_bytes = c.max_bytes;
        std::int64_t t = 0;
        for (std::size_t i = 0; i < c.edits; ++i) {
            t += 1'000'000'000;
            text_edit_update_time(s, t);
            s.selection[0] = s.selection[1] = 0;
            char c = static_cast<char>('a' + i % 26);
            text_edit_input_text(s, std::string_view(&c, 1));
            buf.pop_back();  // keep the size steady
        }
        EXPECT_EQ(s.undo.size(), c.want_undo_count);
        std::size_t bytes = 0;
        for (const auto& snap : s.undo) bytes += snap.text.size();
        EXPECT_EQ(bytes, s.undo_bytes);
        EXPECT_TRUE(s.undo.size() == 1 || bytes <= c.max_bytes);
        // The newest steps are the ones kept: one undo brings back the text before the last
        // insertion.
        std::string before_last = buf;
        text_edit_undo(s);
        EXPECT_EQ(buf.size(), c.text_size);
        EXPECT_NE(buf, before_last);
        EXPECT_LE(s.redo.size(), c.max_count);
    }
}

TEST(TextEdit, RedoListIsCappedToo) {
    std::string buf;
    TextEditState s;
    s.builder = &buf;
    s.undo_max_count = 3;
    for (int i = 0; i < 3; ++i) {
        s.current_time = (i + 1) * 1'000'000'000LL;
        text_edit_input_text(s, "z");
    }
    for (int i = 0; i < 10; ++i) text_edit_undo(s);
    EXPECT_LE(s.redo.size(), 3u);
    EXPECT_EQ(buf, "");
    text_edit_clear_all(s);
    EXPECT_TRUE(s.undo.empty() && s.redo.empty());
    EXPECT_EQ(s.undo_bytes + s.redo_bytes, 0u);
}

}  // namespace
}  // namespace quarn
