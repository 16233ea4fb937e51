// The X clipboard: one thread owns a connection of its own and does every X call on it.
//
// Sections: the agent's state and its commands; serving what we offer (one piece, or the
// incremental transfer for a text larger than one piece); reading what another program
// offers (the kinds it offers, then the text in one piece or incrementally); the event loop;
// the public face.
#include "engine/platform/clipboard_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/utf8.h"
#include "engine/platform/quarn_log.h"

namespace quarn {

namespace {

using Clock = std::chrono::steady_clock;

// How long the other side may stay silent: for the first answer and between two pieces.
constexpr auto ANSWER_WAIT = std::chrono::seconds(5);
// A transfer to a reader that stopped taking pieces is given up after this.
constexpr auto SERVE_WAIT = std::chrono::seconds(30);
// The largest piece we send at once (the display may allow less).
constexpr std::size_t MAX_PIECE = 256 * 1024;

// Atomic because the setter may run on one thread while an agent's thread reads it in the middle
// of a transfer.
std::atomic<std::size_t> g_read_limit{X11_CLIPBOARD_READ_LIMIT};

std::string too_large_text(std::size_t limit) {
    return "the clipboard's text is larger than " + std::to_string(limit) +
           " bytes, the most a paste takes";
}

// Guards the list below. The X error handler takes it too, so no X call that may report an error
// can be made while holding it.
std::mutex g_displays_mutex;
std::vector<const void*> g_displays;  // connections of live clipboards

// Errors on our own connection come from readers that went away mid-transfer: ignored.
// Anything else goes on to whatever handler was there before.
XErrorHandler g_previous_error_handler = nullptr;
// Xlib has one error handler for the whole process, so errors of other connections arrive here as
// well and have to be told apart by their display.
int ignore_own_errors(Display* display, XErrorEvent* event) {
    if (x11_clipboard_owns_display(display)) return 0;
    return g_previous_error_handler ? g_previous_error_handler(display, event) : 0;
}

}  // namespace

// Zero restores the default. The value is read again at each property read, so a change also
// affects a transfer already under way.
void x11_clipboard_set_read_limit(std::size_t bytes) {
    g_read_limit = bytes == 0 ? X11_CLIPBOARD_READ_LIMIT : bytes;
}

// Compares addresses without following the pointer, so a display of another library can be passed
// in.
bool x11_clipboard_owns_display(const void* display) {
    std::lock_guard lock(g_displays_mutex);
    return std::find(g_displays.begin(), g_displays.end(), display) != g_displays.end();
}

// ---------------------------------------------------------------------------------------
// The agent's state and its commands

struct X11Clipboard::Agent {
    // Belongs to the agent's thread from its start until it is joined; the public methods touch it
    // only before and after that.
    Display* dpy = nullptr;
    Window win = 0;
    // An eventfd polled beside the X socket, so that a request from another thread interrupts the
    // wait.
    int wake_fd = -1;
    std::thread thread;
    // Set when Xlib reports the connection lost. Atomic, as alive() reads it without the mutex.
    std::atomic<bool> dead{false};
    std::size_t piece = MAX_PIECE;

    Atom clipboard = 0, targets = 0, utf8 = 0, text_plain_utf8 = 0, incr = 0, text = 0,
         read_property = 0;

    // What the main thread asks, under `mutex`; an offer is answered through `offer_done`,
    // a read through `read_done` (and `on_answer`, called on this thread), so that an offer
    // made while a read waits for its owner never takes the read's answer.
    std::mutex mutex;
    // Shared by offers and reads, hence notify_all and a separate done flag for each: a waiter
    // woken by the other's answer goes back to sleep.
    std::condition_variable answered;
    // The first two are cleared by take_ask() when it picks them up; want_stop stays set once
    // raised.
    bool want_offer = false, want_read = false, want_stop = false;
    std::string offer_text;
    bool offer_done = false;
    bool offer_ok = false;
    std::string offer_error;
    bool read_asked = false;  // a read was asked and its answer not yet taken
    bool read_done = false;
    ClipboardRead read_result = ClipboardRead::NoText;
    std::string read_text, read_error;
    // Runs on the agent's thread without the mutex, so it may call read_answer(). On a live
    // connection offer() or read() from here would wait for the very thread it occupies.
    std::function<void()> on_answer;

