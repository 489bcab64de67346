#pragma once

// Shuts down, at the socket level, every connection the HTTP service accepted. The HTTP library
// always writes an answer once a handler returns and keeps idle connections open for a while;
// shutting the sockets down when the simulator stops ends both at once, so that requests that
// hang get no answer at all and the process ends promptly.
namespace Connections {

void cutAll(int localPort);

} // namespace Connections
