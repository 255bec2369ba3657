/*
 * Holds the process-wide services object, built from native_services() on first use; a
 * ScopedServices guard swaps it and later restores it.
 */
#include "platform/services.hpp"

namespace pm {
namespace {
Services& installed() {
  static Services s = native_services();
  return s;
}
}  // namespace

Services& services() { return installed(); }

ScopedServices::ScopedServices(Services replacement) : previous_(installed()) {
  installed() = replacement;
}

ScopedServices::~ScopedServices() { installed() = previous_; }

}  // namespace pm
