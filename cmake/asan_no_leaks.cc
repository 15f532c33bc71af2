// Built into every program when 32-bit programs run under user-mode emulation, where the
// leak checker's scan at exit never finishes.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
