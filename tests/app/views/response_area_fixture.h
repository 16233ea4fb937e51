// A request tab's response area through the UI test driver with the real text engine: a
// request whose response the tests fill in as the poll thread would.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "app/views/ui_response_area.h"
#include "tests/app/views/editor_fixture.h"

namespace tf {

class ResponseAreaTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        request->url = "http://127.0.0.1/x";
    }
    void TearDown() override {
        response_views_free_all();
        EditorTest::TearDown();
    }
    Response& resp() { return request->response; }
    void respond(RequestStatus status, std::string content_type, std::string data,
                 std::string pretty = {}) {
        request->status = status;
        resp().status_code = 200;
        resp().headers.clear();
        if (!content_type.empty()) resp().headers.push_back({"content-type", content_type});
        resp().data = std::move(data);
        resp().pretty_data = std::move(pretty);
        ++resp().generation;
    }
    void add_events(std::initializer_list<SseEvent> events) {
        for (const SseEvent& e : events) {
            resp().sse_events.push_back(e);
            resp().data += "event: " + e.type + "\ndata: " + e.data + "\n\n";
        }
    }
    bool shown(std::string_view text) const { return ui->find_by_text(text) != nullptr; }
    float top_of(std::string_view text) const {
        const quarn::Box* b = ui->find_by_text(text);
        EXPECT_NE(b, nullptr) << text;
        return b ? b->rect.y0 : -1;
    }
};

}  // namespace tf
