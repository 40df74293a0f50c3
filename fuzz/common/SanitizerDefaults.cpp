// Defaults for every run of a fuzz target, whoever starts it: undefined
// behaviour stops the run at once (so the fuzzer keeps the input as a
// crash), with the stack that led there.
extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}
