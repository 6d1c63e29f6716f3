// SIGINT and SIGTERM turned into a byte on a pipe, so the UI loop can quit and the normal shutdown run.
#pragma once

namespace qm::app {

// Installs handlers for SIGINT and SIGTERM that write the signal's number to a pipe (the only thing a
// handler may safely do) and returns the pipe's read end, non-blocking; -1 when the pipe cannot be made
// (the signals then keep their default action). Installing again returns the same descriptor.
// Thread-safe: no (start-up only).
int install_quit_signals();

// The read end, or -1 before install_quit_signals (or when it failed).
int quit_signal_fd();

// Reads every signal number queued on the read end; the last one, or 0 when none was queued.
int drain_quit_signals(int read_fd);

} // namespace qm::app
