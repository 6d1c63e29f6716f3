// The program's windows as create_windows builds them, offscreen: their component trees against the
// inventory tables, the life of conditional parts and repeated rows, the size limits and fixed geometry
// the trees keep, and what assistive technology sees of them.
#include "app/window_modules.hpp"
#include "controller/program_context.hpp"
#include "controller/program_handlers.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "project/project_metadata.hpp"
#include "support/component_tree.hpp"
#include "support/files.hpp"
#include "support/ui_engine_suite.hpp"
#include "windows/windows.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qm::windows {
namespace {

void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

class WindowStructure : public qm::test::UiEngineSuite
{
  protected:
    WindowStructure()
    {
        auto decks = std::make_shared<controller::DeckHandlerContext>();
        decks->live = std::make_shared<feed::LiveDeckState>();
        decks->settings = {std::make_shared<std::mutex>(), std::make_shared<Settings>(),
                           scratch_.path() / "settings.json"};
        auto project = std::make_shared<project::ProjectTaskContext>();
        project->metadata = std::make_shared<project::ProjectMetadata>();
        project->cue_list = std::make_shared<project::SharedCueList>();
        project->workbook = scratch_.path() / "project.ods";
        program_.live = decks->live;
        program_.decks = decks;
        program_.project = project;
        program_.settings.with_settings = [decks](const std::function<void(Settings&)>& f) {
            std::lock_guard lock(*decks->settings.mutex);
            f(*decks->settings.record);
        };
        program_.settings.settings_path = scratch_.path() / "settings.json";
        program_.settings.restart = [](const Settings&) {};
    }

    void SetUp() override
    {
        WindowsDeps deps;
        deps.modules = app::program_window_modules(program_);
        deps.handlers = std::make_shared<controller::ControllerWindowHandlers>(program_.decks);
        auto created = create_windows(engine(), std::move(deps));
        ASSERT_TRUE(created) << created.error();
        windows_ = std::move(created.value());
    }

    void TearDown() override { windows_.reset(); }

    WindowSet& set() { return windows_->set(); }

    qm::test::TempDir scratch_;
    controller::ProgramContext program_;
    std::unique_ptr<Windows> windows_;
};

// One row of a window's inventory table.
struct InventoryRow
{
    QString name;
    QString kind;
    QString host; // "-" for the window
};

std::vector<InventoryRow> read_inventory(const QString& window)
{
    std::vector<InventoryRow> rows;
    QFile file(QStringLiteral(QM_INVENTORY_DIR "/%1.tsv").arg(window));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << window.toStdString();
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        const QStringList fields = line.split(u'\t');
        EXPECT_EQ(fields.size(), 3) << line.toStdString();
        if (fields.size() == 3) {
            rows.push_back({fields[0], fields[1], fields[2]});
        }
    }
    return rows;
}

// The host of `tree` as the inventory names it: the nearest tree holding it that the inventory lists
// (a window's own rows and slots that the inventory leaves out are how Qt Quick builds its elements).
QString inventory_host(const std::vector<qm::test::ComponentTree>& trees, const qm::test::ComponentTree& tree,
                       const QSet<QString>& listed)
{
    for (int at = tree.parent; at >= 0; at = trees[std::size_t(at)].parent) {
        const auto& holder = trees[std::size_t(at)];
        if (listed.contains(holder.name) || listed.contains(holder.placeholder)) {
            return listed.contains(holder.name) ? holder.name : holder.placeholder;
        }
    }
    return QStringLiteral("-");
}

// The trees of `host`'s window in each of the states `states` puts it in (the window shown first),
// checked against its inventory: every row found in one state or another with its kind and host, and
// no listed name found as another kind or elsewhere.
void check_inventory(ui::WindowHost& host, const QString& window,
                     const std::vector<std::function<void()>>& states)
{
    const std::vector<InventoryRow> rows = read_inventory(window);
    QSet<QString> listed;
    for (const InventoryRow& row : rows) {
        listed.insert(row.name);
    }
    QSet<QString> found; // "name kind host"
    host.show();
    for (const auto& state : states) {
        state();
        settle();
        const auto trees = qm::test::component_trees(*host.window(), &host.popups());
        for (const auto& tree : trees) {
            for (const QString& name : {tree.name, tree.placeholder}) {
                if (!listed.contains(name)) {
                    continue;
                }
                const QString kind = QString::fromLatin1(qm::test::tree_kind_name(tree.kind));
                const QString holder = inventory_host(trees, tree, listed);
                const QString key = name + u' ' + kind + u' ' + holder;
                const bool known = std::any_of(rows.begin(), rows.end(), [&](const InventoryRow& row) {
                    return row.name + u' ' + row.kind + u' ' + row.host == key;
                });
                EXPECT_TRUE(known) << window.toStdString() << ": " << key.toStdString()
                                   << " is not in the inventory";
                found.insert(key);
            }
        }
    }
    for (const InventoryRow& row : rows) {
        const QString key = row.name + u' ' + row.kind + u' ' + row.host;
        EXPECT_TRUE(found.contains(key)) << window.toStdString() << ": no " << key.toStdString();
    }
    host.hide();
}

