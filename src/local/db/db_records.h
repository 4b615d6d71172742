#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The rows that the database operations return, one structure per kind of row. Field
// names are the column names; a column that may be NULL is a std::optional, or for text a
// QString that is null (isNull()) when the column is NULL.

// An active library folder.
struct LibraryFolder {
    qint64 id = 0;
    QString path;

    bool operator==(const LibraryFolder &) const = default;
};

// What add_library did.
enum class AddLibraryOutcome { Added, Reactivated, AlreadyPresent };

// A saved dance list as the playlist browser lists it.
struct PlaylistInfo {
    QString id;
    QString name;
    QString description;
    QString tags;            // comma-separated
    QString api_project_id;  // null when the list never reached the server
    bool is_linked = false;
    QString server_permission;  // "edit" or "view"
    bool is_deleted = false;
    QString created_at;
    int song_count = 0;
};

struct DanceLevel {
    qint64 id = 0;
    int sort_order = 0;
    QString name;
    QString description;
};

// What every row that names a dance carries: the dance itself, its level and choreographer.
struct DanceRow {
    qint64 id = 0;  // the dance's id
    QString name;
    std::optional<qint64> level_id;
    QString level_name;  // null when the dance has no level
    QString choreographer;
};

// One row of get_dance_suggestions.
struct DanceSuggestion : DanceRow {
    int use_count = 0;
};

// One of a song's own dances (get_dances_for_song).
struct SongDance : DanceRow {
    QString video_url;
    QString stepsheet_url;
    QString notes;
    int dance_order = 0;
};

// One of a song's alternative dances (get_alt_dances_for_song).
struct AltDance : DanceRow {
    QString video_url;
    QString stepsheet_url;
    QString note;
};

// An alternative dance with the user's rating (get_alt_dances_for_song_with_ratings).
struct AltDanceRating : DanceRow {
    QString note;
    std::optional<int> user_rating;  // 1 to 5; none = not rated
    QString source;
};

// A community rating of an alternative dance (get_community_alts_for_song).
struct CommunityAlt : DanceRow {
    double avg_rating = 0;
    int rating_count = 0;
    std::optional<int> my_rating;
};
