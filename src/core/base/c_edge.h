// Where C code (GTK, GLib, GDBus, dbusmenu) calls into ours: nothing may
// unwind through its frames. Every such callback runs its body through
// at_c_edge, and whatever it catches is handled by one rule: one line on
// standard error, and the program goes on (the action did not happen). A
// user action whose failure the user must learn of says so itself, with
// its own text, before it fails (as a copy does); nothing else is shown.
#pragma once

#include <string_view>
#include <type_traits>
#include <utility>

namespace velmora {

// The rule for the exception being handled now: "velmora-ui: <where>:
// <what>" on standard error. Must be called from inside a catch block.
void report_caught_at_edge(std::string_view where) noexcept;

// Runs `body`; a failure it throws is reported (see above) and, when the
// callback must return something, `fallback` is returned instead.
template <class Body>
void at_c_edge(std::string_view where, Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
    report_caught_at_edge(where);
  }
}

template <class Result, class Body>
Result at_c_edge(std::string_view where, Result fallback, Body&& body) noexcept {
  static_assert(std::is_nothrow_move_constructible_v<Result>);
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    report_caught_at_edge(where);
  }
  return fallback;
}

}  // namespace velmora
