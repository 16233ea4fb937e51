#!/usr/bin/python3
"""The longest frozen stretch of the real program's window while a person edits a large store.

  edit_gap.py PROGRAM PROBE SEEDER [ACTION...]   (actions named with _ for spaces; all when
                                               none is named)

SEEDER (bench_seed_edit_store) writes a data folder: a workspace "Big" with 200,000 requests
in 2,000 folders, a collection whose name is 300 MB long, an environment of 1,000,000
variables and a small collection, beside a first workspace "Default". The program starts on
a copy of it under a private Xvfb with PROBE (frame_gap_probe.c) preloaded, and the actions
below are made one after another as a person would, with the mouse and the keyboard:

  choose environment   the environment of 1,000,000 variables, in the tab bar's selector
  choose none          "No Environment" in the same selector
  export big collection
                       the collection of 200,000 requests, its menu's Export, a file chosen
                       (the file must hold every request of the collection)
  export big environment
                       the environment of 1,000,000 variables, its menu's Export in the
                       sidebar's Environments list (the file must hold every variable)
  open big environment the environment of 1,000,000 variables, from the sidebar's
                       Environments list, in a tab of its own
  edit big environment variable
                       a character typed at the end of its first variable's value, and the
                       field left
  delete big environment variable
                       its first variable's delete button in its tab
  rename big environment
                       its menu's Rename, a name, Enter (then the sidebar shows the
                       collections again)
  create collection    New, a name, Enter
  rename collection    its menu's Rename, a name, Enter
  drag request         a request of the small collection dropped on the new one
  delete collection    the collection of 200,000 requests, from its menu
  send during import   a collection file of 200,000 requests imported while a request to a
                       loopback server that sets a cookie is sent every 0.5 s
  create workspace     the workspace menu's Create Workspace, a name, Enter
  switch workspace     to the new one, in the workspace menu
  delete workspace     "Big" (the 300 MB name, the large environment), from its menu
  save 50 MB body      Ctrl+S in the tab of the request "bulky" (a text body of 50 MB, opened
                       from the sidebar first), its URL changed
  cURL dialog with big environment
                       the environment of 1,000,000 variables chosen in the selector, the
                       request "bulky" opened from the sidebar, and its "Show cURL command"
                       button clicked; counted until the command is built and shown (the
                       whole program idle), then the dialog is closed
  edit after delete    the collection of 200,000 requests deleted, and 1 s later "Small"
                       renamed; counted from the rename's Enter
  close big environment tab
                       Ctrl+W in the tab of the environment of 1,000,000 variables (opened
                       from the sidebar first); counted from the key
  delete big environment
                       the same environment, its tab open, deleted from its menu in the
                       sidebar; counted from the click on the dialog's Delete
  drag collection      a small collection made at the bottom of the list, then dragged to the
                       top of it, above the collection of 300 MB name; counted from the drop
  drag big environment then create environment
                       the environment of 1,000,000 variables dragged below the small one in
                       the sidebar's Environments list, then at once a new environment made
                       (New, a name, Enter); counted from the Enter until the new one is in the
                       store
  move collection to workspace
                       "Small", which stands before the collection of the 300 MB name, moved to
                       "Default" from its menu; counted from the click on the dialog's Move
  burst of big environment edits
                       ten characters typed at once at the end of the first value of the
                       environment of 1,000,000 variables (opened from the sidebar first), each
                       an edit of its own; counted from the last key
  long burst of big environment edits
                       the same with twenty characters typed 0.2 s apart (a burst of 4 s, each
                       key while the write of the ones before is under way); counted from the
                       last key
  duplicate big collection
                       the collection of 200,000 requests, its menu's Duplicate (the copy's
                       200,000 requests must be in the store, each with its content row)
  duplicate long name collection
                       the collection of the 300 MB name, its menu's Duplicate (the copy must
                       be in the store with its whole name)
  switch sidebar tab during big environment edit
                       a character typed at the end of the first value of the environment of
                       1,000,000 variables (opened from the sidebar first) and the field left,
                       then at once the sidebar's Collections button: a setting, written to
                       config.json while the store's writer commits the environment; counted
                       from the click until config.json names the tab
  send with 50 placeholders
                       the environment of 1,000,000 variables chosen in the selector, the
                       request "placeholders" (its URL names 50 of its variables) opened from
                       the sidebar, and its Send clicked; counted from the click until the
                       whole program is idle (the port answers no one: the send fails at once)
  type in a URL with 50 placeholders
                       the same request's URL, ten characters typed at its end 40 ms apart
                       (its marks drawn after each); counted from the first key until the
                       whole program is idle
  search               "fol" typed into the sidebar's Search field, a letter at a time, and
                       once the rows show the matches, Ctrl+A and Backspace; counted from the
                       first letter until the rows are those of the empty field again (every
                       key landed)

The last sixteen start on a fresh copy of the store (they change the sidebar the others click).

Each action's time runs from its first input (or the input it names) until the commit that
put its effect in the store (for an export: until its file was written; for a setting: until
config.json holds it), and a settling second
after (the commit is timed by the store's
write-ahead log, watched meanwhile: the last change of it before the query that saw the
effect, not the query itself, which may take long on this store); the longest stretch of the frame loop without a look at the input
that overlaps it is the action's frame gap (a stretch still open then is waited for).
Prints one line per action and last "edit_gap: <ms> ms (target < 100)" for the worst.
"""
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from import_gap import Program, SETTLE, write_requests  # noqa: E402
from window_bench import start_xvfb  # noqa: E402