    // What we offer (shared with the transfers still under way).
    std::shared_ptr<const std::string> owned;

    // One incremental transfer. Its offset is also its state: below the size, bytes are left;
    // equal to it, all bytes went and the empty end piece is due; size + 1, that end piece is out
    // and its deletion finishes the transfer. Holding `data` lets a transfer finish with its old
    // text after a new offer replaced `owned`.
    struct Serving {
        Window requestor = 0;
        Atom property = 0;
        Atom type = 0;
        std::shared_ptr<const std::string> data;
        std::size_t offset = 0;
        Clock::time_point last = {};
    };
    std::vector<Serving> serving;

    // The read under way.
    enum class Stage { Idle, Targets, Data, Pieces };
    // Goes from Idle to Targets to Data, then either back to Idle or through Pieces first. Used by
    // the agent's thread alone, so it needs no lock.
    Stage stage = Stage::Idle;
    bool announced = false;  // the owner listed a text kind
    Atom asked_target = 0;
    std::string got;
    // Has a meaning only while the stage is not Idle; renewed at each step, so it limits the
    // silence and not the whole transfer.
    Clock::time_point deadline = {};

    void run();
    // Several wakes before the agent looks add up in the eventfd's counter and are cleared by one
    // read. The result can be ignored: a write refused because the counter is full leaves the
    // descriptor readable anyway.
    void wake() const {
        const std::uint64_t one = 1;
        if (wake_fd >= 0) (void)!::write(wake_fd, &one, sizeof one);
    }
    void take_ask();
    void finish_read(ClipboardRead result, std::string error);
    bool do_offer(std::string text, std::string* error);
    void start_read();

