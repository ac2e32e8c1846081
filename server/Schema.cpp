/*
 * Sets up and reads the local Database. CreateSchema creates every table under the database lock
 * with IF NOT EXISTS, so it can run at every start and only adds what is missing; then SearchIndex
 * creates its part. GetSetting and SetSetting read and upsert single key/value rows, each under
 * its own lock. ContainsPattern builds LIKE patterns for substring searches.
 */
#include "Schema.h"
#include "SearchIndex.h"

namespace twserver {

void CreateSchema(Database &db)
{
    auto lock = db.lock();
    // Member and playlist names compare without case, so "Rock" and "rock" clash under UNIQUE.
    // Deleting a member removes its sessions and playlists, while its tracks stay with author_id
    // set to NULL. Deleting a track leaves its playlist items, which keep their own copies of the
    // fields.
    db.exec(R"SQL(
CREATE TABLE IF NOT EXISTS members (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password_hash TEXT NOT NULL,
  created INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
  token_hash TEXT PRIMARY KEY,
  member_id INTEGER NOT NULL REFERENCES members(id) ON DELETE CASCADE,
  expires INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS tracks (
  id INTEGER PRIMARY KEY,
  artist TEXT NOT NULL,
  title TEXT NOT NULL,
  length TEXT NOT NULL,
  album TEXT NOT NULL,
  genre TEXT NOT NULL,
  url TEXT NOT NULL,
  albumart TEXT NOT NULL,
  author_id INTEGER REFERENCES members(id) ON DELETE SET NULL,
  added INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS tracks_url ON tracks(url);
CREATE TABLE IF NOT EXISTS playlists (
  id INTEGER PRIMARY KEY,
  member_id INTEGER NOT NULL REFERENCES members(id) ON DELETE CASCADE,
  name TEXT NOT NULL COLLATE NOCASE,
  UNIQUE (member_id, name)
);
CREATE TABLE IF NOT EXISTS playlist_items (
  id INTEGER PRIMARY KEY,
  playlist_id INTEGER NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  track_id INTEGER REFERENCES tracks(id) ON DELETE SET NULL,
  artist TEXT NOT NULL,
  title TEXT NOT NULL,
  length TEXT NOT NULL,
  album TEXT NOT NULL,
  genre TEXT NOT NULL,
  url TEXT NOT NULL,
  albumart TEXT NOT NULL,
  UNIQUE (playlist_id, position)
);
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)SQL");
    // Runs only after every table above exists.
    SearchIndex::create(db);
}

std::optional<std::string> GetSetting(Database &db, std::string_view key)
{
    auto lock = db.lock();
    Statement st(db, "SELECT value FROM settings WHERE key = ?1");
    st.bind(1, key);
    // key is the primary key, so at most one row comes back; no row gives nullopt.
    if (st.step())
        return st.text(0);
    return std::nullopt;
}

void SetSetting(Database &db, std::string_view key, std::string_view value)
{
    auto lock = db.lock();
    // An upsert: a new key is inserted, and an existing key has its value replaced.
    Statement st(db, "INSERT INTO settings(key, value) VALUES (?1, ?2) "
                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    st.bind(1, key).bind(2, value).run();
}

std::string ContainsPattern(std::string_view text)
{
    std::string pattern = "%";
    for (char c : text) {
        // Each LIKE wildcard and the escape character itself get a backslash in front: "50%_off"
        // becomes "%50\%\_off%".
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

} // namespace twserver
