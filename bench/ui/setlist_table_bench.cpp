// The setlist table (SetlistTable) offscreen in software rendering, 600 x 355 as in a 600 x 400 window:
//
//   BM_FillToFirstFrame/N  N entries' rows written into the table's empty model (as the window's refill
//                          does) and the frame that shows them; between runs, untimed, the model is
//                          emptied again. N = 0 is the baseline. Target: 5,000 within 1 s.
//   BM_ScrollOneRow/N      the list moved by one row and the next frame. Target: under 16 ms at 5,000.
//   BM_SortToFrame/N       a setlist of N entries sorted by offset (the Sort handler: the entries
//                          reordered under the lock, the rows built, then written with replace_rows)
//                          and the next frame; between runs, untimed, the entries are shuffled again.
//                          Target: under 16 ms at 5,000.
//   BM_ChangeOneRow/N      one row of N changed through replace_rows, as an edit's refill does; the
//                          frame waits. Target: under 1 ms.
//   BM_TitleCommitToFrame/N  a title committed in the middle row of N (row 2,500 of 5,000, scrolled into
//                          sight): the rename handler storing it and refilling the rows, and the next
//                          frame. Target: under 16 ms at 5,000.
//   BM_NmlImportToFirstFrame/N  an NML playlist of N entries (over a collection of as many tracks) read
//                          into the setlist, its rows written into the empty table and the first frame
//                          that shows them. The import takes playlists of up to 200 entries: N = 200.
//                          Target: within 1 s.
//   BM_RowsMemory/N        counters, measured once as the process's private memory (Private_Clean +
//                          Private_Dirty of /proc/self/smaps_rollup, freed memory handed back first):
//                          rows_MiB, N rows added to the shown table and drawn. Target: 5,000 under 8 MiB.
#include "bench/ui/bench_ui_engine.hpp"
#include "controller/model_fillers.hpp"
#include "project/nml/nml_import.hpp"
#include "ui/ui_engine.hpp"
#include "windows/setlist/setlist_handlers.hpp"
#include "windows/setlist/setlist_view.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

using qm::controller::SetlistRow;
using qm::windows::SetlistRowsModel;

std::vector<SetlistRow> setlist_rows(int count, const std::string& prefix = "Track ")
{
    std::vector<SetlistRow> rows;
    rows.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        char part[8];
        std::snprintf(part, sizeof part, "%02d", i % 60);
        rows.push_back({"00", "00", part, "00", prefix + std::to_string(i + 1), i});
    }
    return rows;
}

const char* const kSceneQml = R"(
import QtQuick
import Quillmarsh.Setlist

Window {
    width: 600
    height: 355
    visible: true
    color: "#1c1c1c"

    SetlistTable {
        objectName: "table"
        x: 0
        y: 0
        width: 600
        height: 355
    }
}
)";

// The window as the Sort handler sees it: its rows model and the table's properties.
class TableView final : public qm::windows::SetlistWindowView
{
  public:
    TableView(SetlistRowsModel& rows, QObject& table) : rows_(rows), table_(table) {}
    bool is_visible() const override { return true; }
    void set_setlist_rows(std::vector<SetlistRow> rows) override { rows_.replace_rows(std::move(rows)); }
    double list_scroll_y() const override { return table_.property("list_scroll_y").toDouble(); }
    void set_list_scroll_y(double y) override { table_.setProperty("list_scroll_y", y); }
    double list_visible_height() const override { return table_.property("list_visible_height").toDouble(); }
    void set_editing_row(int row) override { table_.setProperty("editing_row", row); }

  private:
    SetlistRowsModel& rows_;
    QObject& table_;
};

struct Scene
{
    std::unique_ptr<qm::ui::UiEngine> ui;
    std::unique_ptr<SetlistRowsModel> rows = std::make_unique<SetlistRowsModel>();
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQmlComponent> component;

    bool set_up()
    {
        ui = qm::bench::make_bench_engine().ui;
        if (!ui) {
            return false;
        }
        component = std::make_unique<QQmlComponent>(&ui->engine());
        component->setData(kSceneQml, QUrl::fromLocalFile(QCoreApplication::applicationDirPath() +
                                                          QStringLiteral("/SetlistTable.qml")));
        QObject* root = component->create(ui->engine().rootContext());
        window.reset(qobject_cast<QQuickWindow*>(root));
        if (!window) {
            std::fprintf(stderr, "%s\n", qPrintable(component->errorString()));
            delete root;
            return false;
        }
        if (table() == nullptr || !table()->setProperty("rows", QVariant::fromValue<QObject*>(rows.get()))) {
            std::fprintf(stderr, "the table takes no model\n");
            return false;
        }
        frame();
        return true;
    }