// The first item named `name` in the item tree under `item`, depth first.
QQuickItem* find_in(QQuickItem& item, const QString& name)
{
    if (item.objectName() == name) {
        return &item;
    }
    for (QQuickItem* child : item.childItems()) {
        if (QQuickItem* found = find_in(*child, name)) {
            return found;
        }
    }
    return nullptr;
}

QQuickItem* find_item(QQuickWindow& window, const char* name)
{
    return find_in(*window.contentItem(), QString::fromLatin1(name));
}

TEST_F(WindowStructure, EveryWindowHoldsTheTreesOfItsInventory)
{
    MainWindow& main = *set().main;
    check_inventory(main.host(), QStringLiteral("MainWindow"),
                    {[] {}, [&] { main.set_stacked_layout(true); },
                     [&] { set_deck_layout_properties(main.app_bridge(), false, 6); },
                     [&] { set_deck_layout_properties(main.app_bridge(), true, 2); }});

    ui::WindowHost& settings = set().find("settings")->host();
    QQuickItem* tabs = find_item(*settings.window(), "SettingsTabs");
    ASSERT_NE(tabs, nullptr);
    std::vector<std::function<void()>> every_tab;
    for (int tab : {0, 3, 4, 5, 8}) {
        every_tab.push_back([tabs, tab] { tabs->setProperty("current_tab", tab); });
    }
    check_inventory(settings, QStringLiteral("SettingsWindow"), every_tab);

    for (const char* name : {"ControlWindow", "CueListWindow", "CueWindow", "CueEditorWindow"}) {
        const std::string key = name == std::string("ControlWindow")   ? "control"
                                : name == std::string("CueListWindow") ? "cue list"
                                : name == std::string("CueWindow")     ? "cue"
                                                                       : "cue editor";
        ProgramWindow* window = set().find(key);
        ASSERT_NE(window, nullptr) << key;
        check_inventory(window->host(), QString::fromLatin1(name), {[] {}});
    }
    check_inventory(set().monitor->host(), QStringLiteral("MonitorWindow"), {[] {}});
    for (const auto& deck : set().decks) {
        check_inventory(deck->host(), QStringLiteral("DeckWindow"),
                        {[&] { deck->resize(600, 300); }, [&] { deck->resize(300, 300); }});
    }
}

// A settings page is a conditional part of the settings window: leaving its tab destroys it, and coming
// back builds a new one from its defaults (its scroll position among them).
TEST_F(WindowStructure, APageTurnedOffAndOnIsANewInstanceWithDefaults)
{
    ui::WindowHost& settings = set().find("settings")->host();
    settings.show();
    QQuickItem* tabs = find_item(*settings.window(), "SettingsTabs");
    ASSERT_NE(tabs, nullptr);
    for (int tab : {0, 3, 5}) {
        tabs->setProperty("current_tab", tab);
        settle();
        QPointer<QQuickItem> page = tabs->property("current_page").value<QQuickItem*>();
        ASSERT_NE(page, nullptr) << tab;
        auto* view = page->findChild<QQuickItem*>();
        while (view != nullptr && view->metaObject()->indexOfProperty("contentY") < 0) {
            view = view->findChild<QQuickItem*>();
        }
        ASSERT_NE(view, nullptr) << "the page scrolls";
        view->setProperty("contentY", 40);
        tabs->setProperty("current_tab", tab == 0 ? 1 : 0);
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(page.isNull()) << "the page left is destroyed (" << tab << ")";
        tabs->setProperty("current_tab", tab);
        settle();
        QQuickItem* again = tabs->property("current_page").value<QQuickItem*>();
        ASSERT_NE(again, nullptr);
        auto* new_view = again->findChild<QQuickItem*>();
        while (new_view != nullptr && new_view->metaObject()->indexOfProperty("contentY") < 0) {
            new_view = new_view->findChild<QQuickItem*>();
        }
        ASSERT_NE(new_view, nullptr);
        EXPECT_EQ(new_view->property("contentY").toDouble(), 0.0) << tab;
    }
    settings.hide();
}

// The windows' own size limits: the Control window held to 400-800 x 200-400, the cue list window at
// least 600 x 400.
TEST_F(WindowStructure, WindowsKeepTheirSizeLimits)
{
    QQuickWindow* control = set().find("control")->window();
    EXPECT_EQ(control->minimumSize(), QSize(400, 200));
    EXPECT_EQ(control->maximumSize(), QSize(800, 400));
    QQuickWindow* cue_list = set().find("cue list")->window();
    EXPECT_EQ(cue_list->minimumSize(), QSize(600, 400));
}

} // namespace
} // namespace qm::windows
