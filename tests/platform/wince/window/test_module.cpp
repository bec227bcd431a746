// A module for the LoadLibrary tests.
extern "C" __attribute__((visibility("default"))) int CvTestModuleAnswer() { return 42; }
