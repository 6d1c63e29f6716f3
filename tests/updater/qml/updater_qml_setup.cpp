// Qt Quick Test set-up of the update window's components: one window's globals (dark), nothing more.
#include "support/qml_test_setup.hpp"

#include <QtQuickTest/quicktest.h>

namespace {

class UpdaterQmlSetup : public qm::test::QmlTestSetup
{
    Q_OBJECT

  protected:
    void add_extras(QQmlEngine& /*engine*/, qm::ui::AppBridge& /*bridge*/) override {}
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(quillmarsh_updater_qml, UpdaterQmlSetup)

#include "updater_qml_setup.moc"
