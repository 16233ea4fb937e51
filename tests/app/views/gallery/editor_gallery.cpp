// The request editor in a real window, for looking at it under Xvfb: one request tab with
// query rows, a path parameter, variables, warned headers and a JSON body with an error.
// Test-only; never part of the program.
//
//   editor_gallery THEME LANGUAGE TAB     (light|dark, en|de, params|body|auth|headers|docs)
#include <cstdio>
#include <string>

#include "app/actions/app_state.h"
#include "app/model/i18n.h"
#include "app/model/lifecycle.h"
#include "app/shell/localization.h"
#include "app/views/request_tab.h"
#include "app/views/views_state.h"
#include "app/widgets/theme.h"
#include "engine/platform/os.h"
#include "engine/text/ui_text_startup.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_frame_turn.h"

// Puts one workspace with one environment into the global state, builds a request in memory, then
// opens a window and draws that request through the frame hooks until quit is requested. State,
// language and theme are set before the first frame, since drawing happens only inside the loop. A
// missing or unknown argument falls back to light, English or the request's initial tab.
int main(int argc, char** argv) {
    using namespace tf;
    const std::string theme = argc > 1 ? argv[1] : "light";
    const std::string language = argc > 2 ? argv[2] : "en";
    const std::string tab = argc > 3 ? argv[3] : "params";
    init_localization();
    i18n_use_language(language == "de" ? Language::German : Language::English);
    state.config.theme = theme == "dark" ? Theme::Dark : Theme::Light;
    theme_set_active(state.config.theme);

    Workspace ws;
    auto env = std::make_unique<Environment>();
    env->id = Ulid(7);
    env->name = "dev";
    env->variables.push_back({1, "host", "api.example.test", false});
    // The id is copied before the move below, which leaves env null.
    ws.selected_environment_id = env->id;
    ws.environments.push_back(std::move(env));
    state.records.workspaces.push_back(std::move(ws));
    state.records.active_workspace_index = 0;

    auto request = make_default_request();
    // Taken once, outside the build hook, so every frame draws under the same serial.
    const std::int64_t tab_serial = next_tab_serial();  // the tab that shows it
    request->method = HttpMethod::Post;
    // The environment above defines host but not order, so the URL shows one known and one unknown
    // variable.
    request->url = "https://{{host}}/users/:id/posts?page=1&sort={{order}}";
    // The first two rows match the URL's query; debug, with its last field true, is absent from
    // the URL.
    request->query_params = {
        {11, "page", "1", false}, {12, "sort", "{{order}}", false}, {13, "debug", "true", true}};
    request->path_params["id"] = {{{20, 23}}, "42"};
    request->headers.push_back({3, "Authorization", "Bearer x", false});
    request->auth.type = AuthType::Token;
    request->auth.bearer_token = "secret";
    request->body.type = BodyType::JSON;
    // The comma after "b" makes this invalid as strict JSON, which gives the body its error.
    request->body.text =
        "{\n  \"name\": \"{{host}}\",\n  \"count\": 12,\n  \"tags\": [\"a\", \"b\",],\n"
        "  \"ok\": true\n}";
    request->description = "# Create a post\n\nPosts go to the user's feed.";
    if (tab == "body") request->active_options_tab = RequestOptionsTab::Body;
    if (tab == "auth") request->active_options_tab = RequestOptionsTab::Authorization;
    if (tab == "headers") request->active_options_tab = RequestOptionsTab::Headers;
    if (tab == "docs") request->active_options_tab = RequestOptionsTab::Docs;

    quarn::ui_text_install();
    quarn::init("Editor gallery");
    const char* failed = nullptr;
    std::int64_t mono = 0;
    if (!quarn::ui_text_register_embedded_fonts(&mono, &failed)) {
        std::fprintf(stderr, "fonts: %s\n", failed ? failed : "?");
        return 1;
    }
    // Must follow the font registration, which fills mono.
    views_state.monospace_font = mono;
    const ThemeRgba bg = theme_color(ThemeColor::Background);
    quarn::engine.clear_color = {bg[0], bg[1], bg[2], 1};
    quarn::engine.waiting_allowed = true;
    quarn::request_redraw();
    quarn::FrameTurnHooks hooks;
    int builds = 0;
    hooks.after_drain = [&] {
        // Requests redraws while builds is 0 to 4; after the fifth build this hook asks for no
        // more.
        if (builds < 5) quarn::request_redraw();
    };
    hooks.build = [&] {
        ++builds;
        // Read anew in each build, so the tab fills the window after a resize.
        const quarn::Vec2f size = quarn::ui_state.window_size;
        draw_request_tab(*request, tab_serial, {0, 0, size[0], size[1]});
    };
    while (!quarn::engine.quit_requested) quarn::frame_turn(hooks);
    quarn::ui_engine_shutdown();
    quarn::deinit();
    return 0;
}
