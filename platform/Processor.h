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

// The cores that other programs keep busy: those that are runnable now and have wanted a core
// (running on one or waiting for one) at least half of their life, a compiler or a busy loop;
// not a window system drawing now and then. 0 at once when nothing else is runnable; -1 where
// it cannot tell. Any thread; a millisecond or two when something else runs.
int coresKeptBusyByOtherPrograms();

} // namespace platform
