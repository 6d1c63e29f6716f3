// Qt Quick Test entry point shared by the QML component test runners.
#include <QtQuickTest/quicktest.h>

QUICK_TEST_MAIN(quillmarsh_qml)