    void on_selection_request(const XSelectionRequestEvent& e);
    void on_property(const XPropertyEvent& e);
    void on_selection_notify(const XSelectionEvent& e);
    void send_piece(Serving& s);
    void stop_watching(Window requestor);
    void check_timeouts();
    void handle(XEvent& e);
};

// ---------------------------------------------------------------------------------------
// Serving what we offer

bool X11Clipboard::Agent::do_offer(std::string text, std::string* error) {
    owned = std::make_shared<const std::string>(std::move(text));
    XSetSelectionOwner(dpy, clipboard, win, CurrentTime);
    // Taking a selection has no reply of its own, so ownership is confirmed by asking. The
    // question also makes a round trip, which sends the request out.
    if (XGetSelectionOwner(dpy, clipboard) != win) {
        owned.reset();
        *error = "another program holds the clipboard";
        return false;
    }
    return true;
}

// Answers each request, also those it cannot serve: the reply starts with property None, which
// means refusal, and names a property only once data was stored there. Without an answer the
// reader would wait for its own timeout.
void X11Clipboard::Agent::on_selection_request(const XSelectionRequestEvent& e) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = e.display;
    reply.requestor = e.requestor;
    reply.selection = e.selection;
    reply.target = e.target;
    reply.time = e.time;
    reply.property = None;
    // Readers of the old conventions name no property: the target stands for it.
    const Atom property = e.property != None ? e.property : e.target;
    if (e.selection == clipboard && owned) {
        if (e.target == targets) {
            // Xlib takes format 32 data as an array of long, whatever the size of long; Atom is an
            // unsigned long, so the array can be passed directly.
            const Atom list[] = {targets, utf8, text_plain_utf8, text};
            XChangeProperty(dpy, e.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list), 4);
            reply.property = property;
        } else if (e.target == utf8 || e.target == text_plain_utf8 || e.target == text) {
            // TEXT leaves the encoding to the owner, so the type stored with the data must name
            // the one really used.
            const Atom type = e.target == text ? utf8 : e.target;
            // A text of exactly one piece still goes whole; one byte more makes it incremental.
            if (owned->size() <= piece) {
                XChangeProperty(dpy, e.requestor, property, type, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(owned->data()),
                                static_cast<int>(owned->size()));
            } else {
                // Announce the size; each piece follows when the reader deletes the property.
                XSelectInput(dpy, e.requestor, PropertyChangeMask);
                // A long and not a 32-bit integer, as Xlib reads format 32 items as longs.
                const long size = static_cast<long>(std::min<std::size_t>(owned->size(), LONG_MAX));
                XChangeProperty(dpy, e.requestor, property, incr, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
                // Shares the text without copying it. No bytes go yet: offset 0 waits for the
                // reader's first deletion, and the timeout counts from here.
                serving.push_back({e.requestor, property, type, owned, 0, Clock::now()});
            }
            reply.property = property;
        }
    }
    // Sent after the property is filled, since the reader fetches it as soon as this event
    // arrives.
    XSendEvent(dpy, e.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(dpy);
}

// With pieces of 262144 bytes, a text of 600000 goes as 262144, 262144 and 75712 bytes;
// on_property() then sends the empty one. Precondition: the offset is not past the end, so the
// state size + 1 must not come here.
void X11Clipboard::Agent::send_piece(Serving& s) {
    const std::size_t left = s.data->size() - std::min(s.offset, s.data->size());
    const std::size_t n = std::min(left, piece);
    XChangeProperty(dpy, s.requestor, s.property, s.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(s.data->data() + s.offset),
                    static_cast<int>(n));
    s.offset += n;
    s.last = Clock::now();
}

void X11Clipboard::Agent::stop_watching(Window requestor) {
    for (const Serving& s : serving) {
        // The event mask belongs to the window and not to a transfer: clearing it now would hide
        // the deletions the other transfer waits for.
        if (s.requestor == requestor) return;  // another transfer to it goes on
    }
    XSelectInput(dpy, requestor, NoEventMask);
}

// ---------------------------------------------------------------------------------------
// Reading what another program offers

void X11Clipboard::Agent::start_read() {
    got.clear();
    announced = false;
    // Both halves are needed: `owned` may still be set when another program has taken the
    // selection and its SelectionClear is unread. Our own text is handed over directly, without a
    // transfer to ourselves.
    if (owned && XGetSelectionOwner(dpy, clipboard) == win) {
        got = *owned;
        finish_read(ClipboardRead::Text, {});
        return;
    }
    if (XGetSelectionOwner(dpy, clipboard) == None) {
        finish_read(ClipboardRead::NoText, {});
        return;
    }
    // Clears what an abandoned read may have left, so that it cannot be taken for the new answer.
    XDeleteProperty(dpy, win, read_property);
    // Asks first for the list of kinds, since what the owner can give decides the next request;
    // the answer comes as a SelectionNotify event.
    XConvertSelection(dpy, clipboard, targets, read_property, win, CurrentTime);
    XFlush(dpy);
    stage = Stage::Targets;
    deadline = Clock::now() + ANSWER_WAIT;
}

// The single way a read under way ends on a live connection, good or bad. It frees the property,
// resets the stage and publishes the answer, so a new read may start straight afterwards.
void X11Clipboard::Agent::finish_read(ClipboardRead result, std::string error) {
    stage = Stage::Idle;
    XDeleteProperty(dpy, win, read_property);
    XFlush(dpy);
    {
        std::lock_guard lock(mutex);
        read_result = result;
        read_text = result == ClipboardRead::Text ? std::move(got) : std::string();
        // Frees the partial text of a failed read and leaves the moved-from string in a known
        // state.
        got = {};
        read_error = std::move(error);
        read_done = true;
        answered.notify_all();
    }
    // Called after the lock is released: the callback may fetch the answer, which takes the same
    // mutex, and that mutex is not recursive.
    if (on_answer) on_answer();
}

namespace {

// The property of `win`, deleted once read whole; false when it cannot be read. At most
// the read limit is read: `larger` (when given) tells whether more was left.
bool take_property(Display* dpy, Window win, Atom property, Atom* type, int* format,
                   std::string* bytes, bool* larger = nullptr) {
    unsigned char* data = nullptr;
    unsigned long items = 0, after = 0;
    // The length is counted in 32-bit units.
    const long units = static_cast<long>(std::max<std::size_t>(g_read_limit.load() / 4, 1));
    // A limit of 1000 bytes asks for 250 units. With True the server deletes the property only if
    // nothing is left beyond what was read. A missing property is a success too, with format 0 and
    // no items, so `bytes` stays empty.
    if (XGetWindowProperty(dpy, win, property, 0, units, True, AnyPropertyType, type, format,
                           &items, &after, &data) != Success) {
        return false;
    }
    if (larger) *larger = after > 0;
    // Format 32 items arrive as longs: where a long has 8 bytes, four atoms make 32 bytes here and
    // not 16.
    const std::size_t unit = *format == 32 ? sizeof(long) : static_cast<std::size_t>(*format / 8);
    if (data && items > 0) bytes->assign(reinterpret_cast<const char*>(data), items * unit);
    if (data) XFree(data);
    return true;
}

// Latin-1 (the STRING kind) as UTF-8.
std::string latin1_to_utf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    // Latin-1 values equal the Unicode code points, so a byte can be passed as one: 0xE9 becomes
    // the two bytes C3 A9. It must be unsigned, or values from 0x80 up could turn negative.
    for (unsigned char c : in) tf::utf8_append(out, c);
    return out;
}

}  // namespace

