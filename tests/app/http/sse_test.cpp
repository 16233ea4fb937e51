#include "app/http/sse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>

namespace tf {
namespace {

using Events = SseEventList;

struct SseCase {
    std::string text;
    Events want;
};

std::vector<SseCase> cases() {
    return {
        {"data: hello\n\n", {{"message", "hello"}}},
        {"event: update\ndata: {}\n\n", {{"update", "{}"}}},
        {"event: ping\n\n", {{"ping", ""}}},
        {": keep-alive\n\n", {}},
        {"id: 7\nretry: 1000\n\n", {}},
        {"data: a\r\ndata: b\r\n\r\n", {{"message", "a\nb"}}},
        {"data:  x\n\n", {{"message", " x"}}},
        {"data:x\n\n", {{"message", "x"}}},
        {"data: a\ndata\n\n", {{"message", "a\n"}}},
        {"data: a\n\ndata: b\n", {{"message", "a"}, {"message", "b"}}},
        {"data: a", {{"message", "a"}}},
        {"data: a\rdata: b\n\n", {{"message", "a\rdata: b"}}},
        {"event:\ndata: x\n\n", {{"message", "x"}}},
        {"Data: x\n\n", {}},
        {"", {}},
        {"data:\ndata: x\n\n", {{"message", "x"}}},
        {"data: a\ndata:\ndata: b\n\n", {{"message", "a\n\nb"}}},
        {"event: a\nevent: b\ndata: 1\n\n", {{"b", "1"}}},
        {"event: a\nevent:\n\n", {}},
        {"data: 1\n\n\n\n\ndata: 2\n\n", {{"message", "1"}, {"message", "2"}}},
        {"data: a\n\n\r", {{"message", "a"}}},
        {"data: a\n\r\ndata: b\r", {{"message", "a"}, {"message", "b"}}},
        {"data\n\n", {}},
        {"data: x\tdata\n\n", {{"message", "x\tdata"}}},
        {"data:\ty\n\n", {{"message", "\ty"}}},
    };
}

TEST(SseParse, Table) {
    for (const auto& c : cases()) EXPECT_EQ(sse_parse_events(c.text), c.want) << c.text;
}

TEST(SseStreamParser, EveryChunkingMatchesTheTable) {
    for (const auto& c : cases()) {
        // Byte by byte: after every byte the list equals a full parse of the prefix.
        SseStreamParser p;
        Events events;
        for (std::size_t n = 0; n <= c.text.size(); ++n) {
            const std::string_view prefix = std::string_view(c.text).substr(0, n);
            p.feed(prefix, events);
            ASSERT_EQ(events, sse_parse_events(prefix)) << c.text << " @" << n;
        }
        EXPECT_EQ(events, c.want) << c.text;
    }
}

TEST(SseStreamParser, RandomStreamsAndChunkingsMatchAFullParse) {
    // Streams built from the bytes and words that matter to the grammar, cut at random.
    const char* pieces[] = {"data", "event", ":",  " ",  "  ",      "\n", "\r",
                            "\r\n", "x",     "yz", "id", "message", "\t", "é"};
    std::mt19937 rng(1234);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int len = static_cast<int>(rng() % 40);
        for (int k = 0; k < len; ++k) text += pieces[rng() % std::size(pieces)];
        SseStreamParser p;
        Events events;
        std::size_t n = 0;
        while (true) {
            p.feed(std::string_view(text).substr(0, n), events);
            ASSERT_EQ(events, sse_parse_events(std::string_view(text).substr(0, n)))
                << testing::PrintToString(text) << " @" << n;
            if (n == text.size()) break;
            n = std::min(text.size(), n + 1 + rng() % 6);
        }
    }
}

TEST(SseStreamParser, OpenEventGrowsInPlace) {
    SseStreamParser p;
    Events events;
    std::string text = "data: ";
    p.feed(text, events);
    EXPECT_TRUE(events.empty());
    text += "abc";
    p.feed(text, events);
    ASSERT_EQ(events.size(), 1u);
    const char* storage_before = events[0].data.data();
    events[0].data.reserve(1 << 16);  // fixes the storage so that growth shows as in place
    storage_before = events[0].data.data();
    for (int i = 0; i < 1000; ++i) {
        text += "d";
        p.feed(text, events);
    }
    EXPECT_EQ(events[0].data.size(), 1003u);
    EXPECT_EQ(events[0].data.data(), storage_before);
}

TEST(SseStreamParser, LongEventLinesArrivingInPiecesMatchAFullParse) {
    // A long type grows chunk by chunk (a CR inside it too), is committed, is followed by a
    // growing data line, then replaced by a second event line in the same block; then a
    // block whose type is emptied again, and an open event with a long type.
    std::string text = "event: ";
    for (int i = 0; i < 300; ++i) text += i % 97 == 0 ? "\r" : "t";
    text += "\r\ndata: ";
    text += std::string(300, 'd');
    text += "\nevent: second";
    text += std::string(200, 's');
    text += "\ndata: x\n\nevent: third\nevent:\n\nevent: ";
    text += std::string(100, 'u');
    SseStreamParser p;
    Events events;
    for (std::size_t n = 0; n <= text.size(); n += 1 + n % 7) {
        const std::string_view prefix = std::string_view(text).substr(0, n);
        p.feed(prefix, events);
        ASSERT_EQ(events, sse_parse_events(prefix)) << "@" << n;
    }
    p.feed(text, events);
    EXPECT_EQ(events, sse_parse_events(text));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, "second" + std::string(200, 's'));
    EXPECT_EQ(events[0].data, std::string(300, 'd') + "\nx");
    EXPECT_EQ(events[1].type, std::string(100, 'u'));
}

