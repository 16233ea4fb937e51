// The X clipboard (the CLIPBOARD selection) of our own, where SDL 2.26 moves a text only in
// one piece: texts of any size go both ways, larger ones by the selection's incremental
// transfer (INCR). It keeps a connection to the display and a thread of its own, so that
// other programs can take the text we offer while our window is busy, and a read never
// mixes with SDL's event handling.
//
//   auto clip = X11Clipboard::open(display_name, &error);
//   clip->offer(text, &error);              // we own the clipboard; others read from us
//   std::string got;
//   switch (clip->read(&got, &error)) { ... }  // Text, NoText or Failed
//   clip->read_begin();                      // or without waiting: the answer comes later,
//   clip->read_answer(&got, &error);         // Pending until then
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "engine/platform/os.h"

namespace quarn {

class X11Clipboard {
public:
    // Connects to the display `display_name` (nullptr: $DISPLAY) and starts the thread;
    // nullptr with `error` set when the display cannot be reached. `on_answer` is called on
    // the clipboard's thread whenever a read got its answer (or gave up).
    static std::unique_ptr<X11Clipboard> open(const char* display_name, std::string* error,
                                              std::function<void()> on_answer = {});
    // Stops the thread and closes the connection; a text we offered is no longer there.
    ~X11Clipboard();
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    // Makes `text` the clipboard's text. False, with the reason in `error`, when the
    // clipboard could not be taken (the text is then not offered).
    bool offer(std::string text, std::string* error);

    // The clipboard's text as UTF-8: Text (possibly our own offer), NoText when the clipboard
    // is empty or holds no text, Failed (with the reason in `error`) when its owner announced
    // text but did not deliver it, delivered nothing, or stopped answering.
    ClipboardRead read(std::string* text, std::string* error);
    // The same read without waiting: read_begin asks, read_answer gives Pending until the
    // owner answered or gave up, then the answer once (NoText when nothing was asked). A
    // read begun while one waits shares its answer.
    void read_begin();
    ClipboardRead read_answer(std::string* text, std::string* error);

    // Whether the connection still works (false after the display went away).
    bool alive() const;

    struct Agent;

private:
    explicit X11Clipboard(std::unique_ptr<Agent> agent);
    std::unique_ptr<Agent> agent_;
};

// The largest text a read takes: what one read of a window property gives (0x1fffffff units
// of 32 bits, just under 2 GiB). A text in one piece cannot be larger; a text in pieces stops
// there, as its owner may keep sending pieces for ever. Either read then fails and says so.
inline constexpr std::size_t X11_CLIPBOARD_READ_LIMIT = std::size_t{0x1fffffff} * 4;
// Sets that limit for every clipboard (tests lower it); 0 puts the default back.
void x11_clipboard_set_read_limit(std::size_t bytes);

// Whether `display` is the connection of a clipboard of ours: the display-lost handler
// leaves such a connection to the clipboard, which then simply stops.
bool x11_clipboard_owns_display(const void* display);

}  // namespace quarn
