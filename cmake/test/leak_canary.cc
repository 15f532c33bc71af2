// A program that leaks one block on purpose: where leak detection runs, LeakSanitizer must report
// it, or the suite's silence about leaks would mean nothing.
#include <cstdlib>

void* volatile g_dropped;

int main()
{
    g_dropped = std::malloc(24);
    g_dropped = nullptr;
    return 0;
}
