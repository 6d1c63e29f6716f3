// The quillmarsh executable run from a test: its own configuration root, its output in files, and
// its log.
#pragma once

#include "support/child_process.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qm::test {

// Starts the executable `program` with `root` as its configuration root (XDG_CONFIG_HOME, HOME and
// XDG_RUNTIME_DIR), offscreen, with a fixed PATH and nothing else of this process's environment but
// `extra_env`, whose entries replace those defaults of the same name (QT_QPA_PLATFORM=xcb, say). Standard
// output goes to root/stdout.txt, standard error to root/stderr.txt.
std::optional<ChildProcess> start_quillmarsh(const std::filesystem::path& program,
                                             const std::filesystem::path& root,
                                             const std::vector<std::string>& extra_env = {});

// Whether the test runs with an X server of its own (the xvfb runs): QT_QPA_PLATFORM=xcb and a DISPLAY.
bool on_own_x_server();

// For start_quillmarsh's `extra_env`: the program on that X server (QT_QPA_PLATFORM=xcb, this
// process's DISPLAY and, when it has one, XAUTHORITY).
std::vector<std::string> own_x_server_env();

// For a failing test's message: what the process started under `root` wrote to its standard output
// and error, then its log.
std::string program_output(const std::filesystem::path& root, const std::filesystem::path& logs);

// Every quillmarsh.log.* file of the logs folder, concatenated.
std::string log_text(const std::filesystem::path& logs);

// Polls the log until it holds `text`; false after `limit`.
bool wait_for_log(const std::filesystem::path& logs, const std::string& text,
                  std::chrono::milliseconds limit);

} // namespace qm::test