    QObject* table() const
    {
        for (QQuickItem* child : window->contentItem()->childItems()) {
            if (child->objectName() == QStringLiteral("table")) {
                return child;
            }
        }
        return nullptr;
    }

    ~Scene()
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void frame() const
    {
        const QImage image = window->grabWindow();
        benchmark::DoNotOptimize(image.constBits());
    }

    void clear()
    {
        table()->setProperty("list_scroll_y", 0.0);
        rows->replace_rows({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        frame();
    }
};

std::unique_ptr<Scene> the_scene;
bool scene_loaded = false;

Scene* scene(benchmark::State& state)
{
    if (!the_scene) {
        the_scene = std::make_unique<Scene>();
        scene_loaded = the_scene->set_up();
    }
    if (!scene_loaded) {
        state.SkipWithError("the scene did not load");
        return nullptr;
    }
    return the_scene.get();
}

Scene* filled_scene(benchmark::State& state, int count)
{
    Scene* s = scene(state);
    if (s != nullptr) {
        s->clear();
        s->rows->replace_rows(setlist_rows(count));
        s->frame();
    }
    return s;
}

void BM_FillToFirstFrame(benchmark::State& state)
{
    Scene* s = scene(state);
    if (s == nullptr) {
        return;
    }
    const std::vector<SetlistRow> records = setlist_rows(int(state.range(0)));
    s->clear();
    for (auto _ : state) {
        s->rows->replace_rows(records);
        s->frame();
        state.PauseTiming();
        s->clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FillToFirstFrame)->Arg(0)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScrollOneRow(benchmark::State& state)
{
    Scene* s = filled_scene(state, int(state.range(0)));
    if (s == nullptr) {
        return;
    }
    QObject* table = s->table();
    int step = 0;
    for (auto _ : state) {
        table->setProperty("list_scroll_y", step++ % 2 == 0 ? -4000.0 : -4040.0);
        s->frame();
    }
    s->clear();
}
BENCHMARK(BM_ScrollOneRow)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_SortToFrame(benchmark::State& state)
{
    const int count = int(state.range(0));
    Scene* s = filled_scene(state, count);
    if (s == nullptr) {
        return;
    }
    TableView view(*s->rows, *s->table());
    qm::project::SharedSetlist setlist;
    std::vector<std::string> titles;
    std::vector<double> offsets;
    for (int i = 0; i < count; ++i) {
        titles.push_back("Track " + std::to_string(i + 1));
        offsets.push_back(double(i) * 1.5);
    }
    std::mt19937 random(7);
    const auto shuffle = [&] {
        std::vector<std::size_t> order(titles.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        std::shuffle(order.begin(), order.end(), random);
        std::vector<std::string> t;
        std::vector<double> o;
        for (std::size_t i : order) {
            t.push_back(titles[i]);
            o.push_back(offsets[i]);
        }
        setlist.manager.replace_entries(std::move(t), std::move(o));
        s->rows->replace_rows(qm::controller::setlist_rows(setlist.manager, 25.0));
        s->frame();
    };
    for (auto _ : state) {
        state.PauseTiming();
        shuffle();
        state.ResumeTiming();
        qm::windows::setlist_sort_entries(setlist, &view, 25.0);
        s->frame();
    }
    s->clear();
}
BENCHMARK(BM_SortToFrame)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_ChangeOneRow(benchmark::State& state)
{
    const int count = int(state.range(0));
    Scene* s = filled_scene(state, count);
    if (s == nullptr) {
        return;
    }
    std::vector<SetlistRow> a = setlist_rows(count);
    std::vector<SetlistRow> b = a;
    b[std::size_t(count / 2)].title = "Renamed";
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<SetlistRow> next = step++ % 2 == 0 ? b : a;
        state.ResumeTiming();
        s->rows->replace_rows(std::move(next));
    }
    s->frame();
    s->clear();
}
BENCHMARK(BM_ChangeOneRow)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_TitleCommitToFrame(benchmark::State& state)
{
    const int count = int(state.range(0));
    Scene* s = scene(state);
    if (s == nullptr) {
        return;
    }
    s->clear();
    TableView view(*s->rows, *s->table());
    qm::project::SharedSetlist setlist;
    {
        std::vector<std::string> titles;
        std::vector<double> offsets;
        for (int i = 0; i < count; ++i) {
            titles.push_back("Track " + std::to_string(i + 1));
            offsets.push_back(double(i) * 1.5);
        }
        setlist.manager.replace_entries(std::move(titles), std::move(offsets));
    }
    qm::windows::setlist_refill(setlist, view, 25.0);
    const int row = count / 2;
    s->table()->setProperty("list_scroll_y", -40.0 * row);
    s->frame();
    int step = 0;
    for (auto _ : state) {
        qm::windows::setlist_rename_entry(setlist, &view, row, step++ % 2 == 0 ? "Opener" : "Closer", 25.0);
        s->frame();
    }
    s->clear();
}
BENCHMARK(BM_TitleCommitToFrame)->Arg(5000)->Unit(benchmark::kMillisecond);

// A collection of `count` tracks and a playlist of all of them, as a DJ program exports it.
bool write_nml(const std::filesystem::path& path, int count)
{
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<NML VERSION=\"19\"><HEAD "
           "COMPANY=\"www.native-instruments.com\" PROGRAM=\"Traktor\"></HEAD>\n<COLLECTION ENTRIES=\""
        << count << "\">\n";
    for (int i = 0; i < count; ++i) {
        out << "<ENTRY TITLE=\"Title " << i << "\" ARTIST=\"Artist " << i % 97 << "\">"
            << "<LOCATION DIR=\"/:Music/:\" FILE=\"Track " << i << ".mp3\" VOLUME=\"HD\"></LOCATION>"
            << "<INFO PLAYTIME=\"" << 300 + i % 200 << "\"></INFO></ENTRY>\n";
    }
    out << "</COLLECTION>\n<PLAYLISTS><NODE TYPE=\"FOLDER\" NAME=\"$ROOT\"><SUBNODES COUNT=\"1\">"
           "<NODE TYPE=\"PLAYLIST\" NAME=\"Show\"><PLAYLIST ENTRIES=\""
        << count << "\" TYPE=\"LIST\" UUID=\"0123456789abcdef\">\n";
    for (int i = 0; i < count; ++i) {
        out << "<ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"HD/:Music/:Track " << i
            << ".mp3\"></PRIMARYKEY></ENTRY>\n";
    }
    out << "</PLAYLIST></NODE></SUBNODES></NODE></PLAYLISTS></NML>\n";
    return bool(out);
}

void BM_NmlImportToFirstFrame(benchmark::State& state)
{
    const int count = int(state.range(0));
    Scene* s = scene(state);
    if (s == nullptr) {
        return;
    }
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qm-setlist-bench-" + std::to_string(::getpid()) + ".nml");
    if (!write_nml(path, count)) {
        state.SkipWithError("the playlist could not be written");
        return;
    }
    TableView view(*s->rows, *s->table());
    qm::project::SharedSetlist setlist;
    for (auto _ : state) {
        state.PauseTiming();
        s->clear();
        state.ResumeTiming();
        auto read = qm::project::read_nml_playlist(path);
        if (!read || read->titles().size() != std::size_t(count)) {
            const std::string why = read ? std::to_string(read->titles().size()) + " entries" : read.error();
            state.SkipWithError(("the playlist did not import: " + why).c_str());
            break;
        }
        {
            std::lock_guard lock(setlist.mutex);
            setlist.manager.replace_entries(read->titles(), read->offsets());
        }
        qm::windows::setlist_refill(setlist, view, 25.0);
        s->frame();
    }
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    s->clear();
}
BENCHMARK(BM_NmlImportToFirstFrame)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RowsMemory(benchmark::State& state)
{
    Scene* s = scene(state);
    if (s == nullptr) {
        return;
    }
    const int count = int(state.range(0));
    s->clear();
    const long before = qm::bench::settled_private_kib();
    s->rows->replace_rows(setlist_rows(count));
    s->frame();
    const long after = qm::bench::settled_private_kib();
    state.counters["rows_MiB"] = double(after - before) / 1024.0;
    state.counters["items"] = qm::bench::item_count(s->window->contentItem());
    for (auto _ : state) {
        s->frame();
    }
    s->clear();
}
BENCHMARK(BM_RowsMemory)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    the_scene.reset();
    return 0;
}
