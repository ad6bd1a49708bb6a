#pragma once

#include <string>

// The two process-wide server bases: the tenant's server and the public cloud of the environment.
// Written on the main thread, read from any thread; replaced, never cleared.
std::string Bmr_Host();
void setBmr_Host(const std::string& host);
std::string bmr_public_host();
void setBmr_public_host(const std::string& host);