// Takes two answers in turn: the list of kinds in stage Targets, which leads to a second request,
// and the text in stage Data. An answer that comes in another stage, such as after a timeout, is
// dropped.
void X11Clipboard::Agent::on_selection_notify(const XSelectionEvent& e) {
    if (e.requestor != win || e.selection != clipboard) return;
    if (stage == Stage::Targets) {
        Atom chosen = utf8;  // owners that list nothing may still give text
        if (e.property != None) {
            Atom type = 0;
            int format = 0;
            std::string bytes;
            // A list that cannot be read or has the wrong type is treated like no list: UTF-8
            // stays chosen and `announced` stays false.
            if (take_property(dpy, win, read_property, &type, &format, &bytes) && type == XA_ATOM &&
                format == 32) {
                const auto* list = reinterpret_cast<const long*>(bytes.data());
                const std::size_t n = bytes.size() / sizeof(long);
                // In order of preference. STRING comes last, as Latin-1 can hold few of the
                // characters that UTF-8 can.
                const Atom wanted[] = {utf8, text_plain_utf8, XA_STRING};
                chosen = None;
                for (Atom w : wanted) {
                    if (std::find(list, list + n, static_cast<long>(w)) != list + n) {
                        chosen = w;
                        break;
                    }
                }
                if (chosen == None) {
                    finish_read(ClipboardRead::NoText, {});
                    return;
                }
                announced = true;
            }
        }
        // Kept for the incremental case, where the conversion is decided at the end and the first
        // reply's type is INCR, not the text's own.
        asked_target = chosen;
        XConvertSelection(dpy, clipboard, chosen, read_property, win, CurrentTime);
        XFlush(dpy);
        stage = Stage::Data;
        deadline = Clock::now() + ANSWER_WAIT;
        return;
    }
    if (stage != Stage::Data) return;
    if (e.property == None) {
        // A refusal is an error only if the owner had listed a text kind; otherwise UTF-8 was just
        // a try, and the clipboard simply holds no text.
        if (announced)
            finish_read(ClipboardRead::Failed, "the clipboard's owner refused to give its text");
        else
            finish_read(ClipboardRead::NoText, {});
        return;
    }
    Atom type = 0;
    int format = 0;
    std::string bytes;
    bool larger = false;
    if (!take_property(dpy, win, read_property, &type, &format, &bytes, &larger)) {
        finish_read(ClipboardRead::Failed, "the clipboard's text could not be read");
        return;
    }
    // Checked before the type is looked at. The property was not deleted in this case, as part of
    // it was left; finish_read() removes it.
    if (larger) {
        finish_read(ClipboardRead::Failed, too_large_text(g_read_limit.load()));
        return;
    }
    if (type == incr) {
        // Deleting the announcement (done above) asks for the first piece.
        long size = 0;
        // Copied out because the bytes hold a long in native form; a shorter announcement leaves
        // the hint at 0.
        if (bytes.size() >= sizeof size) std::memcpy(&size, bytes.data(), sizeof size);
        got.clear();
        // The announced size is a lower bound that the owner may not keep: a hint, capped.
        got.reserve(static_cast<std::size_t>(std::clamp<long>(size, 0, 64L << 20)));
        stage = Stage::Pieces;
        deadline = Clock::now() + ANSWER_WAIT;
        return;
    }
    // Goes by the type the owner stored, not by the kind asked for, as the two may differ.
    got = type == XA_STRING ? latin1_to_utf8(bytes) : std::move(bytes);
    if (got.empty()) {
        finish_read(ClipboardRead::Failed, "the clipboard's owner gave an empty text");
        return;
    }
    finish_read(ClipboardRead::Text, {});
}

