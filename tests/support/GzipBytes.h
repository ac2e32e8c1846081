#pragma once
// gzip streams made and read with zlib alone, to check what goes over the wire.
#include <optional>
#include <string>
#include <string_view>

namespace tw::test {

std::string Gzipped(std::string_view plain);
// The whole inflated stream; nullopt when it is not one whole gzip stream.
std::optional<std::string> Gunzipped(std::string_view compressed);

} // namespace tw::test
