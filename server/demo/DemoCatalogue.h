#pragma once
#include "../Service.h"

#include <optional>
#include <string>

namespace twserver {

// The demo member's password is whatever the demo is given (scripts/demo says "demo"), not a
// password a member chose: it only has to be there.
inline constexpr size_t DemoMinPasswordLength = 1;

struct DemoSettings {
    std::string memberName = "demo";
    // Set (or reset) as the demo member's password; without it an existing demo member keeps
    // theirs and a missing one cannot be made.
    std::optional<std::string> memberPassword;
};

// Makes the demo catalogue once: about 30 synthesised tracks with tags and covers, the demo
// member with two playlists, and an artist of the week. Later calls only apply the password.
// Throws std::runtime_error when something cannot be made.
void SeedDemoCatalogue(ServiceContext &context, const DemoSettings &settings);

// The pictures every service needs, made when missing (noalbum.jpg).
void EnsureServicePictures(ServiceContext &context);

} // namespace twserver
