// The boundary of every public operation of the channels' parts: a failure leaves with the
// location of the operation's caller, and running out of memory while making a string is
// error 14.
#pragma once

#include <new>

#include "channels/error.h"

namespace quarn {

// The body's failure located at the caller's site.
template <class F>
decltype(auto) located(const Site& where, F&& body) {
  try {
    return body();
  } catch (Error& e) {
    e.locate(Location::of(where));
    throw;
  } catch (const std::bad_alloc&) {
    throw Error(err::out_of_string_space, Location::of(where));
  }
}

}  // namespace quarn
