// What every fuzz target does once, before its first input: nothing it runs
// by mistake reaches the desktop.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  velmora::fuzz::isolate_from_desktop();
  return 0;
}
