// A library without the plug-in entry point.
extern "C" int orviHubNoEntry() { return 1; }
