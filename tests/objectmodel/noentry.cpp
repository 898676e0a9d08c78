// A shared library that loads but serves nothing: it exports none of the
// server entry points.
extern "C" __attribute__((visibility("default"))) int zvTestNothingHere(void)
{
    return 42;
}
