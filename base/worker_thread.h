// Worker threads that give way to the frame loop.
#pragma once

namespace tf {

// Names the calling thread `name` (at most 15 bytes are kept) and makes it `niceness_step`
// nicer than it is (the kernel's niceness, at most 19), so that it takes the cores the frame
// loop and the renderer leave free: its work may end a little later, a frame should not.
// Failing (a sandbox) leaves the thread as it was.
void thread_give_way(const char* name, int niceness_step);

}  // namespace tf
