// The updater as one feature: helper mode before start-up, the update check as the services start and
// reaping the helper in the shutdown's release.
#pragma once

#include "services/feature.hpp"
#include "updater/update_check.hpp"
#include "updater/updater.hpp"

#include <memory>

namespace qm::updater {

// Before start-up: a process started as the updater's helper runs it and ends with its status (its
// downloads verified with `values`' key). The "updater" service's start: the update check (`values`'
// appcast URL and key, the program's
// environment and standard error, the system clock). Its release step, "reaping the updater helper":
// reaps the helper when the check found the updater in use. `relaunch` (none: no relaunch) is how the
// host quits for an installed update, registered for an AppImage. Its UI side provides the
// `services::UpdateChecks` of Check For Update.
std::shared_ptr<const services::Feature> make_updater_feature(std::shared_ptr<Updater> updater,
                                                              RelaunchHandler relaunch = {},
                                                              BuiltInUpdateValues values = {});

} // namespace qm::updater
