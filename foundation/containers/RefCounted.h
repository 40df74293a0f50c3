#pragma once
// CZRefCounted: an intrusive reference count. The creator holds the first
// reference; every reference taken, the creator's included, is given back by
// exactly one Release, and the last Release runs OnFinalRelease and deletes.
#include <cstdint>

class CZRefCounted {
public:
    CZRefCounted() = default;
    CZRefCounted(const CZRefCounted&) = delete;
    CZRefCounted& operator=(const CZRefCounted&) = delete;
    virtual ~CZRefCounted() = default;

    int32_t AddRef() { return ++m_refCount; }
    int32_t Release() {
        const int32_t count = --m_refCount;
        if (count == 0) {
            OnFinalRelease();
            delete this;
        }
        return count;
    }
    int32_t GetRefCount() const { return m_refCount; }

protected:
    // Runs just before the object is deleted by its last Release.
    virtual void OnFinalRelease() {}

private:
    int32_t m_refCount = 1;
};
