// Entry point of the quillmarsh executable.
#include <cstdio>

int main()
{
    std::puts("Quillmarsh Viewer");
    return 0;
}
