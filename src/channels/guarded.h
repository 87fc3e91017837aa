// The boundary of every public channel operation: a failure leaves with the caller's location
// (see located) and the output routing reset.
#pragma once

#include "channels/channels.h"
#include "channels/located.h"

namespace quarn {

template <class F>
decltype(auto) Channels::guarded(const Where& where, F&& body) {
  try {
    return located(where, body);
  } catch (const Error&) {
    reset_routing();
    throw;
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

}  // namespace quarn
