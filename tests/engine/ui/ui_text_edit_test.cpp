// The text-editing state: commands, undo grouping by time, and the capped history.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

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
        for (const auto& snap : s.undo) bytes += snap.size;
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

// The history as it was kept before steps of long texts were held by their differences:
// every step a whole copy of the text. Undo and redo must give exactly its texts.
struct WholeCopyHistory {
    struct Step {
        std::string text;
        int selection[2];
    };
    std::string text;
    int selection[2] = {0, 0};
    std::vector<Step> undo, redo;
    std::size_t undo_bytes = 0, redo_bytes = 0;
    std::size_t max_count = TEXT_EDIT_UNDO_MAX_COUNT, max_bytes = TEXT_EDIT_UNDO_MAX_BYTES;
    std::int64_t now = 0, last_edit = 0;

    void trim(std::vector<Step>& list, std::size_t& bytes) {
        while (list.size() > 1 && (list.size() > max_count || bytes > max_bytes)) {
            bytes -= list.front().text.size();
            list.erase(list.begin());
        }
    }
    void push(std::vector<Step>& list, std::size_t& bytes) {
        list.push_back({text, {selection[0], selection[1]}});
        bytes += text.size();
        trim(list, bytes);
    }
    void change(int lo, int hi, std::string_view inserted) {
        if (undo.empty() || now - last_edit > TEXT_EDIT_UNDO_TIMEOUT_NS) {
            push(undo, undo_bytes);
            redo.clear();
            redo_bytes = 0;
        }
        last_edit = now;
        text.replace(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo), inserted);
        selection[0] = selection[1] = lo + static_cast<int>(inserted.size());
    }
    void step(std::vector<Step>& from, std::size_t& from_bytes, std::vector<Step>& to,
              std::size_t& to_bytes) {
        if (from.empty()) return;
        push(to, to_bytes);
        Step snap = std::move(from.back());
        from.pop_back();
        from_bytes -= snap.text.size();
        text = std::move(snap.text);
        selection[0] = std::min(snap.selection[0], static_cast<int>(text.size()));
        selection[1] = std::min(snap.selection[1], static_cast<int>(text.size()));
    }
};

struct HistoryCase {
    const char* name;
    std::size_t base_size;  // the text at the start, of lines of 64 bytes
    std::size_t max_bytes;
    int ops;
    unsigned seed;
};

// Typing, deleting, pasting and cutting here and there, pauses longer and shorter than the
// undo timeout, undo and redo runs: after every step the text and the selection are those
// of the whole-copy history, and the history holds as many steps.
TEST(TextEdit, UndoAndRedoGiveTheTextsOfWholeCopies) {
    const HistoryCase cases[] = {
        {"short text", 200, TEXT_EDIT_UNDO_MAX_BYTES, 2000, 1},
        {"short text, tight byte cap", 300, 2000, 1500, 2},
        {"long text", 2u << 20, TEXT_EDIT_UNDO_MAX_BYTES, 500, 3},
        {"long text, a step or two kept", 2u << 20, 5u << 20, 500, 4},
        {"about the length where steps stop being copies", TEXT_EDIT_WHOLE_STEP_BELOW - 40,
         TEXT_EDIT_UNDO_MAX_BYTES, 1500, 5},
    };
    for (const HistoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(c.seed);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        std::string buf;
        for (std::size_t i = 0; buf.size() < c.base_size; ++i)
            buf += "line " + std::to_string(i) + std::string(57 - std::to_string(i).size(), '.') +
                   "\n";
        buf.resize(c.base_size);
        WholeCopyHistory ref;
        ref.text = buf;
        ref.max_bytes = c.max_bytes;
        TextEditState s;
        s.builder = &buf;
        s.undo_max_bytes = c.max_bytes;
        Clipboard clip;
        s.set_clipboard = Clipboard::set;
        s.get_clipboard = Clipboard::get;
        s.clipboard_user_data = &clip;
        std::int64_t now = 1'000'000'000;
        // Edits cluster around a place that wanders, as a person's do.
        int place = static_cast<int>(buf.size() / 2);
        for (int op = 0; op < c.ops; ++op) {
            SCOPED_TRACE(op);
            now += pick(4) == 0 ? 450'000'000 : 60'000'000;
            s.current_time = ref.now = now;
            const int n = static_cast<int>(buf.size());
            if (pick(10) == 0) place = pick(n + 1);
            place = std::clamp(place + pick(41) - 20, 0, n);
            const int other = std::clamp(place + (pick(3) == 0 ? pick(200) - 100 : 0), 0, n);
            const int kind = pick(10);
            if (kind <= 3) {  // typing over the selection
                const std::string typed(static_cast<std::size_t>(1 + pick(3)),
                                        static_cast<char>('a' + pick(26)));
                s.selection[0] = ref.selection[0] = other;
                s.selection[1] = ref.selection[1] = place;
                text_edit_input_text(s, typed);
                ref.change(std::min(place, other), std::max(place, other), typed);
            } else if (kind == 4) {  // Backspace or Delete, by one byte or the selection
                s.selection[0] = ref.selection[0] = other;
                s.selection[1] = ref.selection[1] = place;
                const bool back = pick(2) == 0;
                int lo = std::min(place, other), hi = std::max(place, other);
                if (lo == hi) {
                    if (back) {
                        lo = std::max(lo - 1, 0);
                    } else {
                        hi = std::min(hi + 1, n);
                    }
                }
                text_edit_perform_command(s, back ? C::Backspace : C::Delete);
                if (lo < hi) ref.change(lo, hi, "");
            } else if (kind == 5) {  // a paste of several lines
                clip.text = "pasted\n" + std::string(static_cast<std::size_t>(pick(300)), 'p');
                s.selection[0] = s.selection[1] = ref.selection[0] = ref.selection[1] = place;
                text_edit_perform_command(s, C::Paste);
                ref.change(place, place, clip.text);
            } else if (kind == 6) {  // a cut
                s.selection[0] = ref.selection[0] = other;
                s.selection[1] = ref.selection[1] = place;
                text_edit_perform_command(s, C::Cut);
                if (place != other) ref.change(std::min(place, other), std::max(place, other), "");
            } else {  // undo or redo, now and then several in a row
                const bool undo = kind <= 8;
                for (int k = pick(4) == 0 ? 1 + pick(5) : 1; k > 0; --k) {
                    text_edit_perform_command(s, undo ? C::Undo : C::Redo);
                    if (undo) {
                        ref.step(ref.undo, ref.undo_bytes, ref.redo, ref.redo_bytes);
                    } else {
                        ref.step(ref.redo, ref.redo_bytes, ref.undo, ref.undo_bytes);
                    }
                }
            }
            ASSERT_EQ(buf.size(), ref.text.size());
            ASSERT_TRUE(buf == ref.text);
            ASSERT_EQ(s.selection[0], ref.selection[0]);
            ASSERT_EQ(s.selection[1], ref.selection[1]);
            ASSERT_EQ(s.undo.size(), ref.undo.size());
            ASSERT_EQ(s.redo.size(), ref.redo.size());
            ASSERT_EQ(s.undo_bytes, ref.undo_bytes);
        }
        // Back to the start and forward to the end again.
        while (!ref.undo.empty()) {
            text_edit_undo(s);
            ref.step(ref.undo, ref.undo_bytes, ref.redo, ref.redo_bytes);
            ASSERT_TRUE(buf == ref.text);
        }
        while (!ref.redo.empty()) {
            text_edit_redo(s);
            ref.step(ref.redo, ref.redo_bytes, ref.undo, ref.undo_bytes);
            ASSERT_TRUE(buf == ref.text);
        }
    }
}

