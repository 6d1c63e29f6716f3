// Entry point of the quillmarsh executable, with the update values it builds in: the appcast URL and the
// update key of the build's settings, the system's roots.
#include "app/program.hpp"
#include "app/qt_ui.hpp"

#ifndef QM_APPCAST_URL
#define QM_APPCAST_URL ""
#endif
#ifndef QM_UPDATE_PUBLIC_KEY
#define QM_UPDATE_PUBLIC_KEY ""
#endif

int main()
{
    qm::app::use_opengl_window_rendering();
    return qm::app::program_main({QM_APPCAST_URL, QM_UPDATE_PUBLIC_KEY, std::nullopt});
}