// Serves both directions: a new value on our own window is a piece to read, while a deletion on
// another window means its reader is ready for the next piece.
void X11Clipboard::Agent::on_property(const XPropertyEvent& e) {
    if (e.window == win) {
        // Our own deletions raise events on this property too; only a new value carries a piece.
        if (stage != Stage::Pieces || e.atom != read_property || e.state != PropertyNewValue)
            return;
        Atom type = 0;
        int format = 0;
        std::string bytes;
        if (!take_property(dpy, win, read_property, &type, &format, &bytes)) {
            finish_read(ClipboardRead::Failed, "a piece of the clipboard's text could not be read");
            return;
        }
        if (bytes.empty()) {  // the last, empty piece
            // Converted once at the end, so the read limit counts the owner's bytes and not the
            // longer UTF-8 form.
            if (asked_target == XA_STRING) got = latin1_to_utf8(got);
            if (got.empty())
                finish_read(ClipboardRead::Failed, "the clipboard's owner gave an empty text");
            else
                finish_read(ClipboardRead::Text, {});
            return;
        }
        // An owner may keep sending pieces for ever: the text stops where a text in one
        // piece would.
        const std::size_t limit = g_read_limit.load();
        // Written as a subtraction so that the sum cannot overflow; the first test keeps the
        // subtraction from wrapping. With a limit of 1000 and a piece of 300, 700 bytes already
        // held pass and 701 fail.
        if (bytes.size() > limit || got.size() > limit - bytes.size()) {
            finish_read(ClipboardRead::Failed, too_large_text(limit));
            return;
        }
        try {
            // Appending can need far more memory than the piece itself; an exception that left
            // this thread would end the program.
            got += bytes;
        } catch (const std::bad_alloc&) {
            finish_read(ClipboardRead::Failed, "out of memory for the clipboard's text");
            return;
        }
        deadline = Clock::now() + ANSWER_WAIT;
        return;
    }
    if (e.state != PropertyDelete) return;
    for (std::size_t i = 0; i < serving.size(); ++i) {
        Serving& s = serving[i];
        // Window and property together name a transfer, since one reader may run several with
        // different properties.
        if (s.requestor != e.window || s.property != e.atom) continue;
        if (s.offset > s.data->size()) {
            // The empty piece was taken: done.
            const Window requestor = s.requestor;
            // Erasing makes `s` dangle, which is why the window was copied first. The entry must
            // be gone before stop_watching() looks for others.
            serving.erase(serving.begin() + static_cast<std::ptrdiff_t>(i));
            stop_watching(requestor);
        } else if (s.offset == s.data->size()) {
            // Everything went: the empty piece ends the transfer.
            XChangeProperty(dpy, s.requestor, s.property, s.type, 8, PropModeReplace, nullptr, 0);
            // One past the end tells the sent end piece from the one still due; without it the
            // next deletion would send another empty piece.
            s.offset = s.data->size() + 1;
            s.last = Clock::now();
        } else {
            send_piece(s);
        }
        XFlush(dpy);
        return;
    }
}

