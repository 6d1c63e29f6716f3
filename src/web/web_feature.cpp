// The web viewer's feature.
#include "web/web_feature.hpp"

#include "logging/log.hpp"
#include "services/ui_events.hpp"
#include "web/chat.hpp"
#include "web/chat_cipher_stand_in.hpp"
#include "web/https_web_server.hpp"
#include "web/web_commands.hpp"
#include "web/web_feed_events.hpp"
#include "web/web_service.hpp"

#include <optional>
#include <string>
#include <utility>

namespace qm::web {

namespace {

// The web server and the viewer mode the network follows; the chat ciphers from the key.
class WebViewerService final : public services::Service
{
  public:
    explicit WebViewerService(std::shared_ptr<ChatCiphers> ciphers) : ciphers_(std::move(ciphers)) {}
    std::string_view name() const override { return "web viewer"; }
    // Posts the stop before the start, so a server that is already running comes back with the new
    // settings: going from port 8080 to 8443 sends a stop, then a start for 8443. When the server
    // is disabled only the stop goes out, and only if one is running. The mode is posted in every
    // case, after any start.
    void restart(const Settings& s, const services::RestartContext& c) override
    {
        if (c.is_running(kService)) {
            post(c, StopWebServer{});
        }
        if (s.webserver_enabled) {
            post(c, StartWebServer{s.webserver_port});
            log::logger()->info("Started web server on port {}", s.webserver_port);
        }
        post(c, SetWebViewerMode{s.webviewer_mode});
        if (ciphers_) {
            // An empty key is no key, however the settings came to hold it.
            const auto& key = s.encryption_key;
            ciphers_->build_chat_ciphers(key && !key->empty() ? key : std::nullopt);
        }
    }

  private:
    // Sends all of this service's commands with the same admission rule, so a stop is queued even
    // when others would be refused.
    static void post(const services::RestartContext& c, WebServerCommand command)
    {
        c.post_to<WebServerCommand>(kService, std::move(command), &web_server_admission);
    }

    std::shared_ptr<ChatCiphers> ciphers_;
};

// Holds the shared ciphers and certificate and hands them to the objects it creates; the feature
// itself does not change after construction.
class WebFeature final : public services::Feature
{
  public:
    WebFeature(std::shared_ptr<ChatCiphers> ciphers, std::shared_ptr<WebCertificate> certificate)
        : ciphers_(std::move(ciphers)), certificate_(std::move(certificate))
    {
    }
    std::string_view name() const override { return "web viewer"; }
    void add_net_services(const net::NetWorld& world, net::NetServiceList& list) const override
    {
        list.add(make_service(make_https_web_server(certificate_, world.config_dir)));
    }
    void add_services(services::ServiceList& list) const override
    {
        list.add(std::make_shared<WebViewerService>(ciphers_));
    }
    void add_feed_listeners(const services::FeatureContext& context,
                            services::FeedListeners& listeners) const override
    {
        // Without network services the running flag is null, which the listener reads as a stopped
        // server, so it posts no timecodes or cues. FeedParts::viewer also turns off fader levels,
        // deck titles and live track texts.
        listeners.push_back(std::make_shared<WebFeedEvents>(
            make_feed_poster(context.network, kService),
            context.network_services ? context.network_services->running(kService) : nullptr,
            FeedParts::viewer));
        if (context.ui_queue) {
            listeners.push_back(std::make_shared<ChatFeedEvents>(context.ui_queue));
        }
    }
    void start_ui(services::UiSideContext& context) const override
    {
        // One chat serves both routes and the provided object. The handlers hold it by shared
        // pointer, so it lives at least as long as they do.
        auto chat = std::make_shared<Chat>(std::make_shared<ChatStateStandIn>(), context.program.network);
        context.routes.commands.add<ChatReceived>(
            [chat](const ChatReceived& command) { chat->receive(command.datagram); });
        context.routes.events.add<services::ui_event::SourceListShown>(
            [chat](const services::ui_event::SourceListShown& event) {
                // Shown sources go to the same chat that receives the datagrams.
                chat->show_sources(event.addresses);
            });
        context.objects.provide<Chat>(chat);
    }

  private:
    std::shared_ptr<ChatCiphers> ciphers_;
    std::shared_ptr<WebCertificate> certificate_;
};

} // namespace

std::shared_ptr<const services::Feature> make_web_feature(std::shared_ptr<ChatCiphers> ciphers,
                                                          std::shared_ptr<WebCertificate> certificate)
{
    return std::make_shared<WebFeature>(std::move(ciphers), std::move(certificate));
}

} // namespace qm::web
