// The slow clipboard owner: its own connection and a thread that holds the requests it gets
// until it is told what to answer.
#include "tests/support/x_clipboard_owner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tf::test {

// The constructor uses the connection until the thread starts, the thread alone uses it while it
// runs, and the destructor takes it back after the join, so no two threads are in Xlib on it at
// once. The test's thread reaches the worker only through the fields under `mutex`, the two atomic
// counters and wake_fd.
struct XClipboardOwner::State {
    Display* dpy = nullptr;
    Window win = 0;
    Atom clipboard = 0, targets = 0, utf8 = 0, incr = 0;
    // An eventfd that ends the worker's poll early when the settings change.
    int wake_fd = -1;
    std::thread thread;
    bool owns = false;
    std::atomic<int> requests{0};
    std::atomic<int> pieces{0};

    std::mutex mutex;  // guards the fields below
    bool stop = false;
    // Once set it stays set: there is no way back to holding requests.
    bool answering = false;
    bool in_pieces = false;  // `text` is one piece of a transfer that never ends
    std::string text;

    std::vector<XSelectionRequestEvent> held;  // thread only
    // The reader's window and property of the incremental transfer under way (thread only).
    Window incr_window = 0;
    Atom incr_property = 0;

    void reply(const XSelectionRequestEvent& e, const std::string& answer) {
        XSelectionEvent r{};
        r.type = SelectionNotify;
        r.display = e.display;
        r.requestor = e.requestor;
        r.selection = e.selection;
        r.target = e.target;
        r.time = e.time;
        // None in the notification means the conversion was refused. It stays so for every target
        // but TARGETS and UTF8_STRING.
        r.property = None;
        // ICCCM: an old client may name no property, and the target's atom then serves as the
        // property.
        const Atom property = e.property != None ? e.property : e.target;
        if (e.target == targets) {
            // Xlib takes format 32 data as an array of C longs, whatever their size; Atom is an
            // unsigned long, so the list fits as it is.
            const Atom list[] = {targets, utf8};
            XChangeProperty(dpy, e.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list), 2);
            r.property = property;
        } else if (e.target == utf8 && pieces_mode()) {
            // The reader deletes the announcement to ask for the first piece.
            XSelectInput(dpy, e.requestor, PropertyChangeMask);
            // The property events were selected before the announcement is written, or a quick
            // reader's delete could be missed and the transfer would stall. The value is a lower
            // bound of the size, in a long because of format 32.
            const long lower_bound = static_cast<long>(answer.size());
            XChangeProperty(dpy, e.requestor, property, incr, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&lower_bound), 1);
            incr_window = e.requestor;
            incr_property = property;
            r.property = property;
        } else if (e.target == utf8) {
            XChangeProperty(dpy, e.requestor, property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(answer.data()),
                            static_cast<int>(answer.size()));
            r.property = property;
        }
        // Sent after the property is in place, since the reader fetches it as soon as this event
        // arrives.
        XSendEvent(dpy, e.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&r));
        XFlush(dpy);
    }

    // Takes the mutex, which is not recursive, so neither this nor reply() may be called with it
    // held.
    bool pieces_mode() {
        std::lock_guard lock(mutex);
        return in_pieces;
    }

    // The reader took the last piece: the next one, never the empty one that would end it.
    void on_property(const XPropertyEvent& e, const std::string& piece) {
        // Our own writes raise PropertyNotify too, as PropertyNewValue; only the reader's delete
        // asks for more. A later transfer replaces the remembered window and property, so just the
        // newest one goes on.
        if (e.state != PropertyDelete || e.window != incr_window || e.atom != incr_property) return;
        XChangeProperty(dpy, incr_window, incr_property, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(piece.data()),
                        static_cast<int>(piece.size()));
        XFlush(dpy);
        ++pieces;
    }

    // Each round copies the settings, answers the held requests if that is now allowed, empties
    // the event queue and then sleeps in poll.
    void run() {
        while (true) {
            bool answer = false;
            std::string answer_text;
            {
                // Held only for the copy, so that X calls never keep the test's thread waiting. A
                // change made later in the round counts from the next one.
                std::lock_guard lock(mutex);
                if (stop) break;
                answer = answering;
                answer_text = text;
            }
            if (answer) {
                for (const XSelectionRequestEvent& e : held) reply(e, answer_text);
                held.clear();
            }
            // Xlib may already have read events into its own queue, where poll on the socket does
            // not see them, so the queue must be empty before the wait.
            while (XPending(dpy) > 0) {
                XEvent e;
                XNextEvent(dpy, &e);
                if (e.type == PropertyNotify) on_property(e.xproperty, answer_text);
                if (e.type != SelectionRequest) continue;
                ++requests;
                if (answer) {
                    reply(e.xselectionrequest, answer_text);
                } else {
                    held.push_back(e.xselectionrequest);
                }
            }
            // The time-out of 200 ms has the loop look at the settings again even without a wake.
            pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake_fd, POLLIN, 0}};
            if (::poll(fds, 2, 200) > 0 && (fds[1].revents & POLLIN)) {
                // Reading sets the eventfd's counter back to 0; left as it was, poll would return
                // at once every time.
                std::uint64_t n = 0;
                (void)!::read(wake_fd, &n, sizeof n);
            }
        }
    }

    void wake() const {
        const std::uint64_t one = 1;
        (void)!::write(wake_fd, &one, sizeof one);
    }
};

