/*
 * Hands throwing and returning callables to at_c_edge with standard error captured, and compares
 * the exact text it prints and the value it gives back. A C caller can't handle a C++ exception,
 * so each failure has to end there.
 */
#include "core/base/c_edge.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace velmora {
namespace {

TEST(CEdge, ACaughtFailureIsOneLineOnStandardErrorAndTheCallerGoesOn) {
  struct Case {
    void (*thrower)();
    std::string line;
  } cases[] = {
      {[] { throw std::runtime_error("no such row"); }, "velmora-ui: menu click: no such row\n"},
      {[] { throw std::bad_alloc(); }, "velmora-ui: menu click: out of memory\n"},
      {[] { throw 7; }, "velmora-ui: menu click: unknown failure\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    at_c_edge("menu click", c.thrower);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
}

TEST(CEdge, ACallbackWithAResultGivesItsFallbackAfterAFailure) {
  // One capture spans both calls, so the exact comparison also shows that the call returning 9
  // printed nothing.
  testing::internal::CaptureStderr();
  EXPECT_EQ(at_c_edge("bus filter", 5, []() -> int { throw std::runtime_error("x"); }), 5);
  EXPECT_EQ(at_c_edge("bus filter", 5, [] { return 9; }), 9);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "velmora-ui: bus filter: x\n");
}

}  // namespace
}  // namespace velmora
