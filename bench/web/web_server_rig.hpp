// The web server alone on the network thread as the program starts it, on a free port with its
// certificate in a scratch folder, for the benchmarks that drive it.
#pragma once

#include "bench/web/bench_network.hpp"
#include "bench/web/https_client.hpp"
#include "services/feature.hpp"
#include "support/process_stats.hpp"
#include "web/web_certificate_files.hpp"
#include "web/web_commands.hpp"
#include "web/web_feature.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace qm::web {

// The web viewer's network service alone, the server started in `viewer_mode` on a free port.
class WebServerRig
{
  public:
    explicit WebServerRig(std::uint8_t viewer_mode = 0)
    {
        using namespace std::chrono_literals;
        services::FeatureList features;
        features.add(make_web_feature(nullptr, std::make_shared<WebCertificateFiles>()));
        started_ = start_bench_network(features, folder_.path());
        if (!started_.network) {
            return;
        }
        const auto commands = started_.network->commands();
        const auto server = make_web_server_poster(commands);
        (void)server->post(StartWebServer{port_});
        if (viewer_mode != 0) {
            (void)server->post(SetWebViewerMode{viewer_mode});
        }
        feed_ = make_feed_poster(commands, kService);
        // The server makes the certificate's files, then listens.
        HttpsClient probe(port_, certificate());
        for (int i = 0; i < 500; ++i) {
            if (std::filesystem::exists(certificate()) && probe.connect().empty()) {
                network_tid_ = test::thread_named("qm-network");
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
        started_.error = "the web server did not answer within 5 s";
    }
    WebServerRig(const WebServerRig&) = delete;
    WebServerRig& operator=(const WebServerRig&) = delete;

    const std::string& error() const { return started_.error; }
    std::uint16_t port() const { return port_; }
    std::filesystem::path certificate() const { return folder_.path() / "webserver-cert.pem"; }
    pid_t network_tid() const { return network_tid_; }
    // The web service's feed, as the processing thread posts to it.
    FeedPoster& feed() { return *feed_; }

  private:
    ScratchFolder folder_;
    std::uint16_t port_ = free_tcp_port();
    BenchNetwork started_;
    std::shared_ptr<FeedPoster> feed_;
    pid_t network_tid_ = 0;
};

} // namespace qm::web