ZERO = "0" * 26
LIMIT = 900  # seconds an action may take to reach the store (a frozen window takes long)

# Where a person clicks in the 1000x600 window (the sidebar shows the collections).
ENV_SELECTOR = (940, 86)
ENV_NONE = (846, 127)
ENV_FIRST = (813, 168)
NEW_COLLECTION = (258, 87)
IMPORT = (316, 87)
ROW_Y = [171, 199, 227, 255, 283, 311, 339]  # sidebar rows, top to bottom
ROW_MENU_X = 320  # a collection row's "..." (shown while the row is hovered)
MENU_RENAME = (42, 86)  # from the "..." clicked
MENU_DUPLICATE = (42, 118)
MENU_EXPORT = (40, 150)
MENU_DELETE = (37, 214)
CONFIRM_DELETE_COLLECTION = (397, 277)
WORKSPACE_MENU = (183, 32)
WORKSPACE_ROWS = {"Default": 70, "Big": 104, "Third": 138}
CREATE_WORKSPACE = (268, 134)
WORKSPACE_ROW_MENU_X = 349
WORKSPACE_MENU_DELETE = (405, 72)  # x, and y below the row
CONFIRM_DELETE_WORKSPACE = (407, 299)
SEND = (888, 152)  # the request tab's Send button
SIDEBAR_COLLECTIONS = (36, 97)
SIDEBAR_ENVIRONMENTS = (36, 147)
ENV_ROW = (150, 123)  # the first environment of the list ("Huge")
ENV_SECOND_ROW = (150, 151)  # the second ("Tiny")
NEW_ENVIRONMENT = (250, 87)  # the Environments list's New
ENV_MENU_RENAME = (192, 145)  # from a right click on the row
ENV_MENU_EXPORT = (192, 209)
ENV_MENU_DELETE = (192, 241)
CONFIRM_DELETE_ENVIRONMENT = (397, 299)
FIRST_VALUE = (780, 260)  # the first variable's value in the environment tab
FIRST_DELETE = (930, 259)  # the first variable's delete button
MENU_MOVE = (40, 182)  # from the "..." clicked, with two workspaces
CONFIRM_MOVE_COLLECTION = (394, 347)
ENV_TAB_TITLE = (650, 142)  # a click here leaves the field
URL_INPUT = (600, 152)  # the request tab's URL
SEARCH_FIELD = (200, 127)  # the sidebar's Search field
SIDEBAR_ROWS = (80, 150, 250, 420)  # x, y, width, height: the rows of the tree below it
CURL_BUTTON = (953, 152)  # the request tab's "Show cURL command" button
SEND_EVERY = 0.5
LONG_BURST = "abcdefghijklmnopqrst"


class CookieServer:
    """A loopback server that answers every request with a new cookie, counting them."""

    def __init__(self):
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.count += 1
                self.send_response(200)
                self.send_header("Set-Cookie", "c%d=v; Path=/" % server.count)
                self.send_header("Content-Length", "2")
                self.end_headers()
                self.wfile.write(b"ok")

            def log_message(self, *args):
                pass

        self.count = 0
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class WalWatch:
    """Notes when the store's write-ahead log changes (its size or time), every 2 ms."""

    def __init__(self, path):
        self.path = path
        self.changes = []
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def look(self):
        try:
            st = os.stat(self.path)
            return (st.st_size, st.st_mtime_ns)
        except OSError:
            return None

    def run(self):
        seen = self.look()
        while self.running:
            now = self.look()
            if now != seen:
                self.changes.append(time.monotonic_ns())
                seen = now
            time.sleep(0.002)

    def stop(self):
        self.running = False
        self.thread.join()

    def last_change(self, after, until):
        """The last change in (after, until], or None."""
        found = [t for t in self.changes if after < t <= until]
        return found[-1] if found else None


