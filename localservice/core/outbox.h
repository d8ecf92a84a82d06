#pragma once

#include "database.h"

#include <string>

namespace wendox::service {

enum class Channel { Email, Sms };

// E-mail and SMS never leave this machine: they wait in the outbox table,
// where the demo and the tests read them.
void queueMessage(Connection &db, Channel channel, const std::string &recipient, const std::string &subject,
                  const std::string &body);

} // namespace wendox::service
