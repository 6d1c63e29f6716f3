// The web viewer as one feature: its server's network service, its restart step (the server, the viewer
// mode and the chat ciphers), its listeners of the feed and the chat's UI side.
#pragma once

#include "services/feature.hpp"
#include "web/chat_cipher.hpp"
#include "web/web_certificate.hpp"

#include <memory>

namespace qm::web {

// Adds the web server's network service (the HTTPS server, whose certificate `certificate` keeps in the
// network's configuration folder; null: every start fails for want of one), the "web viewer" service, which
// on every restart stops a running server, starts it when enabled, sets the viewer mode and builds the chat
// ciphers (an empty key counts as none; `ciphers` null: none are built), a WebFeedEvents listener for the
// web server and, given a UI queue, one that hands the chat datagrams to the UI thread. Its UI side: the
// chat (over the chat state's stand-in), which takes those datagrams and the sources the controller
// shows, provided as a `Chat` for the chat window to set its view on.
std::shared_ptr<const services::Feature> make_web_feature(std::shared_ptr<ChatCiphers> ciphers,
                                                          std::shared_ptr<WebCertificate> certificate);

} // namespace qm::web
