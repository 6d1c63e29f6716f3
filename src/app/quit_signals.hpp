// SIGINT and SIGTERM turned into a byte on a pipe, so the UI loop can quit and the normal shutdown run.
#pragma once

namespace qm::app {

// Blocks SIGINT and SIGTERM in the calling thread. Called first thing in main, before any thread
// exists, so that every thread started later (ours and those of Qt, Mesa, ALSA, Lua or Asio) inherits
// the block and none takes the signals away from install_quit_signals' receiver. A process forked from
// here on starts with them let through again. Thread-safe: yes.
void block_quit_signals();

// Lets SIGINT and SIGTERM through to the calling thread again (helper mode keeps their default actions).
// Thread-safe: yes.
void unblock_quit_signals();

// Makes the pipe and has every SIGINT and SIGTERM write the signal's number to it: a thread "qm-signals"
// takes them with sigwait (blocked in the calling thread from here on, and in every thread it starts),
// and a handler writes the same byte for a thread that has them unblocked all the same. Returns the
// pipe's read end, non-blocking; -1 when the pipe cannot be made (the signals then keep their default
// actions). Installing again returns the same descriptor. Thread-safe: no (start-up only).
int install_quit_signals();

// The read end, or -1 before install_quit_signals (or when it failed).
int quit_signal_fd();

// Asks the event loop to quit as SIGTERM does, so the normal shutdown runs with its saves: one byte (0)
// into the pipe. One written before the loop runs ends it once it does; nothing happens before
// install_quit_signals (or when it failed). Async-signal-safe; thread-safe: yes.
void request_quit();

// Reads every byte queued on the read end: the last one (a signal's number, or 0 for request_quit),
// or 0 when none was queued.
int drain_quit_signals(int read_fd);

} // namespace qm::app
