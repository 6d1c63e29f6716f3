// One settings page edit as QML makes it: read the form map, change one field, write the map back.
#include "windows/settings/settings_form_holder.hpp"

#include <benchmark/benchmark.h>

namespace {

void BM_SettingsFormEdit(benchmark::State& state)
{
    qm::windows::SettingsFormHolder holder;
    qm::SettingsForm form;
    form.routing = {0, 1, 2, 3, 4, 5, 6, 7};
    holder.set_record(form);
    int port = 3000;
    for (auto _ : state) {
        QVariantMap map = holder.form();
        map.insert(QStringLiteral("port"), QString::number(++port));
        holder.set_form(map);
    }
}
BENCHMARK(BM_SettingsFormEdit);

void BM_SettingsFormFieldEdit(benchmark::State& state)
{
    qm::windows::SettingsFormHolder holder;
    int port = 3000;
    for (auto _ : state) {
        holder.set_field(QStringLiteral("port"), QString::number(++port));
    }
}
BENCHMARK(BM_SettingsFormFieldEdit);

} // namespace
