#pragma once
// Doubles for the pose switch: a pose driver (class 91) that records the
// reference and relative calls beside the timed-run calls, and a two-key
// map that records the vector and orientation keys.
#include "foundation/math/Orientation.h"
#include "foundation/math/Vector3.h"
#include "tests/behaviours/PlayActionTestSupport.h"

// A pose driver (class 91): the timed-run double with a reference and
// a relative flag that it records.
class ZPoseTestDriver : public ZLinearTestDriver, public IZPoseDriverReference {
public:
    Z_DECLARE_CLASS_ID(zcid::kBaseKSAnimDriver, ZLinearTestDriver)
    using ZLinearTestDriver::ZLinearTestDriver;
    void SetReference(CZEntity* pose) override {
        Note(pose ? "Reference(pose)" : "Reference(null)");
        reference = pose;
    }
    CZEntity* GetReference() const override { return reference; }
    void SetRelative(bool on) override { Note(on ? "Relative(on)" : "Relative(off)"); }
    bool IsRelative() const override { return false; }
    CZEntity* reference = nullptr;
};

// A two-key map that records the vector and orientation keys.
class ZPoseKeyMap : public ZTwoKeyTestMap {
public:
    bool SetKeyVct3(int32_t i, const CZVector3& v) override {
        if (i < 0 || i > 1) return false;
        vct[i] = v;
        return true;
    }
    bool SetKeyOri(int32_t i, const CZOrientation& o) override {
        if (i < 0 || i > 1) return false;
        ori[i].Assign(o);
        return true;
    }
    CZVector3 vct[2];
    CZOrientation ori[2];
};
