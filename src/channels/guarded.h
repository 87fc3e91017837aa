// The boundary of every public channel operation: a failure leaves with the caller's location
// and the output routing reset; running out of memory while making a string is error 14. And
// the boundaries of the board's and the printer's requests, where their answers become error
// numbers.
#pragma once

#include <new>

#include "channels/channels.h"

namespace quarn {

template <class F>
decltype(auto) Channels::guarded(const Where& where, F&& body) {
  try {
    return body();
  } catch (Error& e) {
    reset_routing();
    e.locate(Location::of(where));
    throw;
  } catch (const std::bad_alloc&) {
    reset_routing();
    throw Error(err::out_of_string_space, Location::of(where));
  }
}

template <class Request>
decltype(auto) Channels::on_board(Request&& request) {
  try {
    return request();
  } catch (const platform::Refusal& r) {
    requests_.refuse_on_board(r);
  } catch (const platform::CriticalFailure& c) {
    requests_.raise_critical(c);
  }
}

// A request on a channel's file: a failure names the file.
template <class Request>
decltype(auto) naming(const Channel& ch, Request&& request) {
  try {
    return request();
  } catch (Error& e) {
    e.concerning(ch.canonical);
    throw;
  }
}

template <class Steps>
void Channels::on_printer(Steps&& steps) {
  try {
    steps();
  } catch (const platform::Refusal& r) {
    throw Error(err::device_unavailable).because(r.account());
  } catch (const platform::CriticalFailure& c) {
    requests_.raise_critical(c, true);
  }
}

}  // namespace quarn
