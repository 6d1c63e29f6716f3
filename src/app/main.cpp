// Entry point of the quillmarsh executable.
#include "app/program.hpp"

int main()
{
    return qm::app::program_main();
}