// Called once per turn of the loop, whose wait is at most 200 ms while something is under way, so
// a silence is noticed soon after its limit.
void X11Clipboard::Agent::check_timeouts() {
    const auto now = Clock::now();
    if (stage != Stage::Idle && now > deadline) {
        finish_read(ClipboardRead::Failed, "the clipboard's owner stopped answering");
    }
    // The index moves on only when nothing was erased, as the next entry slides into the freed
    // place.
    for (std::size_t i = 0; i < serving.size();) {
        if (now - serving[i].last > SERVE_WAIT) {
            const Window requestor = serving[i].requestor;
            serving.erase(serving.begin() + static_cast<std::ptrdiff_t>(i));
            stop_watching(requestor);
            XFlush(dpy);
        } else {
            ++i;
        }
    }
}

// ---------------------------------------------------------------------------------------
// The event loop

void X11Clipboard::Agent::handle(XEvent& e) {
    switch (e.type) {
        case SelectionRequest:
            on_selection_request(e.xselectionrequest);
            break;
        case SelectionClear:
            // Transfers already started keep their own reference to the text and go on.
            if (e.xselectionclear.selection == clipboard) owned.reset();
            break;
        case SelectionNotify:
            on_selection_notify(e.xselection);
            break;
        case PropertyNotify:
            on_property(e.xproperty);
            break;
        default:
            break;
    }
}

void X11Clipboard::Agent::take_ask() {
    bool offer = false, read = false;
    std::string text;
    {
        std::lock_guard lock(mutex);
        offer = want_offer;
        read = want_read;
        // Cleared under the same lock that read them, so a request made from now on is kept for
        // the next turn.
        want_offer = want_read = false;
        if (offer) text = std::move(offer_text);
    }
    // Served before the read, so that a read asked together with an offer sees the new text. The X
    // calls run without the mutex, which keeps callers from blocking on the server.
    if (offer) {
        std::string error;
        const bool ok = do_offer(std::move(text), &error);
        std::lock_guard lock(mutex);
        offer_ok = ok;
        offer_error = std::move(error);
        offer_done = true;
        answered.notify_all();
    }
    // A read asked while another waits for its owner shares that one's answer.
    if (read && stage == Stage::Idle) start_read();
}

// Each turn drains the events, takes new requests, checks the timeouts and then sleeps until the
// socket or the eventfd is ready. It leaves on a stop or a lost connection and then answers
// whoever still waits.
void X11Clipboard::Agent::run() {
    while (true) {
        {
            std::lock_guard lock(mutex);
            if (want_stop) break;
        }
        if (dead) break;
        while (!dead && XPending(dpy) > 0) {
            XEvent e;
            XNextEvent(dpy, &e);
            handle(e);
        }
        // Handling an event can itself lose the connection, so this is tested again before more X
        // calls follow.
        if (dead) break;
        take_ask();
        check_timeouts();
        // Replies read meanwhile may have queued events that the socket no longer shows.
        if (XQLength(dpy) > 0) continue;
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake_fd, POLLIN, 0}};
        // The short wait is there for the deadlines alone; requests and events end either wait at
        // once.
        const int timeout_ms = (stage != Stage::Idle || !serving.empty()) ? 200 : 1000;
        if (::poll(fds, 2, timeout_ms) > 0 && (fds[1].revents & POLLIN)) {
            // Reading sets the counter back to 0; left unread, it would make the next poll return
            // at once, over and over.
            std::uint64_t n = 0;
            (void)!::read(wake_fd, &n, sizeof n);
        }
    }
    // Whoever waits gets an answer.
    bool tell = false;
    {
        std::lock_guard lock(mutex);
        // Done under the mutex after the loop has ended: a caller that got its request in before
        // this is answered here, and a later one finds `dead` set.
        if (!offer_done) {
            offer_ok = false;
            offer_error = "the connection to the display is gone";
            offer_done = true;
        }
        if (!read_done) {
            read_result = ClipboardRead::Failed;
            read_error = "the connection to the display is gone";
            read_done = true;
            // The callback is called only if a read was really asked: `read_done` is also false
            // when none ever was.
            tell = read_asked;
        }
        answered.notify_all();
    }
    if (tell && on_answer) on_answer();
}

