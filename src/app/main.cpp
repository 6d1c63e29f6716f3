// Entry point of the quillmarsh executable.
#include "app/program.hpp"
#include "app/qt_ui.hpp"

int main()
{
    qm::app::use_opengl_window_rendering();
    return qm::app::program_main();
}
