// The TLS library's error queue of this thread as one text.
#pragma once

#include <string>
#include <string_view>

namespace qm::web {

// Every entry of this thread's OpenSSL error queue, oldest first, joined by "; "; `fallback` when the
// queue is empty. The queue is empty afterwards. Thread-safe: yes (the queue is per thread).
std::string take_openssl_errors(std::string_view fallback);

} // namespace qm::web
