// Pictures of one deck's waveform view and their comparison, for checking that two builds draw the
// same picture in the same places. `deck_shots write <dir>` draws a five-minute track with its beat
// grid at 1000 x 250, at a wide, the default and a close zoom, glow off and on, after 1.5 s of playing
// and after a seek, on a clock it steps itself (so every build eases to the same positions), and writes
// one PNG a state. `deck_shots compare <dir> <dir>` reads two such sets and prints, a pair a line: the
// largest colour difference, the share of pixels more than 16 steps apart, the largest distance between
// matching tick and playhead runs along the top row, and the shift (in columns) that best lines up the
// waveform's rows. Run under `xvfb-run -a` with QT_QPA_PLATFORM=xcb.
#include "bench/waveform/gl_bench_set_up.hpp"
#include "tests/waveform/cache_bytes.hpp"
#include "waveform/deck_waveform_manager.hpp"
#include "waveform/gl_deck_renderer.hpp"

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace wf = qm::waveform;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t kFrames = 30000;
constexpr int kWidth = 1000;
constexpr int kHeight = 250;
const std::string kKey = "917d3c9934bfd1ccacbf32093c40f662";

struct Shot
{
    std::string name;
    int zoom_quarters; // times the first load's zoom, in quarters
    bool glow;
    bool seek;
};

std::vector<Shot> shots()
{
    std::vector<Shot> out;
    for (const auto& [zoom, label] :
         {std::pair(1, "wide"), std::pair(4, "default"), std::pair(32, "close")}) {
        for (const bool glow : {false, true}) {
            for (const bool seek : {false, true}) {
                out.push_back({std::string(label) + (glow ? "-glow" : "") + (seek ? "-seek" : "-playing"),
                               zoom, glow, seek});
            }
        }
    }
    return out;
}

QImage read_back(GLuint texture)
{
    auto* f = QOpenGLContext::currentContext()->extraFunctions();
    GLuint framebuffer = 0;
    f->glGenFramebuffers(1, &framebuffer);
    f->glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    f->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    f->glDisable(GL_FRAMEBUFFER_SRGB);
    f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    QImage image(kWidth, kHeight, QImage::Format_RGBA8888);
    f->glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    f->glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    f->glDeleteFramebuffers(1, &framebuffer);
    return image.mirrored(false, true); // GL's rows run bottom-up
}

