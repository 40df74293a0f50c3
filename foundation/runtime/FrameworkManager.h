#pragma once
// The process-wide framework manager, as far as the foundation needs it: the
// out-of-memory handler pauses every framework while it asks the user and
// resumes them afterwards. The framework pool implements this interface and
// registers itself on creation; it clears the pointer when it is destroyed.
class IZFrameworkMgr {
public:
    virtual ~IZFrameworkMgr() = default;
    // Stops, then re-arms, the update timer of every framework. May be called
    // from any thread, and from the out-of-memory path: neither may allocate.
    virtual void PauseAll() = 0;
    virtual void ResumeAll() = 0;
    // Whether the pool holds at least one framework (messages that need a
    // running framework are shown only then).
    virtual bool HasFrameworks() const = 0;
};

void ZSetFrameworkManager(IZFrameworkMgr* manager);
IZFrameworkMgr* ZGetFrameworkManager();
