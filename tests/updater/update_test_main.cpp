// Entry point of quillmarsh-update-test: the program with the update values the update tests build in,
// the build tree's test update key, its test CA as the only roots the helper trusts and the update
// server on the loopback.
#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "support/build_paths.hpp"

int main()
{
    qm::app::use_opengl_window_rendering();
    return qm::app::program_main({"https://127.0.0.1:18443/appcast/linux.xml",
#include "update_test_key.inc"
                                  , (qm::test::binary_dir() / "tests/updater/pki/ca.pem").string()});
}
