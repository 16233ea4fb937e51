// A small X client that owns the CLIPBOARD selection and does not answer the requests for
// it until told to: a clipboard owner that is slow, or never answers at all.
//
//   XClipboardOwner owner(display);   // owns the clipboard; every request waits
//   owner.requests_seen();            // how many requests came so far
//   owner.answer_with("text");        // answers those that wait, and every later one
//   owner.answer_in_pieces_for_ever("piece");  // or: an incremental transfer that never ends
#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace tf::test {

class XClipboardOwner {
public:
    // Connects to `display_name` ($DISPLAY when nullptr) and takes the clipboard; owns()
    // tells whether that worked.
    explicit XClipboardOwner(const char* display_name = nullptr);
    ~XClipboardOwner();
    XClipboardOwner(const XClipboardOwner&) = delete;
    XClipboardOwner& operator=(const XClipboardOwner&) = delete;

    bool owns() const;
    // Selection requests received (answered or not).
    int requests_seen() const;
    // From now on requests are answered with `text` as UTF-8 (the waiting ones first).
    void answer_with(std::string text);
    // From now on text is announced for an incremental transfer (INCR) and `piece` sent each
    // time the reader takes the last one, for ever: the end never comes.
    void answer_in_pieces_for_ever(std::string piece);
    // Pieces sent so far.
    int pieces_sent() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace tf::test
