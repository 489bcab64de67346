#pragma once

#include <string>
#include <vector>

// Shuts down, at the socket level, every connection the HTTP service accepted. The HTTP library
// always writes an answer once a handler returns and keeps idle connections open for a while;
// shutting the sockets down when the simulator stops ends both at once, so that requests that
// hang get no answer at all and the process ends promptly.
namespace Connections {

// Every connection whose local port is one of `localPorts`.
void cutAll(const std::vector<int>& localPorts);
void cutAll(int localPort);

// The descriptor of the accepted connection with these ends, -1 if there is none. The library
// does not tell a handler its socket; the process's descriptor table does.
int find(int localPort, const std::string& remoteAddress, int remotePort);

} // namespace Connections
