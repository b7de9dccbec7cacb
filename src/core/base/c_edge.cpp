#include "core/base/c_edge.h"

#include <cstdio>
#include <exception>
#include <new>

namespace velmora {

void report_caught_at_edge(std::string_view where) noexcept {
  const char* what = "unknown failure";
  try {
    throw;
  } catch (const std::bad_alloc&) {
    what = "out of memory";
  } catch (const std::exception& failure) {
    what = failure.what();
  } catch (...) {
  }
  // No allocation here: the failure may have been one.
  std::fprintf(stderr, "velmora-ui: %.*s: %s\n", static_cast<int>(where.size()), where.data(),
               what);
  std::fflush(stderr);
}

}  // namespace velmora
