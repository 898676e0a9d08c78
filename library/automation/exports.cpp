// Placeholder until the object model lands: the library's exported entry points.
extern "C" __attribute__((visibility("default"))) int DllCanUnloadNow() { return 1; }