// ---------------------------------------------------------------------------------------
// The public face

namespace {

// Xlib calls this when the connection breaks, in place of its default of ending the process. It
// returns, so the X call that failed returns too, and the loop finds the flag.
void display_gone(Display*, void* agent) {
    static_cast<X11Clipboard::Agent*>(agent)->dead = true;
}

}  // namespace

// Everything is set up before the thread starts, so these X calls need no lock of ours. Null on
// failure, with the reason in `error` if that was given.
std::unique_ptr<X11Clipboard> X11Clipboard::open(const char* display_name, std::string* error,
                                                 std::function<void()> on_answer) {
    auto a = std::make_unique<Agent>();
    a->on_answer = std::move(on_answer);
    a->dpy = XOpenDisplay(display_name);
    if (!a->dpy) {
        if (error) *error = "cannot connect to the display";
        return nullptr;
    }
    {
        std::lock_guard lock(g_displays_mutex);
        // The handler is installed with the first live clipboard. Should ours still be in place
        // from an earlier one, it is not saved as the previous handler, or it would call itself
        // without end.
        if (g_displays.empty()) {
            XErrorHandler before = XSetErrorHandler(&ignore_own_errors);
            if (before != &ignore_own_errors) g_previous_error_handler = before;
        }
        g_displays.push_back(a->dpy);
    }
    // The agent's address stays good when its unique_ptr is moved into the clipboard object below.
    XSetIOErrorExitHandler(a->dpy, &display_gone, a.get());
    // The extended size is 0 when the server lacks large requests. Both are counted in units of 4
    // bytes.
    const long units = XExtendedMaxRequestSize(a->dpy) > 0 ? XExtendedMaxRequestSize(a->dpy)
                                                           : XMaxRequestSize(a->dpy);
    // Leaves 64 units, 256 bytes, for the request's own header: a display allowing 65535 units
    // gives (65535 - 64) * 4 = 261884 bytes, slightly below MAX_PIECE.
    const std::size_t largest = units > 256 ? static_cast<std::size_t>(units - 64) * 4 : 1024;
    a->piece = std::min(MAX_PIECE, largest);
    a->win = XCreateSimpleWindow(a->dpy, DefaultRootWindow(a->dpy), 0, 0, 1, 1, 0, 0, 0);
    // Without this mask the pieces of an incremental read would arrive unnoticed.
    XSelectInput(a->dpy, a->win, PropertyChangeMask);
    a->clipboard = XInternAtom(a->dpy, "CLIPBOARD", False);
    a->targets = XInternAtom(a->dpy, "TARGETS", False);
    a->utf8 = XInternAtom(a->dpy, "UTF8_STRING", False);
    a->text_plain_utf8 = XInternAtom(a->dpy, "text/plain;charset=utf-8", False);
    a->incr = XInternAtom(a->dpy, "INCR", False);
    a->text = XInternAtom(a->dpy, "TEXT", False);
    a->read_property = XInternAtom(a->dpy, "TALLOWFERN_CLIPBOARD", False);
    XFlush(a->dpy);
    // Non-blocking, so that neither the waking side nor the agent can hang on it.
    a->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (a->wake_fd < 0) {
        if (error) *error = std::string("eventfd: ") + std::strerror(errno);
        // Closed before the lock is taken: closing may deliver pending errors to our handler,
        // which takes that same mutex.
        XCloseDisplay(a->dpy);
        std::lock_guard lock(g_displays_mutex);
        g_displays.erase(std::find(g_displays.begin(), g_displays.end(), a->dpy));
        return nullptr;
    }
    // The thread gets the bare pointer because `a` is moved away below; the destructor joins the
    // thread before the agent is freed.
    Agent* agent = a.get();
    a->thread = std::thread([agent] { agent->run(); });
    return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(a)));
}

