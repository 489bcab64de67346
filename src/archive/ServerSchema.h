#pragma once

#include <QString>

class ServerSession;

// What a server's database holds of the archive, read before anything is made there: which of
// its tables exist, and whether existing ones are this program's. A user with rights on the
// tables alone (no CREATE on the schema) works with them as they are; a table of the archive's
// name that would take weighings wrongly (other columns, no key against doubles) is refused.
struct ServerSchema {
    bool hasVersion = false;
    bool hasRegistrations = false;

    bool complete() const { return hasVersion && hasRegistrations; }

    // False with `refusal` in the user's words when a table is not the archive's; false with
    // an empty `refusal` when the catalogue could not be read (the connection tells why).
    // `server` names the server and database in messages.
    static bool inspect(ServerSession& session, const QString& server, ServerSchema* schema,
                        QString* refusal);
};
