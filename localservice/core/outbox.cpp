/*
 * Stores an outgoing message as a row of the outbox table, with its channel written as "email" or
 * "sms" and a UTC timestamp.
 */
#include "outbox.h"

namespace wendox::service {

void queueMessage(Connection &db, Channel channel, const std::string &recipient, const std::string &subject,
                  const std::string &body)
{
    db.run("INSERT INTO outbox (channel, recipient, subject, body, created_at)"
           " VALUES (?, ?, ?, ?, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))",
           channel == Channel::Email ? "email" : "sms", recipient, subject, body);
}

} // namespace wendox::service
