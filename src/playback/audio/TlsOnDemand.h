#pragma once

namespace tw::audio {

// libcurl's global initialisation with the TLS libraries' own set-up left for the first https
// connection (see TlsOnDemand.cpp). Called once, before any transfer.
void InitCurlWithTlsOnDemand();

} // namespace tw::audio
