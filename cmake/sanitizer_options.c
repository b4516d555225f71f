/* The AddressSanitizer options every sanitized program of the build starts with
   (the build gives them); ASAN_OPTIONS in the environment still overrides each. */
__attribute__((visibility("default"), used)) const char *__asan_default_options(void)
{
    return ORVEX_ASAN_DEFAULTS;
}
