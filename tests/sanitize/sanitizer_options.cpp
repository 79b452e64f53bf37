// The sanitizers' options, built into the instrumented test programs, so that
// a run by hand behaves as the test run does. Each runtime asks for its own
// defaults at start-up through these functions; the environment
// (TSAN_OPTIONS, ASAN_OPTIONS, UBSAN_OPTIONS) still overrides them.

extern "C" {

#if defined(TOLVANE_SANITIZE_THREAD)
// Stop at the first race, with both stacks of a lock-order inversion.
const char* __tsan_default_options() { return "halt_on_error=1:second_deadlock_stack=1"; }
#else
const char* __asan_default_options() { return "detect_leaks=1"; }
const char* __ubsan_default_options() { return "print_stacktrace=1"; }
#endif
}
