#pragma once
// CZMediaMgr: the framework's registry of the movies and sounds its worlds
// hold, found by name when a merged stream brings media that may already be
// loaded. Movies and sounds are media-layer classes; the registry sees them
// through the small interfaces below, which they implement.
#include "foundation/containers/PtrArray.h"

#include <cstdint>

class IZMediaSound {
public:
    virtual ~IZMediaSound() = default;
    virtual const char* GetFileName() const = 0;
    // The periodic service of the sound's buffer, once per tick.
    virtual void ServiceTick() = 0;
};

class IZMediaMovie {
public:
    virtual ~IZMediaMovie() = default;
    // The movie's matching flag and its two matching texts.
    virtual bool GetMatchFlag() const = 0;
    virtual const char* GetMatchText() const = 0;
    virtual const char* GetFlaggedMatchText() const = 0;
    // The periodic service of the movie's buffer, once per tick.
    virtual void ServiceTick() = 0;
};

class CZMediaMgr {
public:
    CZMediaMgr() = default;
    CZMediaMgr(const CZMediaMgr&) = delete;
    CZMediaMgr& operator=(const CZMediaMgr&) = delete;

    void AddMovie(IZMediaMovie* movie) { m_movies.Append(movie); }
    void AddSound(IZMediaSound* sound) { m_sounds.Append(sound); }
    void RemoveMovie(IZMediaMovie* movie) { m_movies.RemoveAt(m_movies.Find(movie)); }
    void RemoveSound(IZMediaSound* sound) { m_sounds.RemoveAt(m_sounds.Find(sound)); }
    int32_t GetMovieCount() const { return m_movies.GetCount(); }
    int32_t GetSoundCount() const { return m_sounds.GetCount(); }
    IZMediaMovie* GetMovieAt(int32_t i) const { return static_cast<IZMediaMovie*>(m_movies.GetAt(i)); }
    IZMediaSound* GetSoundAt(int32_t i) const { return static_cast<IZMediaSound*>(m_sounds.GetAt(i)); }

    // The first sound whose file name equals text (case-sensitive); null for
    // a null or empty text.
    IZMediaSound* FindSoundByFileName(const char* text) const;
    // The first movie whose flag is clear and whose first text equals text.
    IZMediaMovie* FindMovieByName(const char* text) const;
    // The first movie whose flag is set and whose second text equals text.
    IZMediaMovie* FindFlaggedMovieByName(const char* text) const;

private:
    CZPtrArray m_movies;  // not owned
    CZPtrArray m_sounds;  // not owned
};