// A step of a long text is no copy of it, however long: the first change after a pause
// keeps only the bytes it replaced, and the steps together hold about what the changes did.
TEST(TextEdit, StepsOfALongTextHoldOnlyWhatChanged) {
    std::string buf(8u << 20, 'x');
    TextEditState s;
    s.builder = &buf;
    std::int64_t now = 1'000'000'000;
    for (int i = 0; i < 20; ++i) {
        now += 500'000'000;
        s.current_time = now;
        s.selection[0] = s.selection[1] = i * 1000;
        text_edit_input_text(s, "typed");
        s.selection[0] = i * 1000 + 5;
        s.selection[1] = i * 1000 + 25;
        text_edit_perform_command(s, C::Backspace);
    }
    ASSERT_EQ(s.undo.size(), 4u);  // the byte cap counts each step as the text it stands for
    for (const TextEditSnapshot& step : s.undo) {
        EXPECT_FALSE(step.whole);
        EXPECT_LE(step.text.capacity(), 64u);
    }
    text_edit_undo(s);
    EXPECT_EQ(s.redo.size(), 1u);
    EXPECT_FALSE(s.redo.back().whole);
    EXPECT_LE(s.redo.back().text.capacity(), 64u);
    EXPECT_EQ(buf.substr(18000, 30), "typed" + std::string(25, 'x'));
    EXPECT_EQ(buf.substr(19000, 30), std::string(30, 'x'));
    text_edit_redo(s);
    EXPECT_EQ(buf.substr(19000, 30), "typed" + std::string(25, 'x'));
}

// A change from outside (another length, or a widget that saw a new version of the text):
// the steps of a short text are whole copies and stay as they were; those of a long text read
// the text as it was and are dropped, so that an undo never makes a text nobody had.
TEST(TextEdit, AChangeFromOutsideKeepsCopiesAndDropsStepsThatReadTheText) {
    for (const std::size_t size : {std::size_t{100}, std::size_t{2} << 20}) {
        SCOPED_TRACE(size);
        for (const bool noted : {false, true}) {
            std::string buf(size, 'a');
            TextEditState s;
            s.builder = &buf;
            s.current_time = 1'000'000'000;
            s.selection[0] = s.selection[1] = 10;
            text_edit_input_text(s, "one");
            s.current_time += 1'000'000'000;
            text_edit_input_text(s, "two");
            const std::string before_two =
                std::string(10, 'a') + "one" + std::string(size - 10, 'a');
            // The caller replaces the text: the same length when the widget tells, longer else.
            buf = std::string(noted ? buf.size() : size + 7, 'z');
            if (noted) text_edit_note_outside_change(s);
            text_edit_undo(s);
            if (size < TEXT_EDIT_WHOLE_STEP_BELOW) {
                EXPECT_TRUE(buf == before_two);
            } else {
                EXPECT_TRUE(s.undo.empty());
                EXPECT_EQ(buf, std::string(noted ? size + 6 : size + 7, 'z'));
            }
        }
    }
}

}  // namespace
}  // namespace quarn