// Without a display it stops early: owns() stays false, no thread starts, and the other methods
// still work on the plain state.
XClipboardOwner::XClipboardOwner(const char* display_name) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.dpy = XOpenDisplay(display_name);
    if (!s.dpy) return;
    // Never mapped; it exists to own the selection and to receive the requests.
    s.win = XCreateSimpleWindow(s.dpy, DefaultRootWindow(s.dpy), 0, 0, 1, 1, 0, 0, 0);
    s.clipboard = XInternAtom(s.dpy, "CLIPBOARD", False);
    s.targets = XInternAtom(s.dpy, "TARGETS", False);
    s.utf8 = XInternAtom(s.dpy, "UTF8_STRING", False);
    s.incr = XInternAtom(s.dpy, "INCR", False);
    XSetSelectionOwner(s.dpy, s.clipboard, s.win, CurrentTime);
    // Read back from the server, because XSetSelectionOwner itself does not report whether it took
    // effect.
    s.owns = XGetSelectionOwner(s.dpy, s.clipboard) == s.win;
    XFlush(s.dpy);
    s.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The State lives on the heap and the destructor joins before freeing it, so the pointer holds
    // for the thread's whole life.
    State* raw = &s;
    s.thread = std::thread([raw] { raw->run(); });
}

XClipboardOwner::~XClipboardOwner() {
    State& s = *state_;
    if (!s.dpy) return;
    {
        std::lock_guard lock(s.mutex);
        s.stop = true;
    }
    // The stop flag is set before the wake, and the join comes before the window and connection
    // go, because the thread uses both until it ends. Requests still held are never answered.
    s.wake();
    if (s.thread.joinable()) s.thread.join();
    XDestroyWindow(s.dpy, s.win);
    XCloseDisplay(s.dpy);
    ::close(s.wake_fd);
}

bool XClipboardOwner::owns() const {
    return state_->owns;
}

int XClipboardOwner::requests_seen() const {
    return state_->requests.load();
}

// Leaves in_pieces alone: after answer_in_pieces_for_ever, `text` becomes the new piece instead of
// a whole answer.
void XClipboardOwner::answer_with(std::string text) {
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        s.answering = true;
        s.text = std::move(text);
    }
    if (s.dpy) s.wake();
}

}  // namespace tf::test

namespace tf::test {

// `piece` must not be empty, as a write of length zero is how INCR marks the end of a transfer.
void XClipboardOwner::answer_in_pieces_for_ever(std::string piece) {
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        s.answering = true;
        s.in_pieces = true;
        s.text = std::move(piece);
    }
    if (s.dpy) s.wake();
}

int XClipboardOwner::pieces_sent() const {
    return state_->pieces.load();
}

}  // namespace tf::test
