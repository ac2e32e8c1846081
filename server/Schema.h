#pragma once
#include "Database.h"

#include <optional>
#include <string>

namespace twserver {

// Creates the tables on a new database; an existing one gains what it lacks (the search index
// starts "building" when it has tracks: see SearchIndex::build).
void CreateSchema(Database &db);

// Small named values of the service (the artist of the week, whether the demo was seeded).
std::optional<std::string> GetSetting(Database &db, std::string_view key);
void SetSetting(Database &db, std::string_view key, std::string_view value);

// Turns outside text into a LIKE pattern that matches it literally anywhere ("\" escapes).
std::string ContainsPattern(std::string_view text);

} // namespace twserver
