#pragma once
// CZFramedJointCns: what the slider, pin and ball joints do alike with their
// two joint frames. Each object carries a frame in its own pose frame: an
// anchor (the ball's pivot) and an orientation. The reference frame in
// parent space is the rest frame; the joint's value says where the
// constrained frame must then lie in parent space (the slider's anchor
// further along its line, the pin's orientation turned about its hinge, the
// ball's orientation turned by its relative orientation), and every
// evaluation hands the mixer the constrained pose that puts it there:
//   T        = target orientation (by default the demanded constrained
//              frame orientation x inverse(O_con))
//   position = demanded anchor - T x (A_con scaled by the constrained scale)
//
// Edits keep the frames consistent: setting the rest position moves the
// reference anchor and puts the constrained anchor where the joint demands;
// turning the reference frame (rest orientation, axis, axis preset) re-fits
// as much of the constrained frame as the joint's kind asks. After the
// constrained object is moved interactively (edit kind bit 1), its anchor
// and frame orientation are put where the current poses and value demand,
// unless the class holds them still.
//
// It also evaluates (the mixer gets the pose above), places and colours the
// gizmo, and starts a clone for another object (NewClone), which the joint
// class finishes with its own values.
//
// Axis presets 0..5 name +x, +y, +z, -x, -y, -z of a frame's local x axis
// (the reference frame's for the slider and pin, the constrained frame's
// for the ball), 6 any other direction.
//
// The class adds no kind and no parameters of its own: the parameters stay
// with the joints, whose rows reach these operations.
#include "animation/joints/JointCns.h"
#include "foundation/math/Pose.h"

#include <cstdint>

class IZGraphPort;

class CZFramedJointCns : public CZJointCns {
public:
    CZFramedJointCns() = default;

    // ---- Frames --------------------------------------------------------------------
    const CZPose& GetReferenceFrame() const { return m_referenceFrame; }
    const CZPose& GetConstrainedFrame() const { return m_constrainedFrame; }
    // Element index 3: the value in the parent space of the frame's pose.
    void GetConstrainedAnchor(int32_t space, CZVector3& out) const;
    void SetConstrainedAnchor(int32_t space, const CZVector3& v);
    void GetReferenceAnchor(int32_t space, CZVector3& out) const;
    void SetReferenceAnchor(int32_t space, const CZVector3& v);
    void GetConstrainedOrientation(int32_t space, CZOrientation& out) const;
    void SetConstrainedOrientation(int32_t space, const CZOrientation& v);
    void GetReferenceOrientation(int32_t space, CZOrientation& out) const;
    void SetReferenceOrientation(int32_t space, const CZOrientation& v);

    // The reference anchor in parent space; setting it moves the reference
    // anchor there and puts the constrained anchor where the joint demands.
    void GetRestPosition(CZVector3& out) const override;
    void SetRestPosition(const CZVector3& p);
    // The reference frame's orientation in parent space; setting it turns
    // the reference frame and re-fits the constrained frame as the joint
    // asks.
    void GetRestOrientation(CZOrientation& out) const override;
    void SetRestOrientation(const CZOrientation& o);
    // The reference frame's x axis in parent space; setting a non-zero
    // direction turns that axis onto it (shortest rotation) and re-fits.
    CZVector3 GetAxis() const;
    void SetAxis(const CZVector3& d);
    // The preset the preset frame's local x axis matches (within 0.001 per
    // component), else 6. Writing 0..5 turns that local axis onto the
    // preset direction; 6 turns an axis that matches a preset onto
    // (1, 1, 1); other values do nothing.
    int32_t GetAxisPreset() const;
    void SetAxisPreset(int32_t preset);

    // The constrained anchor and frame orientation put where the current
    // poses and the joint's value demand.
    void UpdateConstrainedAnchor();
    void UpdateConstrainedFrame();

    // ---- Constraint --------------------------------------------------------------------
    // Fixed at the constrained anchor in parent space.
    int32_t GetPositionFreedom(CZTypedValue& value) const override;
    // The class's factor x the summed lengths of both objects' box sizes
    // turned by their poses; 1 when that is 0.
    float GetGizmoRadius() const;

    // ---- Processor ---------------------------------------------------------------------
    // 7 after handing the target pose to the mixer; 5555 while a link is
    // missing.
    [[nodiscard]] int32_t Evaluate() override;
    // Kind bit 0: the value derived again from the poses. Kind bit 1 (when
    // the class refits after edits): the anchor re-placed when the mixer
    // relates the id to its position channel, the frame re-fitted when it
    // relates it to its orientation channel; true when either ran.
    bool OnWatchedParamEdited(int32_t editFlags, CZParamID id) override;

