// A small shared library for the library-loader tests.
extern "C" __attribute__((visibility("default"))) int qnTestModuleId() { return QN_TEST_MODULE_ID; }
