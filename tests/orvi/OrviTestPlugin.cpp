// A tiny shared library for the shared-library tests.
extern "C" int orviTestPluginAnswer() { return 42; }
