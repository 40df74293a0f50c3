/*
 * Finds registered media by exact text, scanning each list from the front so that the earliest
 * match wins.
 */
#include "scene/managers/MediaMgr.h"

#include <cstring>

namespace {
// A null on either side is no match, so media without a text cannot be found.
bool Same(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}
}  // namespace

IZMediaSound* CZMediaMgr::FindSoundByFileName(const char* text) const {
    if (!text || !*text) return nullptr;
    for (void* item : m_sounds.GetItems()) {
        auto* sound = static_cast<IZMediaSound*>(item);
        if (Same(sound->GetFileName(), text)) return sound;
    }
    return nullptr;
}

IZMediaMovie* CZMediaMgr::FindMovieByName(const char* text) const {
    if (!text || !*text) return nullptr;
    for (void* item : m_movies.GetItems()) {
        auto* movie = static_cast<IZMediaMovie*>(item);
        // The flag is tested first, so a flagged movie is reachable only through
        // FindFlaggedMovieByName, which compares the other text.
        if (!movie->GetMatchFlag() && Same(movie->GetMatchText(), text)) return movie;
    }
    return nullptr;
}

IZMediaMovie* CZMediaMgr::FindFlaggedMovieByName(const char* text) const {
    if (!text || !*text) return nullptr;
    for (void* item : m_movies.GetItems()) {
        auto* movie = static_cast<IZMediaMovie*>(item);
        if (movie->GetMatchFlag() && Same(movie->GetFlaggedMatchText(), text)) return movie;
    }
    return nullptr;
}