int write(const fs::path& dir)
{
    if (!qm::bench::gl_set_up().ok) {
        std::fprintf(stderr, "deck_shots: no OpenGL 3.3 core context\n");
        return 1;
    }
    const fs::path cache = fs::temp_directory_path() / "qm-deck-shots";
    fs::create_directories(cache);
    fs::create_directories(dir);
    const auto put = [](const fs::path& path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    put(cache / (kKey + ".rwf"), wf::test::rwf(2, kFrames, {}, wf::test::colour_block(kFrames, kFrames)));
    put(cache / (kKey + ".bg"),
        wf::test::beatgrid_bytes({wf::test::marker(120, 0, 599), wf::test::marker(120, 299.5f, 0, true)}));
    for (const Shot& shot : shots()) {
        Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
        wf::DeckWaveformManager manager(cache);
        manager.init_gpu_all_decks(wf::gl_renderer_factory([&now] { return now; }));
        (void)manager.load_waveform_file(0, kKey);
        manager.set_glow(shot.glow);
        auto slot = manager.slot(0);
        wf::WaveformRenderer& renderer = *slot->renderer;
        renderer.view.zoom *= static_cast<float>(shot.zoom_quarters) / 4.0f;
        manager.set_target_position(0, 60.0);
        GLuint texture = 0;
        const auto step = [&](double target) {
            now += std::chrono::microseconds(16667);
            manager.set_target_position(0, target);
            texture = renderer.render_frame(kWidth, kHeight, false).value_or(texture);
        };
        for (int i = 0; i <= 90; ++i) {
            step(60.0 + i / 60.0);
        }
        if (shot.seek) {
            for (int i = 0; i < 10; ++i) {
                step(77.3 + i / 60.0);
            }
        }
        const fs::path out = dir / (shot.name + ".png");
        if (texture == 0 || !read_back(texture).save(QString::fromStdString(out.string()))) {
            std::fprintf(stderr, "deck_shots: no picture for %s\n", shot.name.c_str());
            return 1;
        }
        std::printf("%s at %.6f s\n", out.c_str(), renderer.view.current_position);
        manager.clear_deck(0);
    }
    fs::remove_all(cache);
    return 0;
}

// Runs of bright opaque pixels along a row (ticks and the playhead, not their halos): their centres.
std::vector<double> run_centres(const QImage& image, int row)
{
    std::vector<double> out;
    double sum = 0.0;
    double moment = 0.0;
    for (int x = 0; x <= image.width(); ++x) {
        const QRgb p = x < image.width() ? image.pixel(x, row) : 0;
        const int a = std::max({qRed(p), qGreen(p), qBlue(p)});
        if (qAlpha(p) >= 200 && a >= 230) {
            sum += a;
            moment += a * (x + 0.5);
        } else if (sum > 0.0) {
            out.push_back(moment / sum);
            sum = moment = 0.0;
        }
    }
    return out;
}

int compare(const fs::path& before_dir, const fs::path& after_dir)
{
    int status = 0;
    std::printf("%-22s %9s %10s %10s %8s %9s\n", "state", "max_diff", "over_16", "run_shift", "runs",
                "wave_shift");
    for (const Shot& shot : shots()) {
        const QImage before = QImage(QString::fromStdString((before_dir / (shot.name + ".png")).string()))
                                  .convertToFormat(QImage::Format_ARGB32);
        const QImage after = QImage(QString::fromStdString((after_dir / (shot.name + ".png")).string()))
                                 .convertToFormat(QImage::Format_ARGB32);
        if (before.isNull() || after.isNull() || before.size() != after.size()) {
            std::printf("%-22s missing\n", shot.name.c_str());
            status = 1;
            continue;
        }
        int max_diff = 0;
        std::int64_t over = 0;
        for (int y = 0; y < before.height(); ++y) {
            for (int x = 0; x < before.width(); ++x) {
                const QRgb p = before.pixel(x, y);
                const QRgb q = after.pixel(x, y);
                const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                        std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
                max_diff = std::max(max_diff, d);
                over += d > 16 ? 1 : 0;
            }
        }
        // The ticks and the playhead above the waveform (the top 2 % of rows).
        const int top = 2;
        const auto want = run_centres(before, top);
        const auto got = run_centres(after, top);
        double run_shift = 0.0;
        if (want.size() == got.size()) {
            for (std::size_t i = 0; i < want.size(); ++i) {
                run_shift = std::max(run_shift, std::abs(want[i] - got[i]));
            }
        } else {
            run_shift = INFINITY;
        }
        // The waveform's rows: the shift of whole columns that makes them differ least.
        int best = 0;
        double best_error = INFINITY;
        for (int d = -3; d <= 3; ++d) {
            double error = 0.0;
            for (int y = 10; y < before.height() - 10; y += 5) {
                for (int x = 10; x < before.width() - 10; ++x) {
                    const QRgb p = before.pixel(x, y);
                    const QRgb q = after.pixel(x + d, y);
                    error += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                             std::abs(qBlue(p) - qBlue(q));
                }
            }
            if (error < best_error) {
                best_error = error;
                best = d;
            }
        }
        const double share = static_cast<double>(over) / (before.width() * before.height());
        std::printf("%-22s %9d %9.4f%% %10.2f %4zu/%-3zu %9d\n", shot.name.c_str(), max_diff, 100.0 * share,
                    run_shift, got.size(), want.size(), best);
        if (!(run_shift <= 1.0) || std::abs(best) > 1) {
            status = 1;
        }
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc == 3) {
        return write(argv[2]);
    }
    if (mode == "compare" && argc == 4) {
        return compare(argv[2], argv[3]);
    }
    std::fprintf(stderr, "usage: deck_shots write <dir> | deck_shots compare <before dir> <after dir>\n");
    return 2;
}