X11Clipboard::X11Clipboard(std::unique_ptr<Agent> agent) : agent_(std::move(agent)) {}

// Must not run on the agent's thread, so not from `on_answer`: the join would wait for itself. A
// read still pending is answered as failed during the join, so the callback has to stay usable
// until then.
X11Clipboard::~X11Clipboard() {
    {
        std::lock_guard lock(agent_->mutex);
        agent_->want_stop = true;
    }
    agent_->wake();
    if (agent_->thread.joinable()) agent_->thread.join();
    // After a lost connection no more X calls are made on it.
    if (!agent_->dead) {
        XDestroyWindow(agent_->dpy, agent_->win);
        XCloseDisplay(agent_->dpy);
    }
    {
        // Taken off the list after closing, so that errors reported during the close still count
        // as ours.
        std::lock_guard lock(g_displays_mutex);
        g_displays.erase(std::find(g_displays.begin(), g_displays.end(), agent_->dpy));
    }
    ::close(agent_->wake_fd);
}

bool X11Clipboard::alive() const {
    return !agent_->dead;
}

// Blocks until the agent has taken the selection or failed. There is one slot for the text and one
// for the answer, so offers must come from one thread at a time.
bool X11Clipboard::offer(std::string text, std::string* error) {
    Agent& a = *agent_;
    std::unique_lock lock(a.mutex);
    // Tested under the mutex: the agent's final answers are given under it after `dead` is set, so
    // an offer either sees the flag here or is answered there, and cannot wait for ever.
    if (a.dead) {
        if (error) *error = "the connection to the display is gone";
        return false;
    }
    a.want_offer = true;
    a.offer_text = std::move(text);
    a.offer_done = false;
    lock.unlock();
    a.wake();
    lock.lock();
    a.answered.wait(lock, [&] { return a.offer_done; });
    if (!a.offer_ok && error) *error = a.offer_error;
    return a.offer_ok;
}

// Returns at once. The answer is fetched with read_answer(), after the callback or by asking
// repeatedly.
void X11Clipboard::read_begin() {
    Agent& a = *agent_;
    {
        std::lock_guard lock(a.mutex);
        if (a.read_asked && !a.read_done) return;  // the read under way answers this one too
        a.read_asked = true;
        // An earlier answer that nobody fetched is dropped here.
        a.read_text.clear();
        if (a.dead) {
            a.read_result = ClipboardRead::Failed;
            a.read_error = "the connection to the display is gone";
            a.read_done = true;
            // The callback is not called on this path; the failure is ready for read_answer()
            // straight away.
            return;
        }
        a.read_done = false;
        a.want_read = true;
    }
    a.wake();
}

// Hands an answer out once: a second call without a new read_begin() gives NoText. `text` must not
// be null and is emptied in every case; `error` may be null.
ClipboardRead X11Clipboard::read_answer(std::string* text, std::string* error) {
    Agent& a = *agent_;
    text->clear();
    std::lock_guard lock(a.mutex);
    if (!a.read_asked) return ClipboardRead::NoText;
    if (!a.read_done) return ClipboardRead::Pending;
    a.read_asked = false;
    if (a.read_result == ClipboardRead::Text) *text = std::move(a.read_text);
    if (a.read_result == ClipboardRead::Failed && error) *error = a.read_error;
    a.read_text.clear();
    return a.read_result;
}

// The blocking form. It has no limit of its own but relies on the agent's deadlines, which restart
// with each piece, so a slow owner that keeps sending can hold it well past 5 seconds.
ClipboardRead X11Clipboard::read(std::string* text, std::string* error) {
    read_begin();
    {
        Agent& a = *agent_;
        std::unique_lock lock(a.mutex);
        a.answered.wait(lock, [&] { return a.read_done; });
    }
    return read_answer(text, error);
}

}  // namespace quarn
