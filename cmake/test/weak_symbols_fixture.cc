// Weak symbols for the weak-symbol check's own test: one listed, a reference and a definition not.
extern "C" void hx_listed_weak(void) __attribute__((weak));
extern "C" void hx_unlisted_reference(void) __attribute__((weak));
extern "C" __attribute__((weak)) void hx_unlisted_default(void) {}

extern "C" void hx_weak_fixture_calls(void)
{
    if (hx_listed_weak != nullptr) { hx_listed_weak(); }
    if (hx_unlisted_reference != nullptr) { hx_unlisted_reference(); }
    hx_unlisted_default();
}
