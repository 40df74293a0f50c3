#pragma once
// Typed pointer arrays of the scene layer's classes (CZTypedFArray, see
// foundation/containers/FlexArray.h); only the elements' addresses are stored, and the
// arrays do not own them. Arrays of classes of higher layers are declared
// in those layers, with their element classes.
#include "foundation/containers/FlexArray.h"

class CZActionItem;
class CZCompositeObject;
class CZConstraint;
class CZCustomParamInfo;
class CZEntity;
class CZEntityAddr;
class CZFullKS;
class CZIOEntity;
class CZPDGNode;
class CZProcessor;
class CZProperty;
class CZShape;
class IZDownloadRequester;

Z_DECLARE_FARRAY(CZActionItemPtrFArray, CZActionItem*)
Z_DECLARE_FARRAY(CZCompositePtrFArray, CZCompositeObject*)
Z_DECLARE_FARRAY(CZConstraintPtrFArray, CZConstraint*)
Z_DECLARE_FARRAY(CZCustomParamInfoPtrFArray, CZCustomParamInfo*)
Z_DECLARE_FARRAY(CZDownloadRequesterPtrFArray, IZDownloadRequester*)
Z_DECLARE_FARRAY(CZEntityAddrPtrFArray, CZEntityAddr*)
Z_DECLARE_FARRAY(CZEntityPtrFArray, CZEntity*)
Z_DECLARE_FARRAY(CZIOEntityPtrFArray, CZIOEntity*)
Z_DECLARE_FARRAY(CZKSPtrFArray, CZFullKS*)  // poses
Z_DECLARE_FARRAY(CZPDGNodePtrFArray, CZPDGNode*)
Z_DECLARE_FARRAY(CZProcessorPtrFArray, CZProcessor*)
Z_DECLARE_FARRAY(CZPropertyPtrFArray, CZProperty*)
Z_DECLARE_FARRAY(CZShapePtrFArray, CZShape*)