// The feed of a list read under a lock: after every publish the shown list equals a full parse
// of the text so far, whatever the chunks, however many publishes the lock put off (only
// prepared, then published with a later chunk) or a cancel stopped after the parse, and
// whether the end is published as the stream's last (its events moved in) or not.
TEST(SseEventFeed, ChunkingsAndPutOffPublishesMatchAFullParse) {
    const char* pieces[] = {"data", "event", ":",  " ",  "  ",      "\n", "\r",
                            "\r\n", "x",     "yz", "id", "message", "\t", "\n\n"};
    std::mt19937 rng(42);
    std::vector<std::string> texts;
    for (const auto& c : cases()) texts.push_back(c.text);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int len = static_cast<int>(rng() % 60);
        for (int k = 0; k < len; ++k) text += pieces[rng() % std::size(pieces)];
        texts.push_back(text);
    }
    std::atomic<bool> stop{false};
    for (const std::string& text : texts) {
        SseEventFeed feed;
        Events shown;
        std::size_t n = 0;
        const bool ends_as_last = rng() % 2 == 0;
        while (true) {
            const std::string_view prefix = std::string_view(text).substr(0, n);
            const bool end = n == text.size();
            stop.store(!end && rng() % 5 == 0);
            feed.prepare(prefix, shown, end && ends_as_last, &stop);
            if (end || (!stop.load() && rng() % 3 != 0)) {
                feed.publish(shown);
                feed.release();
                ASSERT_EQ(shown, sse_parse_events(prefix))
                    << testing::PrintToString(text) << " @" << n;
            }
            if (n == text.size()) break;
            n = std::min(text.size(), n + rng() % 5);
        }
    }
}

// A long line of the open event, arriving in many pieces, is extended in the shown list where
// it is: its storage is replaced a few times as it grows (each time twice as large), never once
// per piece.
TEST(SseEventFeed, AGrowingOpenEventIsNotCopiedPerPiece) {
    for (const char* field : {"event: ", "data: "}) {
        SCOPED_TRACE(field);
        SseEventFeed feed;
        Events shown;
        std::string text = field;
        int replaced = 0;
        const char* storage = nullptr;
        for (int piece = 0; piece < 1000; ++piece) {
            text.append(1000, 'v');
            feed.prepare(text, shown);
            feed.publish(shown);
            feed.release();
            ASSERT_EQ(shown.size(), 1u);
            const std::string& grown = *field == 'e' ? shown.back().type : shown.back().data;
            ASSERT_EQ(grown.size(), text.size() - std::strlen(field));
            if (grown.data() != storage) ++replaced;
            storage = grown.data();
        }
        EXPECT_LE(replaced, 20);
        text += "\n\n";
        feed.prepare(text, shown);
        feed.publish(shown);
        EXPECT_EQ(shown, sse_parse_events(text));
    }
}

}  // namespace
}  // namespace tf
