#pragma once
// CZIdentifiedClass: every engine class answers a numeric class id and an
// is-kind-of test over one numbering that includes the abstract bases.
#include "foundation/runtime/ClassIds.h"

#include <cstdint>

class CZIdentifiedClass {
public:
    static constexpr int32_t kClassID = zcid::kIdentifiedClass;

    CZIdentifiedClass() = default;
    CZIdentifiedClass(const CZIdentifiedClass&) = default;
    CZIdentifiedClass& operator=(const CZIdentifiedClass&) = default;
    virtual ~CZIdentifiedClass() = default;

    // True for the class's own id and the id of each of its bases.
    virtual bool IsKindOf(int32_t classId) const { return classId == kClassID; }
    // Concrete classes answer their own id and themselves.
    virtual int32_t GetClassID() const = 0;
    virtual CZIdentifiedClass* GetSelf() = 0;
};

// For an abstract base with an id of its own: extends the is-kind-of chain.
#define Z_DECLARE_CLASS_KIND(classId, Base)          \
    static constexpr int32_t kClassID = (classId);   \
    bool IsKindOf(int32_t id) const override {       \
        return id == kClassID || Base::IsKindOf(id); \
    }

// For a concrete class: its id, the is-kind-of chain and GetSelf.
#define Z_DECLARE_CLASS_ID(classId, Base)   \
    Z_DECLARE_CLASS_KIND(classId, Base)     \
    int32_t GetClassID() const override {   \
        return kClassID;                    \
    }                                       \
    CZIdentifiedClass* GetSelf() override { \
        return this;                        \
    }
