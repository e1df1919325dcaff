/*
 * Ties a signal watch in the SignalHub to the life of one object, and passes URL checks on to the
 * step library.
 */
#include "ctl/borrowed.h"

#include <utility>

#include "step/signal_hub.h"
#include "step/url_validator.h"

namespace ctl {

util::Result<InterruptWatch> InterruptWatch::Start(std::function<void()> on_signal) {
  auto ticket = step::SignalHub::Get().Watch(std::move(on_signal));
  if (!ticket) return std::unexpected(ticket.error());
  return InterruptWatch(*ticket);
}

// Disarms the source, so that of all the objects a ticket moves through, one destructor gives it
// back.
InterruptWatch::InterruptWatch(InterruptWatch&& other) noexcept
    : ticket_(other.ticket_), armed_(std::exchange(other.armed_, false)) {}

InterruptWatch::~InterruptWatch() {
  if (armed_) step::SignalHub::Get().Unwatch(ticket_);
}

util::Status CheckBaseUrl(const std::string& text) { return step::ValidateUrl(text); }

}  // namespace ctl