    // ---- Parameters --------------------------------------------------------------------
    // Length for anchors and the rest position, angle for orientations and
    // the rest orientation; an orientation's auxiliary vector is its anchor.
    int32_t GetParamUnit(CZParamID id) const override;
    void GetParamAux(CZParamID id, int32_t space, CZVector3& out) override;
    void SetParamAux(CZParamID id, int32_t space, const CZVector3& v) override;

protected:
    // The ids of the frame parameters of a class.
    struct ZFrameParamIds {
        CZParamID constrainedAnchor;
        CZParamID referenceAnchor;
        CZParamID constrainedOrientation;
        CZParamID referenceOrientation;
        CZParamID restPosition;
        CZParamID restOrientation;
    };
    virtual const ZFrameParamIds& GetFrameParamIds() const = 0;

    // The joint's value derived from the poses (follow) or kept as written.
    virtual void UpdateValue() = 0;
    // Where the constrained frame's orientation must lie in parent space.
    virtual CZOrientation DemandedFrameInParent() const = 0;
    // Where the constrained anchor must lie in parent space: by default on
    // the reference anchor.
    virtual CZVector3 DemandedAnchorInParent() const;
    // The orientation handed to the mixer: by default the one that brings
    // the constrained frame onto its demanded orientation.
    virtual CZOrientation TargetOrientation() const;
    // What a turn of the reference frame re-fits: by default the constrained
    // frame's orientation.
    virtual void RefitAfterTurn() { UpdateConstrainedFrame(); }
    // Whether an interactive move of the constrained object re-fits the
    // constrained frame: by default unless held.
    virtual bool RefitsAfterEdits() const { return !IsHeld(); }
    // The gizmo radius factor.
    virtual float GetGizmoFactor() const { return 0.3f; }
    // The frame orientation whose local x axis the axis preset names, and
    // the turn of that axis a preset makes: by default the reference frame,
    // turned as the axis setter turns it.
    virtual const CZOrientation& GetPresetFrame() const { return m_referenceFrame.orientation; }
    virtual void TurnPresetAxis(const CZVector3& local) { TurnReferenceAxis(local); }

    // The constrained frame's x axis in parent space (orientations only).
    CZVector3 GetConstrainedAxisInParent() const;
    // The reference frame's local x axis turned onto a direction given in
    // the reference pose's frame, then re-fitted.
    void TurnReferenceAxis(const CZVector3& local);
    // With both poses: rest position at the midpoint of their positions and
    // rest orientation the identity.
    void PlaceBetween(const CZFullKS* reference, const CZFullKS* constrained);
    // A joint of class J for another object's pose, set up on that pose with
    // this joint's reference through the pose's mixer of priority 10000 and
    // given both frames; null without a framework or a pose. The class
    // copies its own values, then adds it (AddClone).
    template <class J>
    J* NewClone(CZEntity* object);
    CZConstraint* AddClone(CZFramedJointCns* clone);

    // Pushes the rest frame onto the port's matrix stack.
    void PushRestFrame(IZGraphPort& port) const;
    // Orange while the parameter drawn is flagged for editing, else (r, g, b).
    static void SetGizmoColor(IZGraphPort& port, bool marked, float r, float g, float b);

    CZPose m_referenceFrame;
    CZPose m_constrainedFrame;

private:
    CZFramedJointCns* CreateCloneFor(CZEntity* object, CZFullKS*& pose, CZProcessor*& mixer);
};

template <class J>
J* CZFramedJointCns::NewClone(CZEntity* object) {
    CZFullKS* pose = nullptr;
    CZProcessor* mixer = nullptr;
    auto* clone = dynamic_cast<J*>(CreateCloneFor(object, pose, mixer));
    if (!clone) return nullptr;
    clone->Setup(pose, GetReferencePose(), mixer, false);
    CZFramedJointCns& framed = *clone;
    framed.m_referenceFrame.position = m_referenceFrame.position;
    framed.m_referenceFrame.orientation.Assign(m_referenceFrame.orientation);
    framed.m_constrainedFrame.position = m_constrainedFrame.position;
    framed.m_constrainedFrame.orientation.Assign(m_constrainedFrame.orientation);
    return clone;
}
