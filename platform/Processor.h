#pragma once
// How busy the machine's processor is right now: whether a piece of work split over two threads
// would have a second core to run on.

namespace platform {

// The cores this program may run on that no other program keeps busy: all of them when nothing
// else is runnable at this moment; otherwise all but those taken by other programs that are
// runnable now and have wanted a core (running on one or waiting for one) at least half of
// their life (a compiler, a busy loop; not a window system drawing now and then). -1 where it cannot tell. Any thread; cheap
// enough to ask before each decode (a millisecond or two when something else is running).
int coresFreeOfOtherPrograms();

} // namespace platform
