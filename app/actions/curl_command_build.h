// The cURL command of a request tab, as the "Show cURL command" button builds it.
//
// The command of a body from 1 MiB on is built on a thread of its own (tens of megabytes take
// longer than a frame to resolve and quote) from the tab's shared copy of its body text; the
// one who asked takes it on a frame after it ended (curl_command_take), once the frame's poll of
// the jobs off the frame (app/actions/jobs) has it. It is the request as it
// was when asked: an edit made meanwhile does not change it. The thread also finds the
// variables the body's placeholders name: when the store will hold the selected environment
// as the records do once the writes handed over so far have committed (the usual case), it
// reads them there (app/actions/store_read_point), so that the frame neither scans the body
// nor passes over the environment's variables (a million of them); otherwise the frame copies
// the named ones for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/model/records.h"

namespace tf {

// The command built off the frame for an opening of the dialog, and a second copy of it for
// an editable area to show, with the line index of that copy (untagged).
struct BuiltCurlCommand {
    std::uint64_t opening = 0;
    std::string text;
    std::string copy;
    LineIndex copy_index;
};

// The command of `request` for a new opening of the dialog (curl_command_opening numbers it)
// when built at once; nothing when it is being built off the frame (a build under way for an
// earlier opening is dropped). A build dropped because a rebuild replaced the store it read
// is started again for the new one; one whose tab was closed is not.
std::optional<std::string> curl_command_start(const Request& request);
// The latest opening.
std::uint64_t curl_command_opening();
// Whether the latest opening's command is being built off the frame or waits to be taken.
bool curl_command_pending();
// The command built off the frame for `opening`, once it has ended (taken once); nothing for
// any other opening.
std::optional<BuiltCurlCommand> curl_command_take(std::uint64_t opening);
// Waits for a build under way and drops it (tabs_reset, tests).
void curl_command_forget();

}  // namespace tf
