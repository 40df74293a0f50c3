#pragma once
// CZCtrlPntBucket: the control points selected on one object, as picking
// produces them: the object, the geometry it shows and the indices of the
// selected vertices of that geometry. A list of buckets (one per object) is
// what the control-point manipulators move.
//
// The bucket does not own the object or the geometry; whoever keeps a
// bucket across frames checks that both still exist.
#include "foundation/containers/FlexArray.h"

#include <cstdint>

class CZGeometry;
class CZObject;

struct CZCtrlPntBucket {
    CZObject* object = nullptr;
    CZGeometry* geometry = nullptr;
    CZLongFArray vertices;
};

Z_DECLARE_FARRAY(CZCtrlPntBucketPtrFArray, CZCtrlPntBucket*)
