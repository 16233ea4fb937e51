// The hints of the empty states, on the real screen and the real text engine: the main area
// with no tab, a request before a send and while it waits, an empty collection's preview and
// an empty environment. In every language, window width and sidebar width a person can
// choose, each hint lies whole inside the window and the main area, wrapping where it must.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/tabs.h"
#include "app/model/i18n.h"
#include "app/views/ui_sidebar.h"
#include "app/views/views_state.h"
#include "base/text.h"
#include "engine/platform/os.h"
#include "engine/testing/ui_fit_check.h"
#include "tests/app/shell/shell_ui_fixture.h"

namespace tf::testing {
namespace {

using quarn::Box;

// Crossed with the heights and sidebars below, these give 2 x 2 x 3 = 12 layouts per language, and
// each of the five screens is drawn in all of them.
const float HINT_WINDOW_WIDTHS[] = {quarn::MIN_WINDOW_WIDTH, 1000};
const float HINT_WINDOW_HEIGHTS[] = {600, 560};
const float HINT_SIDEBARS[] = {350, 475, 600};

class EmptyStatesTest : public ShellUiTest {};

// The tabs are opened in a fixed order, so index 0 is the request, 1 the collection and 2 the
// environment. The screens below pick their tab by these numbers, so a tab opened earlier or in
// between would shift them.
TEST_F(EmptyStatesTest, EveryHintLiesWholeInTheMainAreaInEveryLanguageAndWindow) {
    Collection* coll = add_collection("Accounts");
    Environment* env = add_environment("Staging");
    struct Screen {
        const char* name;
        std::vector<const char*> hints;
        std::function<void()> show;
    };
    // Declared ahead of the table because its lambdas capture this variable by reference. It is
    // still null while the table is built and is set before the first show() runs; a capture by
    // value would keep the null.
    Request* request = nullptr;
    // The hints are the English keys, which i18n_get turns into the text of the current language
    // before the search.
    const Screen screens[] = {
        {"no tab open",
         {"Open a new request tab using Ctrl+T or by pressing the + button"},
         [&] { state.active_tab_index = -1; }},
        {"a request before a send",
         {"Response", "Send a request to get a response"},
         [&] {
             state.active_tab_index = 0;
             // Set each time, because the next screen leaves Running behind and the table is run
             // again for every layout.
             request->status = RequestStatus::Initial;
         }},
        {"a request waiting for its response",
         {"Waiting for response…"},
         [&] {
             state.active_tab_index = 0;
             request->status = RequestStatus::Running;
         }},
        {"an empty collection's preview",
         {"Nothing to preview"},
         [&] {
             state.active_tab_index = 1;
             views_state.collection_description_editing = false;
         }},
        {"an empty environment", {"Add New"}, [&] { state.active_tab_index = 2; }},
    };
    request = &open_request("List users");
    open_collection(coll);
    open_environment(env);
    for (Language language : {Language::English, Language::German}) {
        i18n_use_language(language);
        for (float width : HINT_WINDOW_WIDTHS) {
            for (float height : HINT_WINDOW_HEIGHTS) {
                for (float sidebar : HINT_SIDEBARS) {
                    ui_->resize(width, height);
                    state.config.sidebar_width = sidebar;
                    for (const Screen& s : screens) {
                        SCOPED_TRACE(std::string(s.name) + ", " +
                                     std::to_string(static_cast<int>(width)) + " x " +
                                     std::to_string(static_cast<int>(height)) + ", sidebar " +
                                     std::to_string(static_cast<int>(sidebar)) +
                                     (language == Language::German ? ", German" : ", English"));
                        s.show();
                        redraw();
                        // Read after the redraw and from the sidebar itself, not from the
                        // configured width, so the bound follows what this frame shows.
                        const float main_left = sidebar_shown_width() + 1;
                        for (const char* hint : s.hints) {
                            const std::string_view shown = i18n_get(hint);
                            const Box* b = text(shown);
                            // The box is dereferenced just below, so a hint that is not found ends
                            // the whole test here.
                            ASSERT_NE(b, nullptr) << shown;
                            // These four bounds concern the box only. A text wider than its box
                            // would still pass them, hence the measurement below.
                            EXPECT_GE(b->rect.x0, main_left) << shown;
                            EXPECT_LE(b->rect.x1, width) << shown;
                            EXPECT_GE(b->rect.y0, 0) << shown;
                            EXPECT_LE(b->rect.y1, height) << shown;
                            // A line that is not wrapped is as wide as its box.
                            if (!b->flags.has(quarn::Flag::TextWrap)) {
                                // Padding entries 0 and 2 are the horizontal ones: a box from x
                                // 400 to 700 with 10 in each leaves 280 for the text. With the
                                // half pixel of tolerance, a line of 280.4 passes and one of 280.6
                                // is cut.
                                const float inner =
                                    b->rect.x1 - b->rect.x0 - b->padding[0] - b->padding[2];
                                EXPECT_LE(
                                    ui_->text_engine().measure(b->display_string, b->font_size,
                                                               b->font_weight, b->line_height_mult,
                                                               quarn::ui_font_slot_of(b->font))[0],
                                    inner + 0.5f)
                                    << shown << " is cut";
                            }
                        }
                        // Looks at the labels of the whole screen, not just the hints. Comparing
                        // the description with an empty string makes a failure print which labels
                        // are cut.
                        EXPECT_EQ(quarn::test::describe(quarn::test::find_cut_labels(*ui_)), "");
                    }
                }
            }
        }
    }
    // The waiting screen of the last layout left Running set, though nothing was ever sent.
    request->status = RequestStatus::Initial;
}

}  // namespace
}  // namespace tf::testing