class ExportedFile:
    """The file an export writes: once it is there (the program renames it into place whole),
    it must parse and hold `expected()` entries, counted by `count`. Called, it gives the
    monotonic time the file was written, or None while it is not there."""

    def __init__(self, path, count, expected):
        self.path, self.count, self.expected = path, count, expected

    def __call__(self):
        try:
            st = os.stat(self.path)
        except FileNotFoundError:
            return None
        written = st.st_mtime_ns - time.time_ns() + time.monotonic_ns()
        want = self.expected()
        with open(self.path, "rb") as f:
            try:
                doc = json.loads(f.read())
            except ValueError as e:
                sys.exit("the exported file %s does not parse: %s" % (self.path, e))
        got = self.count(doc)
        if got != want:
            sys.exit("the exported file %s holds %d entries, not %d" % (self.path, got, want))
        return min(written, time.monotonic_ns())


class ProgramIdle:
    """The whole program idle (its processor time unchanged for IDLE seconds) after work off
    the frame (a command built on a thread of its own and shown): called, it gives the
    monotonic time its processor time last grew, or None while it still does."""

    timed = True
    IDLE = 0.6

    def __init__(self, program, done="built and shown, the program idle"):
        self.program, self.done = program, done
        self.seen, self.since = None, None

    def ticks(self):
        with open(f"/proc/{self.program.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime

    def __call__(self):
        now = self.ticks()
        if now != self.seen:
            self.seen, self.since = now, time.monotonic_ns()
            return None
        if time.monotonic_ns() - self.since < self.IDLE * 1e9:
            return None
        return self.since


class SettingsFile:
    """config.json once it holds `text`: called, it gives the monotonic time it was written
    (not the store's log, which another write may change meanwhile), or None until then."""

    timed = True

    def __init__(self, path, text):
        self.path, self.text = path, text

    def __call__(self):
        try:
            with open(self.path) as f:
                if self.text not in f.read():
                    return None
            st = os.stat(self.path)
        except OSError:
            return None
        written = st.st_mtime_ns - time.time_ns() + time.monotonic_ns()
        return min(written, time.monotonic_ns())


class RowsShown:
    """The sidebar's rows once they show what `pixels()` gives (as its action left them):
    called, it gives the monotonic time they were seen so, or None until then."""

    timed = True

    def __init__(self, program, pixels):
        self.program, self.pixels = program, pixels

    def __call__(self):
        if self.program.sidebar_rows() != self.pixels():
            return None
        return time.monotonic_ns()


def count_requests(doc):
    """The requests of a collection file, in folders at any depth."""
    found, stack = 0, [doc]
    while stack:
        node = stack.pop()
        for item in node.get("item", []):
            if "request" in item:
                found += 1
            else:
                stack.append(item)
    return found


class Editor(Program):
    def one(self, sql):
        db = os.path.join(self.data, "tallowfern", "tallowfern.db")
        import sqlite3
        try:
            con = sqlite3.connect("file:%s?mode=ro" % db, uri=True, timeout=30)
            try:
                row = con.execute(sql).fetchone()
                return row[0] if row else None
            finally:
                con.close()
        except sqlite3.Error:
            return None

    def key(self, *keys):
        self.xdotool("key", "--window", self.window, *keys)
        time.sleep(0.2)

    def type(self, text):
        self.xdotool("type", "--window", self.window, text)
        time.sleep(0.2)

    def move(self, x, y):
        self.xdotool("mousemove", "--window", self.window, str(x), str(y))
        time.sleep(0.2)

    def sidebar_rows(self):
        """The pixels of the sidebar's rows as the display shows them."""
        x, y, w, h = SIDEBAR_ROWS
        return subprocess.run(
            ["import", "-window", self.window, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "rgb:-"],
            env=dict(os.environ, DISPLAY=self.display), capture_output=True, check=True).stdout

    def measure(self, act, sql, want, during=None):
        """Makes the action, waits until `sql` gives `want` (calling `during` meanwhile);
        returns the time to the commit, the longest stretch and its processor time. An action
        that returns a time counts from it. `sql` may be an ExportedFile instead, which says
        when its file was written."""
        wal = WalWatch(os.path.join(self.data, "tallowfern", "tallowfern.db-wal"))
        try:
            t0 = time.monotonic_ns()
            t0 = act() or t0
            deadline = time.monotonic() + LIMIT
            before = t0  # the start of the last query that did not see the effect
            while True:
                asked = time.monotonic_ns()
                if callable(sql):
                    done = sql()
                    if done:
                        asked = done
                        break
                elif self.one(sql) == want:
                    break
                before = asked
                if self.proc.poll() is not None or time.monotonic() > deadline:
                    sys.exit("the action did not reach the store: %s" % sql)
                if during:
                    during()
                time.sleep(0.05)
        finally:
            wal.stop()
        timed = getattr(sql, "timed", False)  # the check says when, not the store's log
        t1 = asked if timed else (wal.last_change(before, asked) or asked)
        time.sleep(SETTLE)
        end = t1 + int(SETTLE * 1e9)
        self.wait_for_look_after(end, deadline)
        return (t1 - t0) / 1e6, *self.worst_between(t0, end, t1)


def actions(p, ids, files, server):
    def choose(item):
        def act():
            p.click(ENV_SELECTOR)
            time.sleep(0.5)
            p.click(item)
        return act

    def row_menu(y, item):
        p.move(150, y)
        p.click((ROW_MENU_X, y))
        time.sleep(0.5)
        p.click((ROW_MENU_X + item[0], y + item[1]))
        time.sleep(0.5)

    def open_big_environment():
        p.click(SIDEBAR_ENVIRONMENTS)
        time.sleep(0.5)
        p.click(ENV_ROW)

    def edit_big_environment_variable():
        p.click(FIRST_VALUE)
        time.sleep(0.5)
        p.key("End")
        p.type("x")
        p.click(ENV_TAB_TITLE)

    def delete_big_environment_variable():
        p.click(FIRST_DELETE)

    def rename_big_environment():
        p.move(*ENV_ROW)
        p.xdotool("click", "--window", p.window, "3")
        time.sleep(0.5)
        p.click(ENV_MENU_RENAME)
        time.sleep(0.5)
        p.key("ctrl+a")
        p.type("Renamed env")
        p.key("Return")
        time.sleep(0.5)
        p.click(SIDEBAR_COLLECTIONS)

    def create_collection():
        p.click(NEW_COLLECTION)
        time.sleep(0.5)
        p.type("Fresh")
        p.key("Return")

    def rename_collection():
        row_menu(ROW_Y[3], MENU_RENAME)
        p.type("Renamed")
        p.key("Return")

    def drag_request():
        p.click((150, ROW_Y[1]))  # "Small" opens: alpha, beta, gamma below it
        time.sleep(0.5)
        p.move(200, ROW_Y[2])
        p.xdotool("mousedown", "--window", p.window, "1")
        for y in range(ROW_Y[2] + 10, ROW_Y[6] + 1, 14):
            p.move(200, y)
        p.move(200, ROW_Y[6])  # "Renamed", below the three requests and the long name
        p.xdotool("mouseup", "--window", p.window, "1")

    def delete_collection():
        row_menu(ROW_Y[0], MENU_DELETE)
        p.click(CONFIRM_DELETE_COLLECTION)

    def export_to(path, menu):
        def act():
            if os.path.exists(path):
                os.remove(path)
            with open(p.answer, "w") as f:
                f.write(path + "\n")
            return menu()
        return act

    def export_big_collection_menu():
        p.move(150, ROW_Y[0])
        p.click((ROW_MENU_X, ROW_Y[0]))
        time.sleep(0.5)
        p.click((ROW_MENU_X + MENU_EXPORT[0], ROW_Y[0] + MENU_EXPORT[1]))

    def export_big_environment_menu():
        # The sidebar's tab is a setting, written to the settings file at once: that write
        # is over before the export is timed, and the tab goes back after it (back_to).
        p.click(SIDEBAR_ENVIRONMENTS)
        time.sleep(2.0)
        p.move(*ENV_ROW)
        p.xdotool("click", "--window", p.window, "3")
        time.sleep(0.5)
        p.move(*ENV_MENU_EXPORT)
        started = time.monotonic_ns()
        p.xdotool("click", "--window", p.window, "1")
        return started

    def back_to_collections():
        p.click(SIDEBAR_COLLECTIONS)  # the collections again, as the other actions expect
        time.sleep(0.5)

    collection_file = os.path.join(p.work, "big.postman_collection.json")
    environment_file = os.path.join(p.work, "huge.postman_environment.json")
    subtree_requests = (
        "WITH RECURSIVE t(id) AS (SELECT '%s' UNION ALL SELECT c.id FROM collections c "
        "JOIN t ON c.parent_id=t.id) SELECT count(*) FROM requests r JOIN t "
        "ON r.collection_id=t.id" % ids["Requests"])
    variables = ("SELECT json_array_length(content_json, '$.variables') FROM environments "
                 "WHERE id='%s'" % ids["Huge"])

    sends = {"next": 0.0}

    def send_during_import():
        p.key("ctrl+t")
        time.sleep(0.5)
        p.type("http://127.0.0.1:%d/c" % server.port)
        p.click(SEND)
        with open(p.answer, "w") as f:
            f.write(files["requests"] + "\n")
        p.click(IMPORT)
        sends["next"] = time.monotonic() + SEND_EVERY

    def send_meanwhile():
        if time.monotonic() >= sends["next"]:
            p.click(SEND)
            sends["next"] = time.monotonic() + SEND_EVERY

    def workspace_menu():
        p.click(WORKSPACE_MENU)
        time.sleep(0.5)

    def create_workspace():
        workspace_menu()
        p.click(CREATE_WORKSPACE)
        time.sleep(0.5)
        p.type("Third")
        p.key("Return")

    def switch_workspace():
        workspace_menu()
        p.click((200, WORKSPACE_ROWS["Third"]))

    def delete_workspace():
        workspace_menu()
        y = WORKSPACE_ROWS["Big"]
        p.move(230, y)
        p.click((WORKSPACE_ROW_MENU_X, y))
        time.sleep(0.5)
        p.click((WORKSPACE_MENU_DELETE[0], y + WORKSPACE_MENU_DELETE[1]))
        time.sleep(0.5)
        p.click(CONFIRM_DELETE_WORKSPACE)

    def open_bulky():
        p.click((150, ROW_Y[2]))  # the long name opens: one, bulky, placeholders
        time.sleep(1.0)
        p.click((150, ROW_Y[4]))  # its tab opens, read from the store
        time.sleep(20.0)  # reading 50 MB takes a while on a loaded machine
        p.click((150, ROW_Y[2]))  # closed again
        time.sleep(0.5)

    def save_bulky():
        open_bulky()
        p.click(URL_INPUT)
        p.key("End")
        p.type("x")
        time.sleep(1.0)
        started = time.monotonic_ns()
        p.key("ctrl+s")
        return started

    def curl_dialog_with_big_environment():
        choose(ENV_FIRST)()  # the environment of 1,000,000 variables
        time.sleep(3.0)
        open_bulky()
        started = time.monotonic_ns()
        p.click(CURL_BUTTON)
        return started

    def open_placeholders():
        choose(ENV_FIRST)()  # the environment of 1,000,000 variables
        time.sleep(3.0)
        p.click((150, ROW_Y[2]))  # the collection of the long name opens
        time.sleep(1.0)
        p.click((150, ROW_Y[5]))  # its request "placeholders" opens in a tab
        time.sleep(3.0)

    def send_with_placeholders():
        open_placeholders()
        p.move(*SEND)
        started = time.monotonic_ns()
        p.xdotool("click", "--window", p.window, "1")
        return started

    def type_in_placeholder_url():
        open_placeholders()
        p.click(URL_INPUT)
        p.key("End")
        time.sleep(1.0)
        started = time.monotonic_ns()
        p.xdotool("type", "--window", p.window, "--delay", "40", "0123456789")
        return started

    def close_dialog():
        p.key("Escape")

    def edit_after_delete():
        delete_collection()
        time.sleep(1.0)
        row_menu(ROW_Y[0], MENU_RENAME)  # "Small" is first now
        p.type("Again")
        started = time.monotonic_ns()
        p.key("Return")
        return started

    def open_big_environment_first():
        open_big_environment()
        time.sleep(3.0)  # its overrides read meanwhile

    def close_big_environment_tab():
        open_big_environment_first()
        started = time.monotonic_ns()
        p.key("ctrl+w")
        return started

    def delete_big_environment():
        open_big_environment_first()
        p.move(*ENV_ROW)
        p.xdotool("click", "--window", p.window, "3")
        time.sleep(0.5)
        p.click(ENV_MENU_DELETE)
        time.sleep(0.5)
        p.move(*CONFIRM_DELETE_ENVIRONMENT)
        started = time.monotonic_ns()
        p.xdotool("click", "--window", p.window, "1")
        return started

    def drag_collection():
        p.click(NEW_COLLECTION)
        time.sleep(0.5)
        p.type("Dragged")
        p.key("Return")
        time.sleep(3.0)  # its row written: the last of the list
        p.move(150, ROW_Y[3])
        p.xdotool("mousedown", "--window", p.window, "1")
        for y in range(ROW_Y[3] - 10, ROW_Y[0] - 8, -14):
            p.move(150, y)
        p.move(150, ROW_Y[0] - 9)  # the upper quarter of the first row: before it
        started = time.monotonic_ns()
        p.xdotool("mouseup", "--window", p.window, "1")
        return started

    def drag_big_environment_then_create():
        p.click(SIDEBAR_ENVIRONMENTS)
        time.sleep(1.0)
        p.move(*ENV_ROW)
        p.xdotool("mousedown", "--window", p.window, "1")
        for y in range(ENV_ROW[1] + 10, ENV_SECOND_ROW[1] + 7, 10):
            p.move(ENV_ROW[0], y)
        p.move(ENV_SECOND_ROW[0], ENV_SECOND_ROW[1] + 7)  # the lower half of "Tiny": after it
        p.xdotool("mouseup", "--window", p.window, "1")
        p.click(NEW_ENVIRONMENT)
        time.sleep(0.5)
        p.type("Made after")
        started = time.monotonic_ns()
        p.key("Return")
        return started

    def move_collection_to_workspace():
        row_menu(ROW_Y[1], MENU_MOVE)
        p.move(*CONFIRM_MOVE_COLLECTION)
        started = time.monotonic_ns()
        p.xdotool("click", "--window", p.window, "1")
        return started

    def burst(text, delay_ms):
        def act():
            open_big_environment_first()
            p.click(FIRST_VALUE)
            time.sleep(0.5)
            p.key("End")
            p.xdotool("type", "--window", p.window, "--delay", str(delay_ms), text)
            started = time.monotonic_ns()
            time.sleep(0.2)
            p.click(ENV_TAB_TITLE)
            return started
        return act

    def switch_sidebar_tab_during_big_edit():
        open_big_environment_first()
        p.click(FIRST_VALUE)
        time.sleep(0.5)
        p.key("End")
        p.type("y")
        p.click(ENV_TAB_TITLE)  # the field left: the environment's write begins
        p.move(*SIDEBAR_COLLECTIONS)
        started = time.monotonic_ns()
        p.xdotool("click", "--window", p.window, "1")
        return started

    def duplicate_row(y):
        def act():
            p.move(150, y)
            p.click((ROW_MENU_X, y))
            time.sleep(0.5)
            p.move(ROW_MENU_X + MENU_DUPLICATE[0], y + MENU_DUPLICATE[1])
            started = time.monotonic_ns()
            p.xdotool("click", "--window", p.window, "1")
            return started
        return act

    duplicate_big_collection = duplicate_row(ROW_Y[0])

    # The copy: the other top-level collection of the big one's name, and its requests that
    # have their content rows.
    copied_requests = (
        "WITH RECURSIVE t(id) AS (SELECT id FROM collections WHERE parent_id='%s' AND "
        "name='Requests' AND id<>'%s' UNION ALL SELECT c.id FROM collections c "
        "JOIN t ON c.parent_id=t.id) SELECT count(*) FROM requests r JOIN t "
        "ON r.collection_id=t.id JOIN request_contents rc ON rc.request_id=r.id"
        % (ZERO, ids["Requests"]))
    # The copy of the collection of the 300 MB name: the newest of the four top-level
    # collections "Big" has then (ids grow with time), with its whole name.
    long_name_copy = (
        "SELECT CASE WHEN count(*) = 4 THEN (SELECT length(name) FROM collections WHERE "
        "workspace_id='%s' AND parent_id='%s' ORDER BY id DESC LIMIT 1) END FROM collections "
        "WHERE workspace_id='%s' AND parent_id='%s'" % (ids["Big"], ZERO, ids["Big"], ZERO))

    rows_before = {}

    def search():
        p.click(SEARCH_FIELD)  # the pointer stays there, off the rows
        time.sleep(1.0)
        rows_before["pixels"] = p.sidebar_rows()
        started = time.monotonic_ns()
        p.xdotool("type", "--window", p.window, "--delay", "40", "fol")
        deadline = time.monotonic() + LIMIT
        while p.sidebar_rows() == rows_before["pixels"]:
            if p.proc.poll() is not None or time.monotonic() > deadline:
                sys.exit("the sidebar's rows never showed the matches of the search")
            time.sleep(0.1)
        p.key("ctrl+a")
        p.key("BackSpace")
        return started

    big = "SELECT selected_environment_id FROM workspaces WHERE id='%s'" % ids["Big"]
    active = ("SELECT w.name FROM meta m JOIN workspaces w ON w.id=m.value "
              "WHERE m.key='active_workspace_id'")
    return [
        ("choose environment", choose(ENV_FIRST), big, ids["Huge"], None),
        ("choose none", choose(ENV_NONE), big, ZERO, None),
        ("export big collection", export_to(collection_file, export_big_collection_menu),
         ExportedFile(collection_file, count_requests, lambda: p.one(subtree_requests)), None,
         None),
        ("export big environment", export_to(environment_file, export_big_environment_menu),
         ExportedFile(environment_file, lambda d: len(d["values"]), lambda: p.one(variables)),
         None, None, back_to_collections),
        ("open big environment", open_big_environment,
         "SELECT instr(value, '\"kind\":\"environment\"') > 0 FROM meta WHERE key='session'",
         1, None),
        ("edit big environment variable", edit_big_environment_variable,
         "SELECT json_extract(content_json, '$.variables[0].value') FROM environments "
         "WHERE id='%s'" % ids["Huge"], "vx", None),
        ("delete big environment variable", delete_big_environment_variable,
         "SELECT json_extract(content_json, '$.variables[0].variable') FROM environments "
         "WHERE id='%s'" % ids["Huge"], "k1", None),
        ("rename big environment", rename_big_environment,
         "SELECT name FROM environments WHERE id='%s'" % ids["Huge"], "Renamed env", None),
        ("create collection", create_collection,
         "SELECT count(*) FROM collections WHERE name='Fresh'", 1, None),
        ("rename collection", rename_collection,
         "SELECT count(*) FROM collections WHERE name='Renamed'", 1, None),
        ("drag request", drag_request,
         "SELECT c.name FROM requests r JOIN collections c ON c.id=r.collection_id "
         "WHERE r.name='alpha'", "Renamed", None),
        ("delete collection", delete_collection,
         "SELECT count(*) < 10 FROM requests", 1, None),
        ("send during import", send_during_import,
         "SELECT count(*) >= 200000 FROM requests", 1, send_meanwhile),
        ("create workspace", create_workspace,
         "SELECT count(*) FROM workspaces WHERE name='Third'", 1, None),
        ("switch workspace", switch_workspace, active, "Third", None),
        ("delete workspace", delete_workspace,
         "SELECT count(*) FROM workspaces WHERE name='Big'", 0, None),
        ("save 50 MB body", save_bulky,
         "SELECT url FROM requests WHERE id='%s'" % ids["Bulky"], "http://127.0.0.1/bulkyx",
         None),
        ("cURL dialog with big environment", curl_dialog_with_big_environment,
         ProgramIdle(p), None, None, close_dialog),
        ("edit after delete", edit_after_delete,
         "SELECT name FROM collections WHERE id='%s'" % ids["Small"], "Again", None),
        ("close big environment tab", close_big_environment_tab,
         "SELECT instr(value, '\"kind\":\"environment\"') = 0 FROM meta WHERE key='session'",
         1, None),
        ("delete big environment", delete_big_environment,
         "SELECT count(*) FROM environments WHERE id='%s'" % ids["Huge"], 0, None),
        ("drag collection", drag_collection,
         "SELECT name FROM collections WHERE workspace_id='%s' AND parent_id='%s' "
         "ORDER BY position LIMIT 1" % (ids["Big"], ZERO), "Dragged", None),
        ("drag big environment then create environment", drag_big_environment_then_create,
         # the new one in the store, after the dragged one, which stands after "Tiny"
         "SELECT count(*) FROM environments n, environments h, environments t "
         "WHERE n.name='Made after' AND h.id='%s' AND t.id='%s' AND t.position < h.position "
         "AND h.position < n.position" % (ids["Huge"], ids["Tiny"]), 1, None,
         back_to_collections),
        ("move collection to workspace", move_collection_to_workspace,
         "SELECT w.name FROM collections c JOIN workspaces w ON w.id=c.workspace_id "
         "WHERE c.id='%s'" % ids["Small"], "Default", None),
        ("burst of big environment edits", burst("0123456789", 40),
         "SELECT json_extract(content_json, '$.variables[0].value') FROM environments "
         "WHERE id='%s'" % ids["Huge"], "v0123456789", None),
        ("long burst of big environment edits", burst(LONG_BURST, 200),
         "SELECT json_extract(content_json, '$.variables[0].value') FROM environments "
         "WHERE id='%s'" % ids["Huge"], "v" + LONG_BURST, None),
        ("duplicate big collection", duplicate_big_collection, copied_requests, 200000, None),
        ("duplicate long name collection", duplicate_row(ROW_Y[2]), long_name_copy, 300 << 20,
         None),
        ("switch sidebar tab during big environment edit", switch_sidebar_tab_during_big_edit,
         SettingsFile(os.path.join(p.data, "tallowfern", "config.json"), '"sidebar_tab":0'),
         None, None),
        ("send with 50 placeholders", send_with_placeholders,
         ProgramIdle(p, "sent, the program idle"), None, None),
        ("type in a URL with 50 placeholders", type_in_placeholder_url,
         ProgramIdle(p, "typed, the program idle"), None, None),
        ("search", search, RowsShown(p, lambda: rows_before["pixels"]), None, None),
    ]


# Actions that start on a fresh copy of the store.
FRESH = {"save 50 MB body", "cURL dialog with big environment", "edit after delete",
         "close big environment tab",
         "delete big environment", "drag collection",
         "drag big environment then create environment", "move collection to workspace",
         "burst of big environment edits", "long burst of big environment edits",
         "switch sidebar tab during big environment edit",
         "duplicate big collection", "duplicate long name collection",
         "send with 50 placeholders", "type in a URL with 50 placeholders", "search"}


def main():
    program, probe, seeder = (os.path.abspath(a) for a in sys.argv[1:4])
    chosen = {a.replace("_", " ") for a in sys.argv[4:]}
    scratch = tempfile.mkdtemp(prefix="tf-edit-gap-")
    xvfb, display = start_xvfb()
    server = CookieServer()
    try:
        seed = os.path.join(scratch, "seed")
        out = subprocess.run([seeder, seed], capture_output=True, text=True, check=True).stdout
        ids = dict(line.split("=", 1) for line in out.split())
        files = {"requests": os.path.join(scratch, "requests.json")}
        write_requests(files["requests"])
        work = os.path.join(scratch, "work")
        os.makedirs(work)
        shutil.copytree(seed, os.path.join(work, "data"))
        p = Editor(program, probe, display, work, start_limit=600)
        started = {"fresh": 0}

        def fresh_program():
            """The program again, on a fresh copy of the store."""
            nonlocal p
            p.stop()
            started["fresh"] += 1
            again = os.path.join(scratch, "work%d" % started["fresh"])
            os.makedirs(again)
            shutil.copytree(seed, os.path.join(again, "data"))
            p = Editor(program, probe, display, again, start_limit=600)
            return p

        worst = 0.0
        try:
            for name, *_ in actions(p, ids, files, server):
                if chosen and name not in chosen:
                    continue
                if name in FRESH:
                    fresh_program()
                # An action may end with a step that is not timed (a sixth member).
                act, sql, want, during, *after = next(
                    a[1:] for a in actions(p, ids, files, server) if a[0] == name)
                took, gap, cpu = p.measure(act, sql, want, during)
                for step in after:
                    if step:
                        step()
                extra = ""
                if during:
                    extra = ", %d sends answered" % server.count
                done = ("the file written" if isinstance(sql, ExportedFile) else
                        sql.done if isinstance(sql, ProgramIdle) else
                        "the settings written" if isinstance(sql, SettingsFile) else
                        "the rows back" if isinstance(sql, RowsShown) else
                        "in the store")
                print(f"{name}: {done} after {took:.0f} ms, longest frame gap {gap:.1f} ms "
                      f"(longest processor time in one: {cpu:.1f} ms){extra}", flush=True)
                worst = max(worst, gap)
                time.sleep(0.5)
        finally:
            p.stop()
        print(f"edit_gap: {worst:.1f} ms (target < 100)")
    finally:
        server.close()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
