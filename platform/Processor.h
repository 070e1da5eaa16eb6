#pragma once
// How busy the machine's processor is right now: whether a piece of work could take another
// core without taking it from anything else.

namespace platform {

// The cores this program may run on that have nothing to run at this moment, the calling
// thread's own core not counted among them (on Linux, from the kernel's count of runnable
// threads, this program's included); -1 where it cannot tell. Any thread; a snapshot, cheap
// enough to ask every few milliseconds: a program that keeps a core busy is runnable at every
// look, a window system drawing for a moment is not.
int idleCores();

} // namespace platform
